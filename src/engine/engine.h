// The engine's entry points for the command line and the windows. Each call
// runs one whole pass on the calling thread: run it on a worker thread and
// poll a ProgressModel (progress_model.h) from the display thread meanwhile.
// One pass at a time per process. A password comes in as a plat::Secret, by
// reference: the passes' jobs hold copies that wipe themselves, and no
// entry point makes a plain copy of it.
#pragma once

#include <string>
#include <vector>

#include "engine/pass_journal.h"
#include "engine/pass_ui.h"
#include "engine/strength_pass.h"
#include "platform/secret.h"

namespace engine {

// What a pass did, read from the pass state when it ended.
struct PassSummary {
    bool started = false;  // false: refused before touching anything (message shown)
    int total = 0;
    int handled = 0;
    int moved = 0;
    int moveFailed = 0;
    int strengthDone = 0;
    int strengthPlain = 0;  // of strengthDone: never encrypted, came out as they were
    int strengthSkipped = 0;
    int renamed = 0;
    int keptOut = 0;       // left where they were on purpose (a protected folder...), logged
    int notOurFormat = 0;  // suffixed files without a trailer (they only lost the suffix)
    bool cancelled = false;
    bool storeVisible = false;  // the store could not be hidden (a drive without DOS marks)
    bool notDurable = false;    // the medium did not confirm what the pass wrote
    // Everything done, durably; nothing failed or was left out.
    bool ok() const {
        return started && moveFailed == 0 && strengthSkipped == 0 && notOurFormat == 0 &&
               !cancelled && !storeVisible && !notDurable;
    }
};

// Encrypts `folder` (its whole content) with `strength` (normal: hide only;
// higher, highest: the content too). The caller has checked that the folder
// may be encrypted (not already encrypted, not a system folder...).
PassSummary EncryptFolder(const std::wstring& folder, const plat::Secret& password,
                          const std::wstring& mail, store::Strength strength, PassUi& ui);

// Restores a normal-strength store into `folder` and removes the store.
// Refuses ("输入的密码不正确。") a password the store does not accept.
PassSummary RestoreFolder(const std::wstring& folder, const plat::Secret& password, PassUi& ui);

// Options of a strength decryption beyond the whole-store default.
struct DecryptOptions {
    std::vector<std::wstring> items;  // relative to the store position subPath; empty: all
    std::wstring destination;         // job 1: copies go here; job 2: objects go here
    std::wstring subPath;             // position inside the store
    int operation = -1;  // -1: image for job 0, full for a whole-store job 2, else browse
};

// Decrypts a strength store of `folder`: job mode 0 in place inside the store
// (image decryption), 1 into copies, 2 in place and out of the store (a full
// decryption also removes the store). Refuses ("密码不正确，本次解密失败。")
// a password the store does not accept.
PassSummary DecryptStore(const std::wstring& folder, const plat::Secret& password, int jobMode,
                         PassUi& ui, const DecryptOptions& options = {});

// Full decryption whatever the store's strength: restore for a normal store,
// strength decryption in job mode 2 otherwise.
PassSummary DecryptFolder(const std::wstring& folder, const plat::Secret& password, PassUi& ui);

// Where files put into an existing store come from.
struct PutInOptions {
    std::wstring from;                // the folder they come from
    std::vector<std::wstring> items;  // names or relative paths below `from`
    std::wstring subPath;             // their place inside the store, "" for its top
    // `from` is the store's working area: opened items go back to the
    // places they were taken from (`subPath` unused).
    bool workingCopies = false;
};

// Puts files into the store of `folder` with the store's `strength`: the
// hide pass moves them in and, in a strength store, the content pass then
// encrypts them there. `password` and `mail` are the store's, already
// accepted; the pass writes no records.
PassSummary PutIntoStore(const std::wstring& folder, store::Strength strength,
                         const plat::Secret& password, const std::wstring& mail,
                         const PutInOptions& options, PassUi& ui);

// Settles what an interrupted pass left in `folder` (pass_journal.h): the
// first thing every run on a folder does, holding the folder's lock. Needs
// no password. `exePath`: the program a finished new store receives. A
// folder whose store folders are not really inside it is left alone
// (RecoveryReport::unsafeFolder).
RecoveryReport Recover(const std::wstring& folder, const std::wstring& exePath, PassUi& ui);

// Finishes an encryption interrupted after its store was made (the report
// of Recover says pendingStrength): the store's plain files get their
// content encryption. Refuses ("密码不正确，本次解密失败。") a password the
// store does not accept.
PassSummary ResumeEncryption(const std::wstring& folder, const plat::Secret& password, PassUi& ui);

// Encrypts a strength store again after image use: every plain file of its
// data folder gets its content encryption, with the store's own kind. The
// store stays marked (RecoveryReport::imageOpen) until nothing is left plain.
// Refuses ("密码不正确，本次解密失败。") a password the store does not accept.
PassSummary ReEncryptAfterImage(const std::wstring& folder, const plat::Secret& password,
                                PassUi& ui);

// The job that encrypts `folder`'s whole strength store again; `kind` is the
// store's strength (higher or highest). The job holds its own copy of
// `password`, wiped when the job goes or its password is cleared.
StrengthJob ReEncryptJob(const std::wstring& folder, const plat::Secret& password,
                         store::Strength kind);

}  // namespace engine
