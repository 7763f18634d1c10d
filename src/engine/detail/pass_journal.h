// The pass journal: what a pass is doing to a folder, kept in the store's
// parameter folder ("journalff.ulxjm") so that a pass killed at any instant
// (process ended, stick pulled, disk full) is finished or undone by the next
// run on that folder, without the password.
//
// It holds which pass made a new store (so an interrupted hiding can be
// finished) and, for the batch of files in hand, the full record of each
// file's change (crypto/file_change.h). A batch is written and flushed once,
// then its files are changed, the volume is synced, the batch's renames are
// made, and the journal goes: one flush per batch, not per file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/file_change.h"
#include "engine/engine.h"
#include "engine/pass_log.h"
#include "engine/pass_ui.h"
#include "store/strength.h"

namespace engine {

inline constexpr const wchar_t* kJournalName = L"journalff.ulxjm";

// What the journal says about the pass as a whole.
enum class JournalPass : uint32_t {
    Files = 0,     // only the batch of files: settle them and it is done
    NewStore = 1,  // a new store of the whole folder is being made
    // The store is made and everything is hidden in it, but its files still
    // wait for their content encryption (which needs the password).
    PendingStrength = 2,
    // A strength store's files were decrypted in place for image use (or are
    // being encrypted again after it): whatever is plain in it waits to be
    // encrypted again (which needs the password).
    ImageOpen = 3,
    // A full decryption is under way: files of the store may be plain
    // already; the store stays marked until it is gone.
    Decrypting = 4,
};

// The journal is kept in two slots, "journalff.ulxjm" and
// "journalff.ulxjm.new". Each write goes into the slot that does not hold
// the latest journal, overwriting it in place (no rename, no removal whose
// freed space a pulled drive could keep while losing the directory change),
// and carries a sequence number and checksums: recovery takes the complete
// slot with the highest number, so a write cut short leaves the previous
// journal in force.
class PassJournal {
  public:
    // `root` is the protected folder; the journal lives in its store (an
    // older store passes its own data and parameter folders).
    explicit PassJournal(std::wstring root, std::wstring dataFolder = L"",
                         std::wstring paramFolder = L"");

    // Where a failed sync of the journal is remembered and logged (as
    // MakeDurable does); without it a failure only makes the call fail.
    void ReportTo(PassState& state, const PassLog& log) {
        state_ = &state;
        log_ = log;
    }

    void SetPass(JournalPass pass, store::Strength strength);
    JournalPass Pass() const { return pass_; }

    // Writes the journal with the pass record and `batch` (changes outside
    // the store's data folder are not kept: recovery never touches what
    // lies outside it) and makes it durable, together with everything
    // written before it. False: nothing may be changed.
    [[nodiscard]] bool Write(const std::vector<const crypto::FileChange*>& batch);
    // Removes both slots and makes that durable (the pass ended).
    [[nodiscard]] bool Remove();
    std::wstring Path() const;
    std::wstring NextPath() const;

  private:
    bool Durable(const std::wstring& path);

    std::wstring root_, data_, param_;
    PassState* state_ = nullptr;
    PassLog log_;
    JournalPass pass_ = JournalPass::Files;
    store::Strength strength_ = store::Strength::Normal;
    bool slotsRead_ = false;
    uint32_t sequence_ = 0;  // of the latest journal written or found
    int latest_ = -1;        // its slot: 0 Path(), 1 NextPath(), -1 none
};

// Settles whatever an interrupted pass left in `root`'s store. `exePath` is
// the program to place into a folder whose new store's hiding is finished
// (empty: none); `host` the program that runs the recovery. Safe to call on any folder; a folder
// without a journal is left alone. The caller holds the folder's lock.
RecoveryReport RecoverFolder(const std::wstring& root, const std::wstring& exePath, PassUi& ui,
                             const Host& host, PassLog& log, PassState& state);

// Makes a new store in `root`: store folders, records (sealed for strength
// 1 and 2; for a secure store `secureHeader` and no password) written and
// durable, then the data folder, which is what makes the folder count as
// encrypted. On failure everything it created is removed again, the reason
// is in the log, and the folder is as it was.
[[nodiscard]] bool CreateNewStore(const std::wstring& root, const std::wstring& password,
                                  const std::wstring& mail, store::Strength strength, PassLog& log,
                                  PassState& state, const std::string& secureHeader = {});

}  // namespace engine
