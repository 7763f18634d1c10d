// The engine's door: the one engine header the command line, the windows,
// start-up and the updater include. The passes, the journal and the rest of
// the engine's workings live in engine/detail/ and are the engine's own.
//
// Each pass call runs one whole pass on the calling thread: run it on a
// worker thread and poll a ProgressModel (progress_model.h) of the same
// PassState from the display thread meanwhile. Everything a pass runs with
// comes in its PassContext: the program that runs it (its Host: its path,
// the log, the user's decorations), the folder, the password, the strength,
// the program a new store receives, the seam through which it talks to the
// user and the state it reports into, which its caller owns. No pass reads
// anything process-wide. A
// password is a plat::Secret, held by reference: the passes' jobs hold
// copies that wipe themselves, and no entry point makes a plain copy of it.
//
// Besides the calls, this header brings what a caller works with: the pass
// state and its display (pass_state.h, progress_model.h), the seam through
// which passes talk to the user (pass_ui.h), the pass log (pass_log.h), the
// description of the running program (host.h) and the read-only store view
// (store_view.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/records.h"
#include "crypto/secure_keys.h"
#include "engine/host.h"
#include "engine/pass_log.h"
#include "engine/pass_state.h"
#include "engine/pass_texts.h"
#include "engine/pass_ui.h"
#include "engine/progress_model.h"
#include "engine/store_view.h"
#include "platform/secret.h"
#include "store/locate.h"
#include "store/strength.h"

namespace engine {

// What a pass runs with. The caller keeps the secret, the seam and the
// state alive until the pass has ended.
struct PassContext {
    PassContext(Host host, std::wstring folder, PassUi& ui, PassState& state);
    PassContext(Host host, std::wstring folder, const plat::Secret& secret, PassUi& ui,
                PassState& state);

    Host host;                   // the program that runs the pass
    std::wstring folder;         // the protected folder
    const plat::Secret& secret;  // the store's password (an encryption's new one); empty: none
    PassUi& ui;                  // messages to the user
    PassState& state;            // progress and counters, reset by the pass as it starts
    // An encryption's strength, or the strength of the store files are put
    // into.
    store::Strength strength = store::Strength::Normal;
    std::wstring mail;  // an encryption's password-reset mail
    // The program a new store receives (a finished one too, in recovery);
    // empty: none. Starts as the running program (host.programPath).
    std::wstring programPath;
    // An encryption into a new secure store puts its recovery key here (the
    // bytes; FormatRecoveryKey shows them): the caller shows it once and
    // keeps it nowhere. Null: the key is not wanted (tests).
    plat::Secret* recoveryKey = nullptr;
};

// What a pass did, read from the pass state when it ended.
struct PassSummary {
    // Why a pass did not start (its message was shown).
    enum class Refusal { None, Password, Medium, Store };

    bool started = false;  // false: refused before touching anything (message shown)
    Refusal refused = Refusal::None;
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
    bool broken = false;        // an error of the pass's own ended it early
    // Everything done, durably; nothing failed or was left out. The one rule
    // by which the windows and the command say success: their exit code,
    // their last line and their message all follow it.
    bool ok() const {
        return started && moveFailed == 0 && strengthSkipped == 0 && notOurFormat == 0 &&
               !cancelled && !storeVisible && !notDurable && !broken;
    }
    // Failures to name: objects that failed and the medium's refusal.
    int Failures() const {
        return moveFailed + strengthSkipped + notOurFormat + (notDurable ? 1 : 0) +
               (broken ? 1 : 0);
    }
    // Passes of one command (files of several folders) add up.
    PassSummary& operator+=(const PassSummary& o);
};

// What the pass that reported into `state` did (`started`: it got past its
// checks). The doors return it; a caller that ran a pass on a worker of its
// own reads it here once the pass is done.
PassSummary SummaryOf(const PassState& state, bool started);

// Encrypts the context's folder (its whole content) with its secret, mail
// and strength (normal: hide only; higher, highest: the content too). The
// caller has checked that the folder may be encrypted (not already
// encrypted, not a system folder...).
PassSummary EncryptFolder(const PassContext& ctx);

// Restores a normal-strength store into its folder and removes the store.
// Refuses ("输入的密码不正确。") a password the store does not accept.
PassSummary RestoreFolder(const PassContext& ctx);

// Where a strength decryption puts what it decrypts.
enum class DecryptMode {
    Image,       // in place inside the store, where the drive letter shows it
    Copies,      // into copies; the store keeps its files
    OutOfStore,  // in place, then out of the store (a whole one: the store goes too)
};

// Options of a strength decryption beyond the whole-store default.
struct DecryptOptions {
    std::vector<std::wstring> items;  // relative to the store position subPath; empty: all
    std::wstring destination;         // Copies: copies go here; OutOfStore: objects go here
    std::wstring subPath;             // position inside the store
    // -1: image use for Image, full for a whole-store OutOfStore, else the
    // browse window's.
    int operation = -1;
};

// Decrypts the strength store of the context's folder as `mode` says (a
// full decryption also removes the store). Refuses ("密码不正确，本次解密失败。")
// a password the store does not accept.
PassSummary DecryptStore(const PassContext& ctx, DecryptMode mode,
                         const DecryptOptions& options = {});

// Full decryption whatever the store's strength: restore for a normal store,
// strength decryption out of the store otherwise.
PassSummary DecryptFolder(const PassContext& ctx);

// Where files put into an existing store come from.
struct PutInOptions {
    std::wstring from;                // the folder they come from
    std::vector<std::wstring> items;  // names or relative paths below `from`
    std::wstring subPath;             // their place inside the store, "" for its top
    // `from` is the store's working area: opened items go back to the
    // places they were taken from (`subPath` unused).
    bool workingCopies = false;
};

// Puts files into the store of the context's folder, whose strength the
// context gives: the hide pass moves them in and, in a strength store, the
// content pass then encrypts them there. The secret and mail are the
// store's, already accepted; the pass writes no records.
PassSummary PutIntoStore(const PassContext& ctx, const PutInOptions& options);

// What recovery found and did.
struct RecoveryReport {
    bool journal = false;  // a journal was there
    bool damaged = false;  // it could not be read; it was left in place
    // It was not ours or not whole (a checksum failed): never applied, kept
    // aside under this name; the folder is usable.
    std::wstring setAside;
    int settled = 0;    // file changes finished or undone
    int unsettled = 0;  // changes that could not be settled (journal kept)
    // Files in neither journaled state (edited since, or cut short by the
    // drive): left exactly as they were, every copy kept.
    int leftAlone = 0;
    // Of settled: files put back whose trailer region held bytes that were
    // neither zeros nor the trailer (each named in the log).
    int tailsDropped = 0;
    bool storeRemoved = false;     // a half-made store was removed
    bool hidingFinished = false;   // an interrupted new store's hiding was finished
    bool pendingStrength = false;  // files still wait for their content encryption
    store::Strength pendingStrengthKind = store::Strength::Highest;  // higher or highest
    // Of pendingStrength: the plain files are what an image decryption left
    // (the run was killed or the stick pulled while the drive was in use).
    bool imageOpen = false;
    // A full decryption stopped half-way: some files of the store are plain
    // already; running the decryption again finishes it.
    bool decryptionUnfinished = false;
    // A store folder that is not really inside the folder (UnsafeStoreFolder):
    // nothing was read or changed.
    std::wstring unsafeFolder;
    bool ok() const { return !damaged && unsettled == 0 && unsafeFolder.empty(); }
};

// Settles what an interrupted pass left in the context's folder (its
// journal): the first thing every run on a folder does, holding the
// folder's lock. Needs no password; the context's program is what a
// finished new store receives. A folder whose store folders are not really
// inside it is left alone (RecoveryReport::unsafeFolder).
RecoveryReport Recover(const PassContext& ctx);

// Finishes an encryption interrupted after its store was made (the report
// of Recover says pendingStrength): the store's plain files get their
// content encryption. Refuses ("密码不正确，本次解密失败。") a password the
// store does not accept.
PassSummary ResumeEncryption(const PassContext& ctx);

// Encrypts a strength store again after image use: every plain file of its
// data folder gets its content encryption, with the store's own kind. The
// store stays marked (RecoveryReport::imageOpen) until nothing is left plain.
// Refuses ("密码不正确，本次解密失败。") a password the store does not accept.
PassSummary ReEncryptAfterImage(const PassContext& ctx);

// ---- the one way into a store

// What opening a store with a password found.
enum class StoreVerdict {
    Opened,             // the store's password
    ResetPassword,      // a normal store's reset password (made its password unless read-only)
    SecondaryPassword,  // a normal store's secondary password: its files open, nothing decrypts
    WrongPassword,
    NoStore,  // the folder holds no store
    Damaged,  // a store folder is not really inside the folder (OpenedStore::unsafe)
    // A secure store whose header is missing, damaged, of a newer version,
    // or that the system's crypto library could not open
    // (OpenedStore::problem says which).
    Unreadable,
};

// How a store is opened.
enum class OpenMode {
    // Earlier record names brought up to date and a reset password made the
    // store's password, once the password was accepted.
    ForPasses,
    // Nothing written, whatever happens: for views and for what only reads.
    ReadOnly,
};

// A store found (store::Locate) and its password checked, with what its
// records say. The records wipe themselves when it goes.
struct OpenedStore {
    OpenedStore() = default;
    OpenedStore(OpenedStore&&) = default;
    OpenedStore& operator=(OpenedStore&&) = default;
    OpenedStore(const OpenedStore&) = delete;
    OpenedStore& operator=(const OpenedStore&) = delete;
    ~OpenedStore() { records.Wipe(); }

    store::Location where;
    store::Strength kind = store::Strength::Highest;  // the records say so
    bool legacyHash = false;                          // the same
    crypto::StoreRecords records;
    StoreVerdict verdict = StoreVerdict::NoStore;
    std::wstring unsafe;   // Damaged: the offending folder
    std::wstring problem;  // Unreadable: what the user is told
    // A secure store opened with its password: the keys its passes use,
    // derived once per open.
    std::shared_ptr<const crypto::secure::StoreKeys> secureKeys;

    // The password opens the store: its passes may run.
    bool Opened() const {
        return verdict == StoreVerdict::Opened || verdict == StoreVerdict::ResetPassword;
    }
    // Its files may be read (shown, opened), the secondary password included.
    bool Readable() const { return Opened() || verdict == StoreVerdict::SecondaryPassword; }
};

// Finds the store of `folder` under any root name and checks `password`
// against it by its kind (CheckStorePassword).
OpenedStore OpenStore(const std::wstring& folder, const plat::Secret& password,
                      OpenMode mode = OpenMode::ForPasses);

// The first half of OpenStore, for callers that look at a store before they
// ask for its password: the location and records, nothing checked yet
// (verdict NoStore, Damaged, or WrongPassword until checked). Writes
// nothing.
OpenedStore FindStore(const std::wstring& folder);

// The second half: checks `password` against a store FindStore found. A
// normal store takes its password, a reset password, or else (open-only)
// its secondary password; a strength store its sealed record. With
// ForPasses an accepted password also brings earlier record names up to
// date and makes a reset password the store's password.
void CheckStorePassword(OpenedStore& store, const plat::Secret& password,
                        OpenMode mode = OpenMode::ForPasses);

// The doors of an opened store leave resetting the pass state to the
// caller, which shows the pass: a Ctrl+C that came before the pass reaches
// it. The paths the pass shows and logs leave the store's data folder out.

// Restores an opened normal store into its folder and removes the store;
// no password, no medium check (the caller made both). The store says the
// folder; the context gives the rest.
PassSummary RestoreOpenedStore(const OpenedStore& store, const PassContext& ctx);

// Decrypts in an opened strength store as DecryptStore does (modes alike),
// without its password and medium checks: the caller made them.
PassSummary DecryptOpenedStore(const OpenedStore& store, const PassContext& ctx, DecryptMode mode,
                               const DecryptOptions& options = {});

// Whether a pass interrupted in the store at `where` left its journal
// behind (the next run that may write settles it first).
bool InterruptedPassLeft(const store::Location& where);

// Marks the strength store of `folder` as holding plain files that wait for
// their content encryption with `kind` (higher or highest): the next run
// asks for the password and encrypts them. False when the mark could not
// be written.
bool MarkPendingStrength(const std::wstring& folder, store::Strength kind);

// A read-only view of the store data folder `dataFolder`; `keys`: the
// store's file keys, null for a normal store (its files are shown as they
// are).
std::unique_ptr<StoreView> OpenStoreView(const std::wstring& dataFolder,
                                         std::shared_ptr<const crypto::FileKeys> keys);

// ---- before a pass

// The first of the store root, data folder and parameter folder (current
// and earlier store names) that exists but is not a real folder inside
// `folder` on its volume (a link, junction or mount point, or a file);
// empty when every one is either missing or real. Nothing may be read or
// written in the folder while this is not empty.
std::wstring UnsafeStoreFolder(const std::wstring& folder);

// What the user is told about that folder.
std::wstring UnsafeStoreText(const std::wstring& folder, const std::wstring& offending);

// What the user is told when `folder` holds no store.
std::wstring NoStoreText(const std::wstring& folder);

// What the user is told when a store did not open with the password given
// (a wrong password, or what OpenedStore::problem says); `decrypting`: the
// refusal ends a decryption.
std::wstring PasswordRefusalText(const OpenedStore& store, bool decrypting);

// Room every writing pass needs besides its files: the journal, records,
// the log of names.
inline constexpr uint64_t kPassReserveBytes = 64 * 1024;

// Empty when the volume holding `folder` can be written with at least
// `needBytes` free, or when the platform cannot tell; otherwise the
// sentence to show (it names the folder and the medium's reason).
std::wstring MediumRefusal(const std::wstring& folder, uint64_t needBytes);

// The largest file below `folder` (or its size, when it is a file), links
// not followed: what a pass that rewrites files through whole temporary
// copies needs free at once.
uint64_t LargestFileBelow(const std::wstring& folder);

// What encrypting `folder` needs free: the reserve, and for a strength that
// rewrites each file through a whole copy, the largest file too.
uint64_t EncryptionNeed(const std::wstring& folder, bool rewritesWholeFiles);

// Why an object stays where it is instead of moving into a store.
enum class KeptOut {
    No,
    OwnStore,        // a protected folder: its content answers to its own password
    RunningProgram,  // holds the running program, which cannot move while it runs
};
// Whether the object at `path` stays out of a store it would be moved
// into; `modulePath` is the running program.
KeptOut KeptOutOfStore(const std::wstring& path, const std::wstring& modulePath);

// `path` as a pass names it to the user: the store's data folder parts
// (under any root name) taken out.
std::wstring StorePartsRemoved(const std::wstring& path);

// Creates `dir` and every missing folder above it; true when it exists
// after. The passes use it too.
bool MakeDirs(const std::wstring& dir);

}  // namespace engine
