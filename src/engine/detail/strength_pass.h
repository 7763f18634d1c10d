// The strength passes: content encryption of a store's files (after hiding
// them) and their decryption, in place, into copies or out of the store.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crypto/cipher_sink.h"
#include "crypto/content_cipher.h"
#include "engine/detail/fail_name_list.h"
#include "engine/detail/hide_pass.h"
#include "engine/detail/pass_journal.h"
#include "engine/detail/restore_pass.h"
#include "engine/pass_log.h"
#include "engine/pass_ui.h"
#include "platform/secret.h"
#include "store/strength.h"

namespace engine {

struct StrengthJob {
    // NewStore: the protected folder; FromWorkingArea: the working area
    // objects come back from; AddToStore: the folder objects are added from.
    std::wstring root;
    std::vector<std::wstring> items;  // names / relative paths below root; empty: everything
    plat::Secret password;
    std::wstring mail;
    store::Strength strength = store::Strength::Higher;
    PutMode mode = PutMode::NewStore;
    std::wstring storeFolder;  // FromWorkingArea, AddToStore: the protected folder
    std::wstring subPath;      // AddToStore: position inside the store
    // NewStore: the store exists already and its files wait for their content
    // encryption (an interrupted encryption, resumed with the password).
    bool resume = false;
    // The objects are hidden in the store first (a new encryption, objects
    // put into a store). False: they are in the store already and only
    // their contents are encrypted again (the end of image use).
    bool moveIn = true;
    // NewStore: the program placed into the folder; empty: the running one.
    std::wstring exePath;
};

struct DecryptJob {
    std::wstring root;                // the protected folder
    std::vector<std::wstring> items;  // relative to the data folder + subPath; empty: everything
    plat::Secret password;
    // Copies: where the copies go; OutOfStore: where objects go (empty:
    // back into root).
    std::wstring destination;
    DecryptMode mode = DecryptMode::OutOfStore;
    std::wstring subPath;  // the browse window's position inside the store
    bool legacyHash = false;
    std::wstring dataFolder, paramFolder;  // empty: the current-form store of root
    // A full decryption (OutOfStore, everything, back into root): the store
    // is marked until it is gone, and goes once everything left it.
    bool full = false;
};

// What the two strength passes share: the content cipher and its sink, the
// batches (planned, journaled, applied, committed), the failure lists. Each
// pass is a class of its own below; this one runs none.
class CCryptAndDe_old : private crypto::CipherSink {
  public:
    ~CCryptAndDe_old() override;
    CCryptAndDe_old(const CCryptAndDe_old&) = delete;
    CCryptAndDe_old& operator=(const CCryptAndDe_old&) = delete;

    // A per-file failure: into the pass log as the object's path in the
    // folder followed by the reason.
    void AddFailure(const std::wstring& path, const std::wstring& reason,
                    crypto::FailureKind kind) override;

    const CFailNameList& FailNames() const { return failNames_; }
    std::vector<std::wstring> MoveFailures() const;

  protected:
    CCryptAndDe_old(PassUi& ui, PassState& state, const Host& host);

    // The per-pass cipher with its work buffer; may throw std::bad_alloc
    // (tests override it to see the pass end cleanly).
    virtual std::unique_ptr<crypto::ContentCipher> MakeCipher(
        const std::wstring& password, const crypto::ContentCipher::Options& options);

    // A file waiting in the current batch.
    struct Pending {
        enum Op { Encrypt, DecryptInPlace, DecryptCopy } op = Encrypt;
        std::wstring path;
        bool moveOut = false;          // OutOfStore, top level: leaves the store afterwards
        std::wstring out;              // copy: where the copy goes
        uint32_t attrs = 0xFFFFFFFFu;  // as the walk found them (saves asking again)
    };

    // The folder the pass protects (its lock, its journal, its copy list).
    virtual std::wstring ProtectedFolder() const = 0;
    // A decrypted file of the batch is done: what the pass does with it next.
    virtual void Finished(const Pending& p, const crypto::DecryptResult& r) {}

  private:
    // CipherSink
    void SetCurrentObject(const std::wstring& path) override;
    void OnFileSeen() override;
    void OnFileDone(crypto::FileOutcome outcome) override;
    void SetCurrentLength(uint64_t length) override;
    void AddBytesDone(uint64_t bytes) override;
    bool IsCancelled() override;
    void ShowMessageOnce(crypto::Notice notice) override;

  protected:
    void Queue(Pending p);
    // Plans, journals, applies and commits the queued files.
    void RunBatch();
    // The medium refused a sync of the batch: the pass changes nothing
    // more, and the applied changes stay journaled for the next run.
    void Halt(const std::vector<Pending>& batch,
              std::vector<std::unique_ptr<crypto::FileChange>>& changes,
              const std::vector<char>& applied, bool uncommitted);
    void MarkTroubled(const std::wstring& path);
    // A folder whose content could not be listed: one failed object.
    void ListFailed(const std::wstring& folder);
    void ShowCancelOnce();
    void RepairNames();
    // Sets room_ from the data folder's volume (unknown: no limit).
    void MeasureRoom();
    std::wstring RelativeToData(const std::wstring& path) const;

    PassUi& ui_;
    PassState& state_;
    Host host_;
    PassLog log_;
    std::wstring dataFolder_;  // with no trailing separator
    std::wstring paramFolder_;
    CJiaMiWeiZhuang hide_;
    RestorePass restore_;
    CFailNameList failNames_;
    // The pass's cipher, and one more for each further thread a batch may
    // use (each has its own work buffer and trailer scrambler).
    void MakeCiphers(const std::wstring& password, const crypto::ContentCipher::Options& options);
    void DropCiphers();
    crypto::ContentCipher& CipherOf(size_t worker);
    std::unique_ptr<crypto::ContentCipher> cipher_;
    std::vector<std::unique_ptr<crypto::ContentCipher>> helpers_;
    std::unique_ptr<PassJournal> journal_;
    // Changes a batch could not settle: every later journal of the pass
    // keeps them, so the next run finds them whatever batch it stopped in.
    std::vector<std::unique_ptr<crypto::FileChange>> carried_;
    // A sync failed: the pass changes nothing more (pass_state.h MakeDurable).
    bool halted_ = false;
    std::vector<Pending> queue_;
    size_t queuedJournalBytes_ = 0;
    // Room a batch may take on the store's medium (its free space when the
    // pass began, less the reserve), and what the queued files will take:
    // their journal entries, and a whole copy of each file rewritten whole
    // until its original goes. A file that would overflow it waits for the
    // next batch, so a nearly full stick needs room for one file at a time.
    uint64_t room_ = UINT64_MAX;
    uint64_t queuedRoom_ = 0;
    int listFailures_ = 0;
    std::mutex shownLock_;
    std::mutex messageLock_;
    std::set<crypto::Notice> shown_;
    std::set<std::wstring> troubledFolders_;  // folders holding a file that did not end well
};

// Content encryption of a store's files, after hiding them in it (a new
// store, objects put into one, working copies coming back, a whole store
// again after image use).
class StrengthEncryption : public CCryptAndDe_old {
  public:
    StrengthEncryption(PassUi& ui, PassState& state, const Host& host)
        : CCryptAndDe_old(ui, state, host) {}

    // The pass, on the caller's thread (done flag raised at the end); its
    // runner puts it on a worker. False when nothing started.
    [[nodiscard]] bool Run(const StrengthJob& job);

  private:
    std::wstring ProtectedFolder() const override;
    bool Prepare(const StrengthJob& job);
    void Body();
    void Collect(const std::wstring& folder, std::vector<Pending>* out);

    StrengthJob enc_;
    store::Strength strength_ = store::Strength::Higher;  // of the store being encrypted
    bool existingStore_ = false;
};

// Content decryption in a store: in place for image use, into copies, or in
// place and out of the store (a full decryption removes the store too).
class StrengthDecryption : public CCryptAndDe_old {
  public:
    StrengthDecryption(PassUi& ui, PassState& state, const Host& host)
        : CCryptAndDe_old(ui, state, host) {}

    // The pass, on the caller's thread (done flag raised at the end); its
    // runner puts it on a worker. False when nothing started.
    [[nodiscard]] bool Run(const DecryptJob& job);

  private:
    std::wstring ProtectedFolder() const override { return dec_.root; }
    void Finished(const Pending& p, const crypto::DecryptResult& r) override;
    void Prepare(const DecryptJob& job);
    void Body();
    void Collect(const std::wstring& folder, bool top, std::vector<Pending>* out);
    void QueueDecrypt(const std::wstring& path, bool moveOut, uint32_t attrs);
    std::wstring OutsidePath(const std::wstring& rel) const;
    // Before an object goes to `dst` in the folder: our decorations make
    // way for one of the user's under their name.
    void MakeWayFor(const std::wstring& dst);
    // Image use (DecryptMode::Image): marks the store in its journal before
    // any file is decrypted. False when the mark could not be written.
    bool MarkImageOpen();

    DecryptJob dec_;
    bool imageOpenMarked_ = false;
    std::vector<std::wstring> walkedFolders_;  // relative to the data folder
};

// The job that encrypts `folder`'s whole strength store again; `kind` is the
// store's strength (higher or highest). The job holds its own copy of
// `password`, wiped when the job goes or its password is cleared.
StrengthJob ReEncryptJob(const std::wstring& folder, const plat::Secret& password,
                         store::Strength kind);

}  // namespace engine
