#include "engine/detail/secure_pass.h"

#include <algorithm>

#include "crypto/content_cipher.h"
#include "crypto/move_aside.h"
#include "crypto/secure_content.h"
#include "engine/detail/hide_pass.h"
#include "engine/detail/pass_journal.h"
#include "engine/detail/restore_pass.h"
#include "engine/pass_texts.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/layout.h"

namespace engine {

namespace {

namespace secure = crypto::secure;

// Files per batch, and bytes: one sync makes a batch of working files
// durable, one more its renames.
constexpr size_t kBatchFiles = 256;
constexpr uint64_t kBatchBytes = 64ull << 20;
constexpr uint32_t kReadPiece = 1u << 20;

bool IsWorkingFile(const std::wstring& name) {
    return plat::EndsWithNoCase(name, kSecureTempSuffix);
}

// Writes what the content coders give into an open file.
class FileSink final : public secure::ByteSink {
  public:
    explicit FileSink(plat::File& file) : file_(file) {}
    bool Write(const uint8_t* data, size_t size) override {
        while (size > 0) {
            const uint32_t piece = uint32_t(std::min<size_t>(size, kReadPiece));
            if (!file_.WriteAll(data, piece)) return false;
            data += piece;
            size -= piece;
        }
        return true;
    }

  private:
    plat::File& file_;
};

// Two files with the same bytes (read only).
bool SameContent(const std::wstring& a, const std::wstring& b) {
    plat::FileSystem& fs = plat::Fs();
    auto fa = fs.Open(a, plat::Access::Read, plat::Disposition::OpenExisting);
    auto fb = fs.Open(b, plat::Access::Read, plat::Disposition::OpenExisting);
    uint64_t sa = 0, sb = 0;
    if (!fa || !fb || !fa->Size(&sa) || !fb->Size(&sb) || sa != sb) return false;
    std::string pa(kReadPiece, '\0'), pb(kReadPiece, '\0');
    bool same = true;
    for (uint64_t at = 0; same && at < sa;) {
        uint32_t ga = 0, gb = 0;
        if (!fa->Read(pa.data(), kReadPiece, &ga) || !fb->Read(pb.data(), kReadPiece, &gb) ||
            ga != gb || ga == 0)
            same = false;
        else
            same = pa.compare(0, ga, pb, 0, gb) == 0;
        at += ga;
    }
    plat::Wipe(pa);
    plat::Wipe(pb);
    return same;
}

// The marks a file keeps in either form: read-only, hidden, system.
constexpr uint32_t kKeptMarks = plat::kAttrReadOnly | plat::kAttrHidden | plat::kAttrSystem;

// Deletes a file, a read-only one too.
bool RemoveFile(const std::wstring& path) {
    plat::FileSystem& fs = plat::Fs();
    const uint32_t a = fs.GetAttributes(path);
    if (a != plat::kInvalidAttributes && (a & plat::kAttrReadOnly))
        (void)fs.SetAttributes(path, a & ~uint32_t(plat::kAttrReadOnly));
    return fs.DeleteFile(path);
}

// Discards what it is given: for checking a sealed file whole.
class NullSink final : public secure::ByteSink {
  public:
    bool Write(const uint8_t*, size_t) override { return true; }
};

std::wstring ReasonOf(secure::ContentError e) {
    switch (e) {
        case secure::ContentError::NotOurs:
            return texts::kSecureNotOurs;
        case secure::ContentError::NewerVersion:
            return texts::kSecureNewerVersion;
        case secure::ContentError::Damaged:
            return texts::kSecureDamaged;
        case secure::ContentError::Library:
            return texts::kSecureLibraryFailed;
        case secure::ContentError::Input:
        case secure::ContentError::Output:
        case secure::ContentError::None:
            break;
    }
    return {};
}

}  // namespace

SecurePass::SecurePass(PassUi& ui, PassState& state, const Host& host,
                       const secure::StoreKeys& keys)
    : ui_(ui), state_(state), host_(host), log_(host.LogPath()), keys_(keys) {}

bool SecurePass::Stopped() {
    if (stopped_) return true;
    if (!state_.cancelRequested) return false;
    if (!state_.cancelAnnounced.exchange(true))
        ui_.ShowNotice(crypto::kMsgCancelled, MessageIcon::Info, MessageKind::Cancelled);
    return true;
}

void SecurePass::Skip(const std::wstring& path, const std::wstring& reason) {
    log_.Append(store::DataPartsRemoved(path) + reason);
    ++state_.strengthSkipped;
    ++state_.handled;
}

int SecurePass::CountFiles(const std::wstring& dir, bool encrypting) {
    std::vector<plat::DirEntry> entries;
    if (!plat::Fs().ListNames(dir, &entries)) return 0;
    int n = 0;
    for (const auto& e : entries) {
        if (e.attributes & plat::kAttrReparsePoint) continue;
        if (e.IsDirectory()) {
            n += CountFiles(plat::JoinPath(dir, e.name), encrypting);
            continue;
        }
        if (IsWorkingFile(e.name)) continue;
        const secure::NameForm form = secure::FormOf(e.name);
        if (form == secure::NameForm::Sidecar) continue;
        // By shape only: a file that only looks encrypted is counted once
        // it turns out plain.
        if (encrypting == (form == secure::NameForm::Foreign)) ++n;
    }
    return n;
}

void SecurePass::Encrypt(const std::wstring& dataFolder) {
    dataFolder_ = dataFolder;
    encrypting_ = true;
    state_.total = CountFiles(dataFolder, true);
    state_.handled = 0;
    plat::FileSystem::VolumeState vs;
    if (plat::Fs().QueryVolume(dataFolder, &vs))
        room_ = vs.freeBytes > kPassReserveBytes ? vs.freeBytes - kPassReserveBytes : 0;
    Context root;
    if (!secure::RootContext(keys_, &root)) {
        log_.Append(texts::kSecureLibraryFailed);
        state_.broken = true;
        return;
    }
    EncryptIn(dataFolder, root);
    (void)Commit();
    (void)MakeDurable(dataFolder, state_, log_);
    if (state_.cancelRequested && state_.handled < state_.total) {
        state_.strengthSkipped += state_.total - state_.handled;
        state_.notReached += state_.total - state_.handled;
    }
}

void SecurePass::Decrypt(const std::wstring& dataFolder) {
    dataFolder_ = dataFolder;
    encrypting_ = false;
    state_.total = CountFiles(dataFolder, false);
    state_.handled = 0;
    plat::FileSystem::VolumeState vs;
    if (plat::Fs().QueryVolume(dataFolder, &vs))
        room_ = vs.freeBytes > kPassReserveBytes ? vs.freeBytes - kPassReserveBytes : 0;
    Context root;
    if (!secure::RootContext(keys_, &root)) {
        log_.Append(texts::kSecureLibraryFailed);
        state_.broken = true;
        return;
    }
    DecryptIn(dataFolder, root);
    (void)Commit();
    (void)MakeDurable(dataFolder, state_, log_);
    if (state_.cancelRequested && state_.handled < state_.total) {
        state_.strengthSkipped += state_.total - state_.handled;
        state_.notReached += state_.total - state_.handled;
    }
}

void SecurePass::RemoveWorkingFiles(const std::wstring& dir,
                                    const std::vector<plat::DirEntry>& entries) {
    // What a pass cut short was writing: never a finished file, and its
    // source is still there.
    for (const auto& e : entries)
        if (!e.IsDirectory() && !(e.attributes & plat::kAttrReparsePoint) && IsWorkingFile(e.name))
            (void)plat::Fs().DeleteFile(plat::JoinPath(dir, e.name));
}

bool SecurePass::PlainNameOf(const std::wstring& dir, const std::wstring& name,
                             const Context& context, std::wstring* plain) {
    switch (secure::FormOf(name)) {
        case secure::NameForm::Short:
            return secure::DecryptName(keys_, context, name, plain);
        case secure::NameForm::Long: {
            std::string sidecar;
            if (!plat::ReadSmallFile(plat::JoinPath(dir, secure::SidecarName(name)),
                                     secure::kMaxSidecarSize, &sidecar))
                return false;
            return secure::DecryptLongName(keys_, context, name, sidecar, plain);
        }
        case secure::NameForm::Sidecar:
        case secure::NameForm::Foreign:
            break;
    }
    return false;
}

bool SecurePass::WriteSidecar(const std::wstring& dir, const secure::EncryptedName& name) {
    if (name.sidecar.empty()) return true;
    const std::wstring path = plat::JoinPath(dir, secure::SidecarName(name.name));
    auto f = plat::Fs().Open(path, plat::Access::ReadWrite, plat::Disposition::CreateAlways);
    return f && f->WriteAll(name.sidecar.data(), uint32_t(name.sidecar.size())) && f->Flush();
}

bool SecurePass::HasRoomFor(uint64_t bytes) {
    if (room_ == UINT64_MAX) return true;
    if (batchBytes_ + bytes <= room_) return true;
    // The sources of the batch in hand free their room once it is done.
    if (!Commit()) return false;
    plat::FileSystem::VolumeState vs;
    if (plat::Fs().QueryVolume(dataFolder_, &vs))
        room_ = vs.freeBytes > kPassReserveBytes ? vs.freeBytes - kPassReserveBytes : 0;
    return bytes <= room_;
}

void SecurePass::Queue(Finished f) {
    batchBytes_ += f.bytes;
    batch_.push_back(std::move(f));
    if (batch_.size() >= kBatchFiles || batchBytes_ >= kBatchBytes) (void)Commit();
}

bool SecurePass::Commit() {
    if (batch_.empty()) return !stopped_;
    plat::FileSystem& fs = plat::Fs();
    std::vector<Finished> batch;
    batch.swap(batch_);
    batchBytes_ = 0;
    // The working files (and sidecars) first reach the medium whole: only
    // then may a name point at them.
    if (!MakeDurable(dataFolder_, state_, log_)) {
        for (const auto& f : batch) {
            (void)fs.DeleteFile(f.temp);
            Skip(f.source, texts::kSecureNotSaved);
        }
        stopped_ = true;
        return false;
    }
    std::vector<const Finished*> placed;
    for (const auto& f : batch) {
        // A target already there is what an earlier run cut short made of
        // the same source (encrypting), or a file of the user's (decrypting),
        // which keeps its name: the decrypted one takes a numbered one.
        std::wstring target = f.target;
        bool moved = false;
        if (encrypting_) {
            (void)RemoveFile(target);
            moved = fs.Move(f.temp, target);
        } else {
            if (fs.Exists(target) && SameContent(f.temp, target)) {
                // What a run cut short decrypted already: one copy is enough.
                (void)RemoveFile(f.temp);
                placed.push_back(&f);
                continue;
            }
            const std::wstring dir = plat::WithoutSep(plat::ParentWithSep(target));
            const std::wstring leaf = plat::LeafName(target);
            for (int n = 1; fs.Exists(target) && n < 10000; ++n)
                target = plat::JoinPath(dir, crypto::NumberedName(leaf, n, false, true));
            moved = fs.Move(f.temp, target);
            if (moved && target != f.target) {
                ++state_.renamed;
                log_.Append(store::DataPartsRemoved(f.target) + texts::kSecureRenamed +
                            plat::LeafName(target));
            }
        }
        if (!moved) {
            log_.Append(store::DataPartsRemoved(f.source) + (encrypting_
                                                                 ? texts::kEncryptFailedBecause
                                                                 : texts::kDecryptFailedBecause));
            log_.Append(log_.TakeError());
            (void)fs.DeleteFile(f.temp);
            ++state_.strengthSkipped;
            ++state_.handled;
            continue;
        }
        // The marks the file had travel with it (not the archive bit).
        if (f.marks & kKeptMarks) (void)fs.SetAttributes(target, f.marks & kKeptMarks);
        placed.push_back(&f);
    }
    // Both names stay until the new one is on the medium.
    if (!MakeDurable(dataFolder_, state_, log_)) {
        for (const Finished* f : placed) {
            ++state_.strengthSkipped;
            ++state_.handled;
            log_.Append(store::DataPartsRemoved(f->source) + texts::kSecureNotSaved);
        }
        stopped_ = true;
        return false;
    }
    for (const Finished* f : placed) {
        if (!RemoveFile(f->source)) {
            // Both forms stay; the next run removes the one left over.
            log_.Append(store::DataPartsRemoved(f->source) + texts::kSecureSourceKept);
        }
        if (!f->sidecar.empty()) (void)fs.DeleteFile(f->sidecar);
        ++state_.strengthDone;
        ++state_.handled;
    }
    return true;
}

bool SecurePass::Authentic(const std::wstring& path) {
    auto in = plat::Fs().Open(path, plat::Access::Read, plat::Disposition::OpenExisting);
    if (!in) return false;
    NullSink none;
    secure::ContentDecryptor dec(keys_.content, none);
    std::string piece(kReadPiece, '\0');
    for (;;) {
        uint32_t got = 0;
        if (!in->Read(piece.data(), kReadPiece, &got)) return false;
        if (got == 0) break;
        if (!dec.Write(piece.data(), got)) return false;
    }
    return dec.Finish();
}

bool SecurePass::SealFile(const std::wstring& path, const std::wstring& temp) {
    plat::FileSystem& fs = plat::Fs();
    auto in = fs.Open(path, plat::Access::Read, plat::Disposition::OpenExisting);
    if (!in) return false;
    auto out = fs.Open(temp, plat::Access::ReadWrite, plat::Disposition::CreateAlways);
    if (!out) return false;
    FileSink sink(*out);
    secure::ContentEncryptor enc(keys_.content, sink);
    std::string piece(kReadPiece, '\0');
    for (;;) {
        if (state_.cancelRequested) return false;
        uint32_t got = 0;
        if (!in->Read(piece.data(), kReadPiece, &got)) return false;
        if (got == 0) break;
        if (!enc.Write(piece.data(), got)) return false;
        state_.bytesDone += got;
    }
    plat::Wipe(piece);
    if (!enc.Finish()) return false;
    // The file keeps its times in either form.
    plat::FileTimes times;
    if (in->GetTimes(&times)) (void)out->SetTimes(times);
    return true;
}

bool SecurePass::OpenFile(const std::wstring& path, const std::wstring& temp,
                          std::wstring* reason) {
    plat::FileSystem& fs = plat::Fs();
    auto in = fs.Open(path, plat::Access::Read, plat::Disposition::OpenExisting);
    if (!in) return false;
    auto out = fs.Open(temp, plat::Access::ReadWrite, plat::Disposition::CreateAlways);
    if (!out) return false;
    FileSink sink(*out);
    secure::ContentDecryptor dec(keys_.content, sink);
    std::string piece(kReadPiece, '\0');
    bool ok = true;
    for (;;) {
        if (state_.cancelRequested) return false;
        uint32_t got = 0;
        if (!in->Read(piece.data(), kReadPiece, &got)) return false;
        if (got == 0) break;
        if (!dec.Write(piece.data(), got)) {
            ok = false;
            break;
        }
        state_.bytesDone += got;
    }
    if (ok) ok = dec.Finish();
    plat::Wipe(piece);
    if (!ok) {
        *reason = ReasonOf(dec.error());
        return false;
    }
    plat::FileTimes times;
    if (in->GetTimes(&times)) (void)out->SetTimes(times);
    return true;
}

void SecurePass::EncryptIn(const std::wstring& dir, const Context& context) {
    plat::FileSystem& fs = plat::Fs();
    std::vector<plat::DirEntry> entries;
    if (!fs.ListDir(dir, &entries)) {
        log_.Append(store::DataPartsRemoved(dir) + texts::kCannotListFolder);
        log_.Append(log_.TakeError());
        ++state_.strengthSkipped;
        return;
    }
    RemoveWorkingFiles(dir, entries);
    std::sort(entries.begin(), entries.end(),
              [](const plat::DirEntry& a, const plat::DirEntry& b) { return a.name < b.name; });
    for (const auto& e : entries) {
        if (Stopped()) return;
        if (IsWorkingFile(e.name)) continue;
        const std::wstring path = plat::JoinPath(dir, e.name);
        const secure::NameForm form = secure::FormOf(e.name);
        if (form == secure::NameForm::Sidecar) continue;
        std::wstring plain;
        if (form != secure::NameForm::Foreign && PlainNameOf(dir, e.name, context, &plain)) {
            // Encrypted already; a folder may still hold plain entries.
            if (e.IsDirectory() && !(e.attributes & plat::kAttrReparsePoint)) {
                Context child;
                if (secure::ChildContext(keys_, context, plain, &child)) EncryptIn(path, child);
            }
            continue;
        }
        if (form != secure::NameForm::Foreign && !e.IsDirectory()) {
            // Counted as encrypted by its shape; it turned out plain.
            ++state_.total;
        }
        if (e.attributes & plat::kAttrReparsePoint) {
            // A link would be followed by whoever opens the store: it stays
            // as it is, and the pass says so.
            Skip(path, texts::kSecureLinkLeft);
            continue;
        }
        secure::EncryptedName name;
        if (!secure::EncryptName(keys_, context, e.name, &name)) {
            if (!e.IsDirectory())
                Skip(path, texts::kSecureBadName);
            else
                log_.Append(store::DataPartsRemoved(path) + texts::kSecureBadName);
            continue;
        }
        const std::wstring target = plat::JoinPath(dir, name.name);
        if (e.IsDirectory()) {
            Context child;
            if (!secure::ChildContext(keys_, context, e.name, &child)) {
                log_.Append(store::DataPartsRemoved(path) + texts::kSecureLibraryFailed);
                state_.broken = true;
                stopped_ = true;
                return;
            }
            // A long name's sidecar must be on the medium before the
            // folder is known only by the name it explains.
            if (!name.sidecar.empty() &&
                (!WriteSidecar(dir, name) || !MakeDurable(dir, state_, log_))) {
                log_.Append(store::DataPartsRemoved(path) + texts::kEncryptFailedBecause);
                log_.Append(log_.TakeError());
                EncryptIn(path, child);
                continue;
            }
            if (fs.IsDirectory(target)) {
                // Both forms: what a run cut short left. The plain folder's
                // entries join the encrypted one.
                EncryptIn(path, child);
                std::vector<plat::DirEntry> inner;
                if (fs.ListNames(path, &inner))
                    for (const auto& i : inner)
                        if (!fs.Exists(plat::JoinPath(target, i.name)))
                            (void)fs.Move(plat::JoinPath(path, i.name),
                                          plat::JoinPath(target, i.name));
                (void)fs.RemoveDir(path);
                EncryptIn(target, child);
            } else if (fs.Move(path, target)) {
                EncryptIn(target, child);
            } else {
                // The folder keeps its name; what it holds is still encrypted.
                log_.Append(store::DataPartsRemoved(path) + texts::kEncryptFailedBecause);
                log_.Append(log_.TakeError());
                ++state_.strengthSkipped;
                EncryptIn(path, child);
            }
            continue;
        }
        state_.SetCurrentObject(path);
        state_.currentLength = e.size;
        state_.bytesDone = 0;
        if (fs.IsFile(target) && Authentic(target)) {
            // Both forms: a run cut short sealed it and renamed the sealed
            // copy into place (it was on the medium before the rename), but
            // the plain one did not go, or went only in part (a pulled stick
            // may keep a deleted file's entry without its content). The
            // sealed one is whole and authentic: the plain one is the
            // leftover.
            if (RemoveFile(path)) {
                ++state_.strengthDone;
                ++state_.handled;
            } else {
                Skip(path, texts::kSecureSourceKept);
            }
            continue;
        }
        if (!HasRoomFor(secure::SealedSize(e.size))) {
            if (stopped_) return;
            Skip(path, texts::kSecureNoRoom);
            continue;
        }
        const std::wstring temp = target + kSecureTempSuffix;
        if (!WriteSidecar(dir, name) || !SealFile(path, temp)) {
            const std::wstring why = log_.TakeError();
            (void)fs.DeleteFile(temp);
            if (state_.cancelRequested) return;
            log_.Append(store::DataPartsRemoved(path) + texts::kEncryptFailedBecause);
            log_.Append(why);
            ++state_.strengthSkipped;
            ++state_.handled;
            continue;
        }
        Queue(Finished{temp, target, path, L"", secure::SealedSize(e.size), e.attributes});
    }
}

void SecurePass::DecryptIn(const std::wstring& dir, const Context& context) {
    plat::FileSystem& fs = plat::Fs();
    std::vector<plat::DirEntry> entries;
    if (!fs.ListDir(dir, &entries)) {
        log_.Append(store::DataPartsRemoved(dir) + texts::kCannotListFolder);
        log_.Append(log_.TakeError());
        ++state_.strengthSkipped;
        return;
    }
    RemoveWorkingFiles(dir, entries);
    std::sort(entries.begin(), entries.end(),
              [](const plat::DirEntry& a, const plat::DirEntry& b) { return a.name < b.name; });
    for (const auto& e : entries) {
        if (Stopped()) return;
        if (IsWorkingFile(e.name)) continue;
        const std::wstring path = plat::JoinPath(dir, e.name);
        const secure::NameForm form = secure::FormOf(e.name);
        if (form == secure::NameForm::Sidecar) continue;
        if (e.attributes & plat::kAttrReparsePoint) continue;
        if (form == secure::NameForm::Foreign) {
            // Plain already: a decryption cut short, or an entry put into
            // the store by hand. A folder may still hold encrypted entries.
            if (e.IsDirectory()) {
                Context child;
                if (secure::ChildContext(keys_, context, e.name, &child)) DecryptIn(path, child);
            }
            continue;
        }
        std::wstring plain;
        if (!PlainNameOf(dir, e.name, context, &plain)) {
            // Changed, moved from another folder, or of another store.
            if (e.IsDirectory())
                log_.Append(store::DataPartsRemoved(path) + texts::kSecureNameDamaged);
            else
                Skip(path, texts::kSecureNameDamaged);
            continue;
        }
        const std::wstring sidecar = form == secure::NameForm::Long
                                         ? plat::JoinPath(dir, secure::SidecarName(e.name))
                                         : std::wstring();
        const std::wstring target = plat::JoinPath(dir, plain);
        if (e.IsDirectory()) {
            Context child;
            if (!secure::ChildContext(keys_, context, plain, &child)) {
                state_.broken = true;
                stopped_ = true;
                return;
            }
            if (!fs.Exists(target) && fs.Move(path, target)) {
                if (!sidecar.empty()) (void)fs.DeleteFile(sidecar);
                DecryptIn(target, child);
            } else {
                // The plain name is taken (or the rename failed): the
                // entries are decrypted where they are.
                DecryptIn(path, child);
                log_.Append(store::DataPartsRemoved(target) + texts::kSecureFolderKept);
                ++state_.strengthSkipped;
            }
            continue;
        }
        state_.SetCurrentObject(target);
        uint64_t plainSize = 0;
        if (!secure::PlainSize(e.size, &plainSize)) {
            Skip(target, texts::kSecureDamaged);
            continue;
        }
        state_.currentLength = e.size;
        state_.bytesDone = 0;
        if (!HasRoomFor(plainSize)) {
            if (stopped_) return;
            Skip(target, texts::kSecureNoRoom);
            continue;
        }
        const std::wstring temp = path + kSecureTempSuffix;
        std::wstring reason;
        if (!OpenFile(path, temp, &reason)) {
            const std::wstring why = log_.TakeError();
            (void)fs.DeleteFile(temp);
            if (state_.cancelRequested) return;
            if (!reason.empty() && fs.IsFile(target)) {
                // What a run cut short decrypted is in place; this is its
                // sealed source, whose removal a pulled stick kept only in
                // part. It opens no more: nothing readable goes with it.
                log_.Append(store::DataPartsRemoved(target) + texts::kSecureLeftoverRemoved);
                (void)RemoveFile(path);
                if (!sidecar.empty()) (void)fs.DeleteFile(sidecar);
                ++state_.strengthDone;
                ++state_.handled;
            } else if (!reason.empty()) {
                Skip(target, reason);
            } else {
                log_.Append(store::DataPartsRemoved(target) + texts::kDecryptFailedBecause);
                log_.Append(why);
                ++state_.strengthSkipped;
                ++state_.handled;
            }
            continue;
        }
        Queue(Finished{temp, target, path, sidecar, plainSize, e.attributes});
    }
}

// ---- the doors' work

namespace {

// Plain files left (failed, cancelled) or the medium unsure: the store stays
// marked so the next run asks for the password and finishes it.
bool PlainLeft(const PassState& st) {
    return st.strengthSkipped > 0 || st.cancelRequested || st.syncError != 0 || st.broken;
}

}  // namespace

bool EncryptIntoNewSecureStore(const PassContext& ctx) {
    PassState& st = ctx.state;
    PassLog log(ctx.host.LogPath());
    // The slow part first, before anything on the medium changes.
    secure::NewStore made;
    secure::StoreKeys keys;
    if (!secure::CreateStore(ctx.secret, secure::CalibrateIterations(), &made) ||
        !secure::DeriveStoreKeys(made.storeKey, &keys)) {
        ctx.ui.ShowMessage(texts::kSecureLibraryFailed, MessageIcon::Error);
        st.done = true;
        return false;
    }
    if (!CreateNewStore(ctx.folder, L"", L"", store::Strength::Secure, log, st,
                        secure::SerializeHeader(made.header))) {
        st.done = true;
        return false;
    }
    if (ctx.recoveryKey) *ctx.recoveryKey = std::move(made.recoveryKey);
    made.storeKey.Clear();
    const std::wstring data = store::CurrentForm(ctx.folder).dataDir;
    CJiaMiWeiZhuang hide(ctx.ui, st, ctx.host);
    HideJob job;
    job.root = ctx.folder;
    job.mode = PutMode::NewStore;
    job.strength = store::Strength::Secure;
    job.storeReady = true;
    job.exePath = ctx.programPath;
    (void)hide.RunInline(job);
    PassJournal journal(ctx.folder);
    journal.ReportTo(st, log);
    // Hidden, still plain: until the last file is encrypted the store says
    // so, and the next run with the password finishes it.
    journal.SetPass(JournalPass::PendingStrength, store::Strength::Secure);
    if (!journal.Write({})) {
        log.Append(journal.Path() + texts::kWriteFailedBecause);
        log.Append(log.TakeError());
        st.strengthSkipped += 1;
        st.done = true;
        return true;
    }
    SecurePass pass(ctx.ui, st, ctx.host, keys);
    pass.Encrypt(data);
    if (!PlainLeft(st)) (void)journal.Remove();
    (void)MakeDurable(ctx.folder, st, log);
    st.done = true;
    return true;
}

void EncryptSecureStore(const OpenedStore& store, const PassContext& ctx, bool resume) {
    PassState& st = ctx.state;
    PassLog log(ctx.host.LogPath());
    const store::Location& at = store.where;
    PassJournal journal(at.folder, at.dataDir, at.paramDir);
    journal.ReportTo(st, log);
    journal.SetPass(resume ? JournalPass::PendingStrength : JournalPass::ImageOpen,
                    store::Strength::Secure);
    if (!store.secureKeys || !journal.Write({})) {
        log.Append(journal.Path() + texts::kWriteFailedBecause);
        log.Append(log.TakeError());
        st.strengthSkipped += 1;
        st.done = true;
        return;
    }
    SecurePass pass(ctx.ui, st, ctx.host, *store.secureKeys);
    pass.Encrypt(at.dataDir);
    if (!PlainLeft(st)) (void)journal.Remove();
    st.done = true;
}

void DecryptSecureStoreFully(const OpenedStore& store, const PassContext& ctx) {
    PassState& st = ctx.state;
    PassLog log(ctx.host.LogPath());
    const store::Location& at = store.where;
    PassJournal journal(at.folder, at.dataDir, at.paramDir);
    journal.ReportTo(st, log);
    // Files of the store turn plain from here on: until it is gone, the
    // next run knows a decryption is under way.
    journal.SetPass(JournalPass::Decrypting, store::Strength::Secure);
    if (!store.secureKeys || !journal.Write({})) {
        log.Append(journal.Path() + texts::kWriteFailedBecause);
        log.Append(log.TakeError());
        st.strengthSkipped += 1;
        st.done = true;
        return;
    }
    SecurePass pass(ctx.ui, st, ctx.host, *store.secureKeys);
    pass.Decrypt(at.dataDir);
    if (PlainLeft(st)) {
        // What did not decrypt stays in the store, and with it the header
        // that opens it; what did waits there, plain, for the next run.
        st.done = true;
        return;
    }
    const int decrypted = st.strengthDone;
    RestorePass restore(ctx.ui, st, ctx.host);
    restore.SetFolder(at.folder, at.dataDir, at.paramDir);
    restore.Run();
    st.strengthDone = decrypted;
}

}  // namespace engine
