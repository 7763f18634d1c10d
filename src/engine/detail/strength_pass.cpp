#include "engine/detail/strength_pass.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "crypto/content_cipher.h"
#include "crypto/move_aside.h"
#include "crypto/records.h"
#include "engine/detail/concurrent.h"
#include "engine/detail/copy_temps.h"
#include "engine/detail/naming.h"
#include "engine/pass_state.h"
#include "engine/pass_texts.h"
#include "platform/fs.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "store/layout.h"

namespace engine {

namespace {

bool IsSkippedFolderName(const std::wstring& name) {
    return plat::EqualsNoCase(name, L"ulxjm,NotDelete.") ||
           plat::EqualsNoCase(name, store::kStoreRoot) || plat::EqualsNoCase(name, L"recycler88");
}

bool IsRunningProgram(const std::wstring& path, const std::wstring& self) {
    return !self.empty() && plat::EqualsNoCase(path, self);
}

// Entries in a stable order: the crash marker counts files, and a run after
// a crash must count them in the order the crashed run did.
std::vector<plat::DirEntry> SortedEntries(const std::wstring& dir, const Host& host, bool* ok) {
    std::vector<plat::DirEntry> entries;
    // Names and kinds only: a file's attributes are read when it is
    // planned, by the threads that share the batch.
    bool listed = plat::Fs().ListNames(EnumerationPath(dir, host.vistaOrLater), &entries);
    if (ok) *ok = listed;
    std::sort(entries.begin(), entries.end(), [](const plat::DirEntry& a, const plat::DirEntry& b) {
        return plat::Fold(crypto::StripSuffix(a.name)) < plat::Fold(crypto::StripSuffix(b.name));
    });
    return entries;
}

bool IsOnPath(const std::wstring& folder, const std::wstring& target) {
    const std::wstring f = plat::WithSep(folder), t = plat::WithSep(target);
    return plat::StartsWithNoCase(t, f) || plat::StartsWithNoCase(f, t);
}

}  // namespace

CCryptAndDe_old::CCryptAndDe_old(PassUi& ui, PassState& state, const Host& host)
    : ui_(ui),
      state_(state),
      host_(host),
      log_(host.LogPath()),
      hide_(ui, state, host),
      restore_(ui, state, host) {}

CCryptAndDe_old::~CCryptAndDe_old() = default;

std::vector<std::wstring> CCryptAndDe_old::MoveFailures() const {
    std::vector<std::wstring> all = hide_.Failures();
    for (const auto& f : restore_.Failures()) all.push_back(f);
    return all;
}

// ---- CipherSink ----------------------------------------------------------

void CCryptAndDe_old::SetCurrentObject(const std::wstring& path) {
    state_.SetCurrentObject(path);
}

void CCryptAndDe_old::OnFileSeen() {
    ++state_.seen;
}

void CCryptAndDe_old::OnFileDone(crypto::FileOutcome outcome) {
    PassState& st = state_;
    using crypto::FileOutcome;
    switch (outcome) {
        case FileOutcome::NotEncryptedFormat:
            ++st.strengthPlain;
            [[fallthrough]];
        case FileOutcome::StrengthEncrypted:
        case FileOutcome::StrengthDecrypted:
            ++st.strengthDone;
            st.fileOk = true;
            break;
        case FileOutcome::AlreadyEncrypted:
            st.fileOk = true;
            break;
        case FileOutcome::NotStrengthEncrypted:
        case FileOutcome::DecryptFailed:
            ++st.strengthSkipped;
            if (outcome == FileOutcome::NotStrengthEncrypted && st.cancelRequested) ++st.notReached;
            st.fileOk = false;
            break;
    }
    ++st.handled;
}

void CCryptAndDe_old::SetCurrentLength(uint64_t length) {
    state_.bytesDone = 0;
    state_.currentLength = length;
}

void CCryptAndDe_old::AddBytesDone(uint64_t bytes) {
    state_.bytesDone += bytes;
}

bool CCryptAndDe_old::IsCancelled() {
    return state_.cancelRequested;
}

void CCryptAndDe_old::ShowMessageOnce(crypto::Notice notice) {
    {
        std::lock_guard<std::mutex> lock(shownLock_);
        if (!shown_.insert(notice).second) return;
    }
    const bool cancelled = notice == crypto::Notice::Cancelled;
    if (cancelled) state_.cancelAnnounced = true;
    // The threads of a batch may each meet a notice: one box at a time.
    std::lock_guard<std::mutex> one(messageLock_);
    ui_.ShowNotice(crypto::NoticeText(notice), MessageIcon::Info,
                   cancelled ? MessageKind::Cancelled : MessageKind::Notice);
}

void CCryptAndDe_old::ShowCancelOnce() {
    ShowMessageOnce(crypto::Notice::Cancelled);
}

void CCryptAndDe_old::AddFailure(const std::wstring& path, const std::wstring& reason,
                                 crypto::FailureKind kind) {
    if (kind == crypto::FailureKind::NotOurFormat) ++state_.notOurFormat;
    std::wstring shown = path;
    for (const wchar_t* suffix : {crypto::kEncryptedSuffix, crypto::kLegacySuffix})
        if (plat::EndsWithNoCase(shown, suffix)) shown.resize(shown.size() - std::wcslen(suffix));
    log_.Append(store::DataPartsRemoved(shown) + reason);
}

// ---- helpers ---------------------------------------------------------------

std::unique_ptr<crypto::ContentCipher> CCryptAndDe_old::MakeCipher(
    const std::wstring& password, const crypto::ContentCipher::Options& options) {
    return std::make_unique<crypto::ContentCipher>(
        password, static_cast<crypto::CipherSink&>(*this), options);
}

std::wstring CCryptAndDe_old::RelativeToData(const std::wstring& path) const {
    const std::wstring base = plat::WithSep(dataFolder_);
    return plat::StartsWithNoCase(path, base) ? path.substr(base.size()) : plat::LeafName(path);
}

void CCryptAndDe_old::MeasureRoom() {
    plat::FileSystem::VolumeState vs;
    room_ = UINT64_MAX;
    queuedRoom_ = 0;
    if (plat::Fs().QueryVolume(dataFolder_, &vs))
        room_ = vs.freeBytes > kPassReserveBytes ? vs.freeBytes - kPassReserveBytes : 0;
}

void CCryptAndDe_old::RepairNames() {
    // Files an earlier version decrypted but could not give back their
    // plain name. Only a file that really holds no trailer any more loses
    // its suffix: a stale list must never make an encrypted file look plain.
    const std::wstring listPath = plat::JoinPath(paramFolder_, store::kRenameFailList);
    if (!plat::Fs().Exists(listPath)) return;
    std::vector<CFailNameStruct> outside;
    failNames_.Load(listPath, &outside);
    for (const auto& item : outside)
        log_.Append(listPath + L"," + item.path + texts::kOutsideStoreIgnored);
    CFailNameList left;
    for (const auto& item : failNames_.items) {
        const std::wstring path = plat::JoinPath(dataFolder_, item.path);
        const uint32_t a = plat::Fs().GetAttributes(path);
        if (a == plat::kInvalidAttributes ||
            (a & (plat::kAttrDirectory | plat::kAttrReparsePoint)) ||
            crypto::ClassifyName(path) == crypto::kClassPlain)
            continue;
        bool encrypted = true;
        if (std::unique_ptr<plat::File> f =
                plat::Fs().Open(path, plat::Access::Read, plat::Disposition::OpenExisting)) {
            uint64_t size = 0;
            char maker[9] = {};
            encrypted = !f->Size(&size) ||
                        (size >= 9 && f->Seek(int64_t(size - 9), SEEK_SET) &&
                         f->ReadExact(maker, 9) && std::memcmp(maker, crypto::kMakerWord, 9) == 0);
        }
        if (encrypted) continue;  // it is what its name says: nothing to repair
        if (!crypto::RenameMovingAside(path, crypto::StripSuffix(path))) left.items.push_back(item);
    }
    failNames_ = left;
    // The list on disk says what is still to repair, whatever the job.
    if (failNames_.items.empty())
        (void)plat::Fs().DeleteFile(listPath);
    else
        (void)failNames_.Save(listPath);
}

void CCryptAndDe_old::MakeCiphers(const std::wstring& password,
                                  const crypto::ContentCipher::Options& options) {
    cipher_ = MakeCipher(password, options);
    helpers_.clear();
    // One more for each thread a batch may use; without the memory for
    // them a batch simply uses fewer.
    const size_t most = WorkersFor(SIZE_MAX);
    try {
        while (1 + helpers_.size() < most) helpers_.push_back(MakeCipher(password, options));
    } catch (const std::bad_alloc&) {
    }
}

void CCryptAndDe_old::DropCiphers() {
    helpers_.clear();
    cipher_.reset();
}

crypto::ContentCipher& CCryptAndDe_old::CipherOf(size_t worker) {
    return worker == 0 ? *cipher_ : *helpers_[worker - 1];
}

// ---- batches -------------------------------------------------------------

namespace {
// A batch is flushed once: enough files to make that cheap, few enough to
// keep the journal small.
constexpr size_t kBatchFiles = 1024;
constexpr size_t kBatchJournalBytes = 4u << 20;
// Journal bytes of one first-block file: two heads and a trailer.
constexpr size_t kJournalPerFile = 2 * crypto::kBlockSize + 256;
}  // namespace

void CCryptAndDe_old::Queue(Pending p) {
    if (halted_) {
        // The medium failed a sync: nothing more is changed in this pass.
        if (p.op != Pending::Encrypt) MarkTroubled(p.path);
        OnFileDone(p.op == Pending::Encrypt ? crypto::FileOutcome::NotStrengthEncrypted
                                            : crypto::FileOutcome::DecryptFailed);
        return;
    }
    // What the file takes until its batch is committed: its journal entry
    // (in the old and the new journal at once) and, for a file rewritten
    // whole or copied, a copy as large as itself (a copy may go to another
    // medium; counting it anyway only makes the batch smaller).
    uint64_t takes = 2 * kJournalPerFile;
    const bool whole =
        p.op == Pending::DecryptCopy ||
        crypto::IsWholeFileName(p.op == Pending::Encrypt ? p.path : crypto::StripSuffix(p.path));
    if (whole) {
        uint64_t size = 0;
        auto f = plat::Fs().Open(p.path, plat::Access::Read, plat::Disposition::OpenExisting);
        if (f && f->Size(&size)) takes += size;
    }
    if (!queue_.empty() && queuedRoom_ + takes > room_) RunBatch();
    queuedRoom_ += takes;
    queue_.push_back(std::move(p));
    queuedJournalBytes_ += kJournalPerFile;
    if (queue_.size() >= kBatchFiles || queuedJournalBytes_ >= kBatchJournalBytes) RunBatch();
}

void CCryptAndDe_old::MarkTroubled(const std::wstring& path) {
    // Every folder above a file that did not end well stays in the store.
    std::wstring rel = RelativeToData(path);
    for (;;) {
        const size_t cut = rel.rfind(plat::kSep);
        if (cut == std::wstring::npos) break;
        rel.resize(cut);
        troubledFolders_.insert(plat::Fold(rel));
    }
}

void CCryptAndDe_old::ListFailed(const std::wstring& folder) {
    // What a folder holds is unknown when it cannot be listed: it counts as
    // one object that failed.
    PassState& st = state_;
    log_.Append(folder + texts::kCannotListFolder);
    log_.Append(log_.TakeError());
    ++listFailures_;
    MarkTroubled(plat::JoinPath(folder, L"x"));
    (void)st;
}

void CCryptAndDe_old::RunBatch() {
    std::vector<Pending> batch;
    batch.swap(queue_);
    queuedJournalBytes_ = 0;
    queuedRoom_ = 0;
    if (batch.empty()) return;

    // 1. Plan every file: read what will be replaced, work out what will
    // be written. Nothing changes yet. The files are independent of each
    // other, so a few threads share them; what follows from a file that
    // ended here (it may leave the store) runs afterwards, in order.
    const size_t workers = std::min(WorkersFor(batch.size()), 1 + helpers_.size());
    std::vector<std::unique_ptr<crypto::FileChange>> changes(batch.size());
    std::vector<crypto::DecryptResult> ended(batch.size());
    RunConcurrently(batch.size(), workers, [&](size_t worker, size_t k) {
        crypto::ContentCipher& cipher = CipherOf(worker);
        const Pending& p = batch[k];
        switch (p.op) {
            case Pending::Encrypt:
                changes[k] = cipher.PlanEncrypt(p.path, crypto::IsWholeFileName(p.path), p.attrs);
                break;
            case Pending::DecryptInPlace:
                changes[k] = cipher.PlanDecrypt(p.path, true, &ended[k], p.attrs);
                break;
            case Pending::DecryptCopy:
                changes[k] = cipher.PlanCopy(p.path, p.out, &ended[k]);
                break;
        }
    });
    std::vector<const crypto::FileChange*> planned;
    for (size_t k = 0; k < batch.size(); ++k) {
        if (changes[k])
            planned.push_back(changes[k].get());
        else if (batch[k].op != Pending::Encrypt)
            Finished(batch[k], ended[k]);
    }
    if (planned.empty()) return;

    // 2. The journal of the batch, durable (with everything before it)
    // before any file is touched.
    std::vector<const crypto::FileChange*> journaled = planned;
    for (const auto& c : carried_) journaled.push_back(c.get());
    if (!journal_->Write(journaled) || !ListCopyTemps(ProtectedFolder(), dataFolder_, planned)) {
        const std::wstring error = log_.TakeError();
        log_.Append(journal_->Path() + texts::kWriteFailedBecause);
        log_.Append(error);
        for (size_t k = 0; k < batch.size(); ++k) {
            if (!changes[k]) continue;
            const bool enc = batch[k].op == Pending::Encrypt;
            crypto::DecryptResult r = cipher_->Abandon(
                *changes[k], enc ? crypto::kReasonTempFile : crypto::kReasonDecryptTempFile);
            if (!enc) Finished(batch[k], r);
        }
        return;
    }

    // 3. Contents: in place, or into working files. Changes that take
    // space (working files, trailers appended) go before those that give
    // it back (trailers cut off): until the sync below, a cluster a cut
    // trailer gave back could be handed to a working file and written
    // while the trailer's file still names it on the medium, and a pulled
    // drive would leave that file with someone else's bytes for a trailer.
    //
    // A first-block change is a few small writes to its own file: a run of
    // them is shared among the threads. A whole file or a copy runs alone on
    // this thread, so that the current file's progress stays true; the batch
    // keeps its order, and a cancel still stops it between files.
    using crypto::ChangeKind;
    std::vector<char> applied(batch.size(), 0);
    auto apply = [&](size_t worker, size_t k) {
        // A cancel stops an encryption between files: the rest stay plain.
        if (batch[k].op == Pending::Encrypt && state_.cancelRequested) {
            ShowCancelOnce();
            (void)CipherOf(worker).Abandon(*changes[k], nullptr);
            return;
        }
        applied[k] = CipherOf(worker).Apply(*changes[k]);
    };
    std::vector<size_t> run;
    auto applyRun = [&] {
        RunConcurrently(run.size(), std::min(workers, WorkersFor(run.size())),
                        [&](size_t worker, size_t at) { apply(worker, run[at]); });
        run.clear();
    };
    for (size_t k = 0; k < batch.size(); ++k) {
        if (!changes[k] || changes[k]->kind == ChangeKind::DecryptFirstBlock) continue;
        if (changes[k]->kind == ChangeKind::EncryptFirstBlock) {
            run.push_back(k);
            continue;
        }
        applyRun();
        apply(0, k);
    }
    applyRun();
    for (size_t k = 0; k < batch.size(); ++k)
        if (changes[k] && changes[k]->kind == ChangeKind::DecryptFirstBlock) run.push_back(k);
    applyRun();
    for (size_t k = 0; k < batch.size(); ++k) {
        if (!changes[k] || applied[k] || batch[k].op == Pending::Encrypt) continue;
        crypto::DecryptResult r;
        r.path = batch[k].path;
        r.outcome = crypto::FileOutcome::DecryptFailed;
        Finished(batch[k], r);
    }

    // 4. Everything written is on the medium before any name changes: a
    // drive may otherwise keep a new name and lose the bytes behind it.
    bool needSync = false;
    for (size_t k = 0; k < batch.size(); ++k)
        needSync = needSync || (applied[k] && !changes[k]->flushed);
    // When the medium does not confirm it, the pass stops here: the batch's
    // journal stays, and the next run settles each file from it.
    if (needSync && !MakeDurable(dataFolder_, state_, log_))
        return Halt(batch, changes, applied, true);

    // 5. Names: each rename completes one file. A source that a whole-file
    // change replaces stays until its replacement's name is durable.
    // The renames, too, are shared among the threads.
    std::vector<size_t> toCommit;
    for (size_t k = 0; k < batch.size(); ++k)
        if (applied[k]) toCommit.push_back(k);
    std::vector<crypto::DecryptResult> results(batch.size());
    RunConcurrently(toCommit.size(), std::min(workers, WorkersFor(toCommit.size())),
                    [&](size_t worker, size_t at) {
                        const size_t k = toCommit[at];
                        results[k] = CipherOf(worker).Commit(*changes[k], true);
                    });
    const bool renamed = !toCommit.empty();
    bool sourcesLeft = false;
    for (const size_t k : toCommit) sourcesLeft = sourcesLeft || changes[k]->sourceKept;
    if (renamed && !MakeDurable(dataFolder_, state_, log_)) {
        // The new names may not be on the medium: every source stays, no
        // file leaves the store, and the journal keeps the whole batch.
        return Halt(batch, changes, applied, false);
    }
    // 6. The sources go, and that is durable too before the journal moves on.
    for (size_t k = 0; k < batch.size(); ++k)
        if (applied[k] && changes[k]->sourceKept) results[k] = cipher_->FinishCommit(*changes[k]);
    if (sourcesLeft && !MakeDurable(dataFolder_, state_, log_))
        return Halt(batch, changes, applied, false);

    for (size_t k = 0; k < batch.size(); ++k) {
        if (changes[k] && changes[k]->unsettled) carried_.push_back(std::move(changes[k]));
        if (applied[k] && batch[k].op != Pending::Encrypt) Finished(batch[k], results[k]);
    }
}

void CCryptAndDe_old::Halt(const std::vector<Pending>& batch,
                           std::vector<std::unique_ptr<crypto::FileChange>>& changes,
                           const std::vector<char>& applied, bool uncommitted) {
    halted_ = true;
    for (size_t k = 0; k < batch.size(); ++k) {
        if (!applied[k]) continue;
        const bool enc = batch[k].op == Pending::Encrypt;
        if (!enc) MarkTroubled(batch[k].path);
        // A file whose commit never ran was not counted yet: it did not end well.
        if (uncommitted)
            OnFileDone(enc ? crypto::FileOutcome::NotStrengthEncrypted
                           : crypto::FileOutcome::DecryptFailed);
        carried_.push_back(std::move(changes[k]));
    }
}

// ---- encryption ------------------------------------------------------------

std::wstring StrengthEncryption::ProtectedFolder() const {
    if (enc_.mode == PutMode::NewStore) return enc_.root;
    if (!enc_.storeFolder.empty()) return enc_.storeFolder;
    // Working copies: the data folder lies two levels below the folder,
    // under whichever root name the store has.
    return plat::WithoutSep(plat::ParentWithSep(StoreRootOf(dataFolder_)));
}

bool StrengthEncryption::Prepare(const StrengthJob& job) {
    enc_ = job;
    existingStore_ = false;
    strength_ = job.strength == store::Strength::Highest ? job.strength : store::Strength::Higher;
    state_.Reset();
    failNames_.Clear();
    queue_.clear();
    carried_.clear();
    halted_ = false;
    {
        std::lock_guard<std::mutex> lock(shownLock_);
        shown_.clear();
    }
    switch (job.mode) {
        case PutMode::FromWorkingArea:
            dataFolder_ = plat::WithoutSep(
                ReplaceNoCase(plat::WithSep(job.root),
                              std::wstring(store::kWorkingFolderName) + plat::kSep +
                                  store::kNotDeleteFolderName + plat::kSep,
                              L""));
            break;
        case PutMode::AddToStore:
            dataFolder_ = store::Locate(job.storeFolder).dataDir;
            break;
        case PutMode::NewStore: {
            const store::Location at = store::Locate(job.root);
            // A whole store encrypted again (after image use) keeps its records;
            // a new one always takes the current form.
            existingStore_ = job.resume || at.found;
            dataFolder_ = existingStore_ ? at.dataDir : store::CurrentForm(job.root).dataDir;
            if (!existingStore_ &&
                !CreateNewStore(job.root, job.password.Text(), job.mail, strength_, log_, state_))
                return false;
        }
    }
    paramFolder_ = plat::JoinPath(StoreRootOf(dataFolder_), store::kParamFolderName);
    journal_ = std::make_unique<PassJournal>(ProtectedFolder(), dataFolder_, paramFolder_);
    journal_->ReportTo(state_, log_);
    if (job.mode == PutMode::NewStore && (job.resume || !existingStore_))
        journal_->SetPass(job.resume ? JournalPass::PendingStrength : JournalPass::NewStore,
                          strength_);
    else if (job.mode == PutMode::NewStore)
        // A whole store encrypted again after image use: until every file is
        // encrypted, the next run must know that plain files wait in it.
        journal_->SetPass(JournalPass::ImageOpen, strength_);
    RepairNames();
    MeasureRoom();
    return true;
}

bool StrengthEncryption::Run(const StrengthJob& job) {
    if (!Prepare(job)) {
        state_.done = true;
        return false;
    }
    Body();
    return true;
}

void StrengthEncryption::Collect(const std::wstring& folder, std::vector<Pending>* out) {
    bool listed = true;
    auto entries = SortedEntries(folder, host_, &listed);
    if (!listed) return ListFailed(folder);
    for (const auto& e : entries) {
        const std::wstring path = plat::JoinPath(folder, e.name);
        if (e.IsDirectory() && !(e.attributes & plat::kAttrReparsePoint)) {
            if (!IsSkippedFolderName(e.name)) Collect(path, out);
        } else if (!IsRunningProgram(path, host_.programPath)) {
            out->push_back(Pending{Pending::Encrypt, path, false, {}, e.KnownAttributes()});
        }
    }
}

void StrengthEncryption::Body() {
    PassState& st = state_;
    try {
        try {
            MakeCiphers(enc_.password.Text(), crypto::ContentCipher::Options());
        } catch (const std::bad_alloc&) {
            ui_.ShowMessage(texts::kEncryptOutOfMemory, MessageIcon::Error);
            st.broken = true;
            st.done = true;
            return;
        }
        std::vector<std::wstring> targets;
        if (enc_.mode != PutMode::NewStore && journal_->Pass() != JournalPass::ImageOpen) {
            // Files coming into a strength store are plain until their
            // batch is done: the store says so, durably, before the first
            // one moves in.
            journal_->SetPass(JournalPass::PendingStrength, strength_);
            if (!journal_->Write({})) {
                log_.Append(journal_->Path() + texts::kWriteFailedBecause);
                log_.Append(log_.TakeError());
                st.strengthSkipped += int(enc_.items.size());
                DropCiphers();
                st.done = true;
                return;
            }
        }
        if (enc_.moveIn && !enc_.resume) {
            HideJob h;
            h.root = enc_.root;
            h.items = enc_.items;
            h.password = enc_.password;
            h.mail = enc_.mail;
            h.strength = strength_;
            h.mode = enc_.mode;
            h.storeFolder = enc_.storeFolder;
            h.subPath = enc_.subPath;
            h.storeReady = true;
            h.exePath = enc_.exePath;
            (void)hide_.RunInline(h);
            h.password.Clear();
            // Objects go on under the name the hide pass gave them.
            if (!enc_.items.empty()) targets = hide_.Destinations();
        }
        if (enc_.items.empty()) {
            targets.assign(1, dataFolder_);
        } else if (targets.empty() && (enc_.resume || !enc_.moveIn)) {
            std::wstring base = dataFolder_;
            if (enc_.mode == PutMode::AddToStore && !enc_.subPath.empty())
                base = plat::JoinPath(base, enc_.subPath);
            for (const auto& item : enc_.items) targets.push_back(plat::JoinPath(base, item));
        }

        // One walk finds the files; the same list is then worked through.
        std::vector<Pending> files;
        listFailures_ = 0;
        for (const auto& t : targets) {
            const uint32_t a = plat::Fs().GetAttributes(t);
            if (a == plat::kInvalidAttributes || IsRunningProgram(t, host_.programPath)) continue;
            if ((a & plat::kAttrDirectory) && !(a & plat::kAttrReparsePoint))
                Collect(t, &files);
            else
                files.push_back(Pending{Pending::Encrypt, t, false, {}, a});
        }
        st.total = int(files.size()) + listFailures_;
        st.handled = listFailures_;
        st.seen += listFailures_;
        st.strengthSkipped += listFailures_;
        for (auto& f : files) {
            if (st.cancelRequested) {
                ShowCancelOnce();
                break;
            }
            Queue(std::move(f));
        }
        RunBatch();
        // What a cancel left plain stays hidden in the store; count it.
        if (st.cancelRequested && st.handled < st.total) {
            st.strengthSkipped += st.total - st.handled;
            st.notReached += st.total - st.handled;
        }
        DropCiphers();
        // The pass is over. A store that still holds plain files it was to
        // encrypt (cancelled, or files that failed) stays marked, so that
        // `status` says so and the next encryption finishes them; what could
        // not be settled stays for the next run.
        std::vector<const crypto::FileChange*> left;
        for (const auto& c : carried_) left.push_back(c.get());
        const bool plainLeft = st.strengthSkipped > 0 || st.cancelRequested;
        if (plainLeft && journal_->Pass() != JournalPass::ImageOpen)
            journal_->SetPass(JournalPass::PendingStrength, strength_);
        if (plainLeft || !left.empty())
            (void)journal_->Write(left);
        else
            (void)journal_->Remove();
    } catch (...) {
        log_.Append(texts::kEncryptFailed);
        st.fileOk = false;
        st.broken = true;
    }
    DropCiphers();
    st.done = true;
}

// ---- decryption ------------------------------------------------------------

std::wstring StrengthDecryption::OutsidePath(const std::wstring& rel) const {
    return plat::JoinPath(dec_.destination.empty() ? dec_.root : dec_.destination, rel);
}

void StrengthDecryption::MakeWayFor(const std::wstring& dst) {
    // A full decryption leaves the folder's icon, tip and readme until the
    // store goes, unless an object of the user's comes back under one of
    // their names: it keeps its name, and they go first.
    if (dec_.full && store::IsDecorationName(plat::LeafName(dst)) &&
        plat::EqualsNoCase(plat::ParentWithSep(dst), plat::WithSep(dec_.root)))
        restore_.RemoveDecorations();
}

void StrengthDecryption::Finished(const Pending& p, const crypto::DecryptResult& r) {
    if (!r.ok()) {
        MarkTroubled(p.path);
        return;
    }
    if (p.op == Pending::DecryptCopy || !p.moveOut) return;
    if (crypto::ClassifyName(r.path) != crypto::kClassPlain) {
        // Decrypted (or not ours) but still under an encrypted name: it
        // stays in the store, which keeps its records for the next run.
        ++state_.moveFailed;
        log_.Append(texts::kFile + r.path + texts::kDecryptFailedBecause);
        log_.Append(log_.TakeError());
        MarkTroubled(p.path);
        return;
    }
    const std::wstring dst = OutsidePath(RelativeToData(r.path));
    (void)MakeDirs(plat::ParentWithSep(dst));
    MakeWayFor(dst);
    if (!restore_.MoveBack(r.path, dst, true)) MarkTroubled(p.path);
}

void StrengthDecryption::Prepare(const DecryptJob& job) {
    dec_ = job;
    state_.Reset();
    queue_.clear();
    carried_.clear();
    halted_ = false;
    const store::Location at = store::Locate(job.root);
    dataFolder_ = job.dataFolder.empty() ? at.dataDir : plat::WithoutSep(job.dataFolder);
    paramFolder_ = job.paramFolder.empty() ? at.paramDir : plat::WithoutSep(job.paramFolder);
    restore_.SetFolder(job.root, dataFolder_, paramFolder_);
    journal_ = std::make_unique<PassJournal>(job.root, dataFolder_, paramFolder_);
    journal_->ReportTo(state_, log_);
    RepairNames();
    MeasureRoom();
    {
        std::lock_guard<std::mutex> lock(shownLock_);
        shown_.clear();
    }
    walkedFolders_.clear();
    troubledFolders_.clear();
    imageOpenMarked_ = false;
    // A full decryption marks the store until it is gone: a cut half-way
    // leaves plain files in it, which `status` must speak of.
    if (job.full && job.mode == DecryptMode::OutOfStore && job.items.empty() &&
        job.destination.empty() && job.subPath.empty()) {
        crypto::StoreRecords rec = crypto::ReadStoreRecords(paramFolder_, false);
        journal_->SetPass(JournalPass::Decrypting, store::ContentStrength(rec.kind));
        rec.Wipe();
    } else if (job.mode == DecryptMode::OutOfStore) {
        // Taking items out decrypts them inside the store first: a cut
        // before they leave must not leave them plain there unknown. The
        // next encryption finishes them.
        crypto::StoreRecords rec = crypto::ReadStoreRecords(paramFolder_, false);
        journal_->SetPass(JournalPass::PendingStrength, store::ContentStrength(rec.kind));
        rec.Wipe();
    }
}

bool StrengthDecryption::MarkImageOpen() {
    if (dec_.mode != DecryptMode::Image) return true;
    // Image use decrypts the store in place. Before the first file turns
    // plain the store says so, durably: a run killed while the drive is in
    // use leaves a store the next run encrypts again.
    crypto::StoreRecords rec = crypto::ReadStoreRecords(paramFolder_, false);
    journal_->SetPass(JournalPass::ImageOpen, store::ContentStrength(rec.kind));
    rec.Wipe();
    if (!journal_->Write({})) {
        log_.Append(journal_->Path() + texts::kWriteFailedBecause);
        log_.Append(log_.TakeError());
        return false;
    }
    imageOpenMarked_ = true;
    return true;
}

bool StrengthDecryption::Run(const DecryptJob& job) {
    Prepare(job);
    if (!MarkImageOpen()) {
        state_.done = true;
        return false;
    }
    Body();
    return true;
}

namespace {
// Where copies of a copy-out job go, and the store folder they mirror.
struct CopyPlan {
    std::wstring from;  // data folder + sub-path
    std::wstring to;    // destination (default: the working area + sub-path)
};
CopyPlan MakeCopyPlan(const DecryptJob& job, const std::wstring& data) {
    CopyPlan p;
    p.from = job.subPath.empty() ? data : plat::WithoutSep(plat::JoinPath(data, job.subPath));
    // The working area lies in the store's own data folder.
    const std::wstring working = plat::WithSep(plat::JoinPath(
        plat::JoinPath(data, store::kWorkingFolderName), store::kNotDeleteFolderName));
    p.to = !job.destination.empty()
               ? plat::WithoutSep(job.destination)
               : plat::WithoutSep(job.subPath.empty() ? working
                                                      : plat::JoinPath(working, job.subPath));
    return p;
}
std::wstring MirrorOf(const CopyPlan& p, const std::wstring& path) {
    const std::wstring base = plat::WithSep(p.from);
    if (!plat::StartsWithNoCase(path, base)) return plat::JoinPath(p.to, plat::LeafName(path));
    return plat::JoinPath(p.to, path.substr(base.size()));
}
}  // namespace

void StrengthDecryption::QueueDecrypt(const std::wstring& path, bool moveOut, uint32_t attrs) {
    if (dec_.mode == DecryptMode::Copies) {
        const CopyPlan plan = MakeCopyPlan(dec_, dataFolder_);
        std::wstring out = MirrorOf(plan, crypto::StripSuffix(path));
        (void)MakeDirs(plat::ParentWithSep(out));
        // Never write over something already at the destination, nor over a
        // name an earlier copy of this batch is about to take.
        bool taken = plat::Fs().Exists(out);
        for (const auto& q : queue_) taken = taken || plat::EqualsNoCase(q.out, out);
        if (taken) {
            std::wstring free = ResolveCollision(path, out, NamingRule{NamingSide::Plain, true});
            for (int n = 1; !free.empty() && n < 1000; ++n) {
                bool queued = false;
                for (const auto& q : queue_) queued = queued || plat::EqualsNoCase(q.out, free);
                if (!queued) break;
                free = plat::ParentWithSep(out) +
                       crypto::NumberedName(plat::LeafName(out), n + 1, false);
            }
            if (!free.empty()) {
                // Into a folder the user chose, the rename is theirs to know
                // of; the working area's own copies are numbered quietly.
                if (!dec_.destination.empty()) {
                    log_.Append(texts::kObject + out + texts::kRenamedTo + free);
                    ++state_.renamed;
                }
                out = free;
            }
        }
        Queue(Pending{Pending::DecryptCopy, path, false, out, attrs});
        return;
    }
    Queue(Pending{Pending::DecryptInPlace, path, moveOut, {}, attrs});
}

void StrengthDecryption::Collect(const std::wstring& folder, bool top, std::vector<Pending>* out) {
    const CopyPlan plan = MakeCopyPlan(dec_, dataFolder_);
    if (dec_.mode == DecryptMode::Copies) (void)MakeDirs(MirrorOf(plan, folder + plat::kSep));
    bool listed = true;
    auto entries = SortedEntries(folder, host_, &listed);
    if (!listed) return ListFailed(folder);
    for (const auto& e : entries) {
        const std::wstring path = plat::JoinPath(folder, e.name);
        if (e.IsDirectory() && !(e.attributes & plat::kAttrReparsePoint)) {
            if (IsSkippedFolderName(e.name)) continue;
            if (dec_.mode == DecryptMode::Copies && IsOnPath(path, plan.to)) continue;
            Collect(path, false, out);
            if (dec_.mode == DecryptMode::OutOfStore)
                walkedFolders_.push_back(RelativeToData(path));
        } else if (!IsRunningProgram(path, host_.programPath)) {
            out->push_back(Pending{Pending::DecryptInPlace,
                                   path,
                                   top && dec_.mode == DecryptMode::OutOfStore,
                                   {},
                                   e.KnownAttributes()});
        }
    }
}

void StrengthDecryption::Body() {
    PassState& st = state_;
    try {
        crypto::ContentCipher::Options options;
        options.legacyHash = dec_.legacyHash;
        try {
            MakeCiphers(dec_.password.Text(), options);
        } catch (const std::bad_alloc&) {
            ui_.ShowMessage(texts::kDecryptOutOfMemory, MessageIcon::Error);
            st.broken = true;
            st.done = true;
            return;
        }

        if (dec_.full && dec_.items.empty()) RemoveEmptyWorkingArea(dataFolder_);
        std::vector<std::wstring> targets;
        std::wstring base = dataFolder_;
        if (!dec_.subPath.empty()) base = plat::WithoutSep(plat::JoinPath(base, dec_.subPath));
        if (dec_.items.empty())
            targets.push_back(base);
        else
            for (const auto& item : dec_.items) targets.push_back(plat::JoinPath(base, item));

        auto isFolder = [](const std::wstring& t) {
            const uint32_t a = plat::Fs().GetAttributes(t);
            return a != plat::kInvalidAttributes && (a & plat::kAttrDirectory) &&
                   !(a & plat::kAttrReparsePoint);
        };
        std::vector<Pending> files;
        listFailures_ = 0;
        for (const auto& t : targets) {
            const uint32_t a = plat::Fs().GetAttributes(t);
            if (a == plat::kInvalidAttributes) continue;
            if ((a & plat::kAttrDirectory) && !(a & plat::kAttrReparsePoint))
                Collect(t, true, &files);
            else
                files.push_back(Pending{
                    Pending::DecryptInPlace, t, dec_.mode == DecryptMode::OutOfStore, {}, a});
        }
        st.total = int(files.size()) + listFailures_;
        st.handled = listFailures_;
        st.seen += listFailures_;
        st.strengthSkipped += listFailures_;
        for (const auto& f : files) QueueDecrypt(f.path, f.moveOut, f.attrs);
        RunBatch();
        DropCiphers();

        if (dec_.mode == DecryptMode::OutOfStore) {
            // Folders go back whole, deepest remembered last-found first; one
            // inside another remembered folder travels with it, and a folder
            // holding a file that did not decrypt stays in the store.
            std::set<std::wstring> remembered;
            for (const auto& rel : walkedFolders_) remembered.insert(plat::Fold(rel));
            for (auto it = walkedFolders_.rbegin(); it != walkedFolders_.rend(); ++it) {
                const std::wstring& rel = *it;
                const std::wstring parent = plat::WithoutSep(plat::ParentWithSep(rel));
                if (!parent.empty() && parent != rel && remembered.count(plat::Fold(parent)))
                    continue;
                if (troubledFolders_.count(plat::Fold(rel))) continue;
                const std::wstring src = plat::JoinPath(dataFolder_, rel);
                if (!isFolder(src)) continue;
                const std::wstring dst = OutsidePath(rel);
                (void)MakeDirs(plat::ParentWithSep(dst));
                MakeWayFor(dst);
                (void)restore_.MoveBack(src, dst, true);
            }
            // Item folders emptied by the moves go, once the moves are durable.
            if (!dec_.items.empty() && MakeDurable(dec_.root, state_, log_))
                for (const auto& t : targets)
                    if (isFolder(t)) (void)plat::Fs().RemoveDir(t);
        }

        // What moved out is on the medium before the store can go.
        (void)MakeDurable(dec_.root, state_, log_);
        if (dec_.full && st.moveFailed == 0 && st.strengthSkipped == 0 && !st.cancelRequested &&
            carried_.empty() && st.syncError == 0) {
            restore_.RemoveDecorations();
            (void)journal_->Remove();
            (void)restore_.RemoveStore();
        }
        std::vector<const crypto::FileChange*> left;
        for (const auto& c : carried_) left.push_back(c.get());
        // A taken item that did not leave the store may be plain in it.
        const bool storeLeft =
            (journal_->Pass() == JournalPass::Decrypting ||
             (journal_->Pass() == JournalPass::PendingStrength && st.moveFailed > 0)) &&
            plat::Fs().IsDirectory(dataFolder_);
        if (imageOpenMarked_ || !left.empty() || storeLeft) {
            // The store stays marked until encrypted again; what could not
            // be settled stays for the next run.
            if (plat::Fs().IsDirectory(paramFolder_)) (void)journal_->Write(left);
        } else if (plat::Fs().IsDirectory(paramFolder_)) {
            (void)journal_->Remove();
        }
        (void)MakeDurable(dec_.root, state_, log_);
    } catch (...) {
        log_.Append(texts::kDecryptFailed);
        st.broken = true;
    }
    // Every copy is complete or gone: the list of its working files goes.
    (void)RemoveCopyTemps(dec_.root, log_);
    DropCiphers();
    st.done = true;
}

}  // namespace engine
