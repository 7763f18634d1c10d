#include "engine/detail/restore_pass.h"

#include <algorithm>

#include "engine/detail/hide_pass.h"
#include "engine/detail/naming.h"
#include "engine/detail/pass_journal.h"
#include "engine/pass_state.h"
#include "engine/pass_texts.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/layout.h"

namespace engine {

RestorePass::RestorePass(PassUi& ui, PassState& state, const Host& host)
    : ui_(ui), state_(state), host_(host), log_(host.LogPath()) {}

void RestorePass::SetFolder(const std::wstring& root, const std::wstring& dataFolder,
                            const std::wstring& paramFolder) {
    root_ = root;
    const store::Location at = store::Locate(root);
    data_ = dataFolder.empty() ? at.dataDir : plat::WithoutSep(dataFolder);
    param_ = paramFolder.empty() ? at.paramDir : plat::WithoutSep(paramFolder);
}

std::vector<std::wstring> RestorePass::Failures() const {
    std::lock_guard<std::mutex> lock(failLock_);
    return failures_;
}

void RestorePass::Run() {
    PassState& st = state_;
    try {
        st.moved = 0;
        st.moveFailed = 0;
        st.seen = 0;
        st.handled = 0;
        st.renamed = 0;
        // The within-file bar shows full for a pass that moves whole objects.
        st.bytesDone = 1;
        st.currentLength = 1;

        RemoveEmptyWorkingArea(data_);
        std::vector<plat::DirEntry> entries;
        if (!plat::Fs().ListNames(EnumerationPath(data_, host_.vistaOrLater), &entries)) {
            log_.Append(texts::kFile + data_ + texts::kDecryptFailedBecause);
            log_.Append(log_.TakeError());
            std::lock_guard<std::mutex> lock(failLock_);
            failures_.push_back(data_);
            ++st.moveFailed;
        }
        st.total = int(entries.size());
        size_t sinceSync = 0;
        auto moveBack = [&](const plat::DirEntry& e) {
            ++st.seen;
            const std::wstring src = plat::JoinPath(data_, e.name);
            st.SetCurrentObject(src);
            (void)MoveBack(src, plat::JoinPath(root_, e.name));
            if (++sinceSync == kMovesPerSync) {
                (void)MakeDurable(root_, state_, log_);
                sinceSync = 0;
            }
        };
        auto anyFailed = [&] {
            std::lock_guard<std::mutex> lock(failLock_);
            return !failures_.empty();
        };
        // The folder keeps its icon, tip and readme until everything else is
        // back: a restore stopped part way still shows a protected folder.
        // The user's own objects under those names come back last, once ours
        // are gone, so that they keep their names.
        std::vector<const plat::DirEntry*> last;
        for (const auto& e : entries) {
            if (st.cancelRequested) break;
            if (store::IsDecorationName(e.name))
                last.push_back(&e);
            else
                moveBack(e);
        }
        if (!anyFailed() && !st.cancelRequested) {
            RemoveDecorations();
            for (const plat::DirEntry* e : last) {
                if (st.cancelRequested) break;
                moveBack(*e);
            }
        }
        // Everything moved out is on the medium before the store goes: a
        // drive may keep the store's removal and lose the moves.
        // A sync that failed, now or before, leaves the store: the moves
        // may not be there.
        (void)MakeDurable(root_, state_, log_);
        if (!anyFailed() && !st.cancelRequested && st.syncError == 0) {
            (void)RemoveStore();
            (void)MakeDurable(root_, state_, log_);
        }
    } catch (...) {
        log_.Append(texts::kDecryptFailed);
        st.broken = true;
    }
    // Raised even after a cancel: the window waits for it.
    st.done = true;
}

bool RestorePass::MoveBack(const std::wstring& src, const std::wstring& dst, bool strengthPass) {
    PassState& st = state_;
    if (src.empty()) {
        ui_.ShowMessage(texts::kNothingToDecrypt, MessageIcon::Exclamation);
        return false;
    }
    NamingRule rule;
    rule.side = strengthPass ? NamingSide::StrengthDecrypt : NamingSide::Plain;
    rule.splitAtLastDot = true;
    bool sameObject = false;
    std::wstring target = ResolveCollision(src, dst, rule, &sameObject);
    if (sameObject) {
        // Both names stay, and so does the store: moving or removing
        // either would free clusters the other still names.
        {
            std::lock_guard<std::mutex> lock(failLock_);
            failures_.push_back(src);
        }
        ++st.moveFailed;
        if (!strengthPass) ++st.handled;
        log_.Append(SameObjectText(src, dst));
        return false;
    }
    if (target.empty()) target = dst;  // the move below fails and is logged
    if (target != dst &&
        !plat::EqualsNoCase(plat::LeafName(src), plat::LeafName(host_.programPath))) {
        log_.Append(texts::kObject + dst + texts::kRenamedTo + target);
        ++st.renamed;
        renamedFlag_ = true;
    }
    // In a strength pass the file was already counted as handled when its
    // decryption ended.
    if (plat::Fs().Move(src, target)) {
        ++st.moved;
        if (!strengthPass) ++st.handled;
        return true;
    }
    const std::wstring error = log_.TakeError();
    {
        std::lock_guard<std::mutex> lock(failLock_);
        failures_.push_back(src);
    }
    ++st.moveFailed;
    if (!strengthPass) ++st.handled;
    log_.Append(texts::kFile + src + texts::kDecryptFailedBecause);
    if (IsNetworkPath(src))
        log_.Append(error + texts::kNoServerRights +
                    (strengthPass ? L"" : L"，该情况下您可以选择映像解密"));
    else
        log_.Append(error);
    return false;
}

void RestorePass::RemoveDecorations() {
    (void)store::RemoveFolderDecorations(root_, param_);
}

namespace {
// Removes the empty folders of a tree, deepest first; folders holding a file
// stay (removing a folder never removes content).
void RemoveEmptyFolders(const std::wstring& dir, int depth) {
    std::vector<plat::DirEntry> entries;
    if (depth > 64 || !plat::Fs().ListNames(dir, &entries)) return;
    for (const auto& e : entries)
        if (e.IsDirectory()) RemoveEmptyFolders(plat::JoinPath(dir, e.name), depth + 1);
    (void)plat::Fs().RemoveDir(dir);
}
}  // namespace

std::wstring StoreRootOf(const std::wstring& paramFolder) {
    return plat::WithoutSep(plat::ParentWithSep(plat::WithoutSep(paramFolder)));
}

void RemoveEmptyWorkingArea(const std::wstring& dataFolder) {
    const std::wstring working = plat::JoinPath(dataFolder, store::kWorkingFolderName);
    if (plat::Fs().IsDirectory(working)) RemoveEmptyFolders(working, 0);
}

void RemoveFoldersUpward(const std::wstring& dir, const std::wstring& root) {
    plat::FileSystem& fs = plat::Fs();
    std::wstring d = plat::WithoutSep(dir);
    const std::wstring inside = plat::WithSep(root);
    if (!fs.RemoveDir(d)) return;
    for (int level = 0; level < 3; ++level) {
        d = plat::WithoutSep(plat::ParentWithSep(d));
        if (d.size() <= inside.size() || !plat::StartsWithNoCase(d, inside)) return;
        if (!fs.RemoveDir(d)) return;
    }
}

bool RestorePass::RemoveStore() {
    plat::FileSystem& fs = plat::Fs();
    // Records go only when the data folder is really empty: a store without
    // its records but with content could never be opened again.
    std::vector<plat::DirEntry> left;
    if (!fs.ListNames(data_, &left) || !left.empty()) return false;
    (void)store::RemoveStoreRootDecoration(StoreRootOf(param_));
    // Clear, not toggle: a folder that lost its SYSTEM mark must not regain it.
    const uint32_t attrs = fs.GetAttributes(plat::WithoutSep(root_));
    if (attrs != plat::kInvalidAttributes && (attrs & plat::kAttrSystem))
        (void)fs.SetAttributes(plat::WithoutSep(root_), attrs & ~plat::kAttrSystem);
    // The data folder goes first: from then on the folder no longer counts
    // as encrypted, and a run stopped here leaves only records, which the
    // next run removes. The other way round, a store with its data folder
    // but without records could not be opened any more.
    if (!fs.RemoveDir(data_)) return false;
    // Durable before the records go: a drive could otherwise keep the
    // records' removal and lose the data folder's, leaving a store that no
    // password opens.
    if (!MakeDurable(root_, state_, log_)) return false;
    RemoveStoreLeftovers(root_, param_);
    return !fs.Exists(data_);
}

void RemoveStoreLeftovers(const std::wstring& root, const std::wstring& paramFolder) {
    plat::FileSystem& fs = plat::Fs();
    store::DeleteStoreMetadata(paramFolder);
    (void)fs.DeleteFile(plat::JoinPath(paramFolder, kJournalName));
    (void)fs.DeleteFile(plat::JoinPath(paramFolder, kJournalName) + L".new");
    (void)fs.DeleteFile(plat::JoinPath(paramFolder, store::kPasswordRecord) + L".tmp");
    // Sealed records an earlier re-sealing moved aside ("imimff[1].ulxjm.zpwenc0").
    std::vector<plat::DirEntry> params;
    if (fs.ListDir(paramFolder, &params))
        for (const auto& e : params)
            if ((plat::StartsWithNoCase(e.name, L"imimff[") &&
                 plat::EndsWithNoCase(e.name, store::kSealedRecord + 6)) ||
                plat::StartsWithNoCase(e.name, std::wstring(kJournalName) + L".damaged"))
                (void)fs.DeleteFile(plat::JoinPath(paramFolder, e.name));
    RemoveFoldersUpward(paramFolder, root);
    // The store root's own decoration, when it is exactly ours, and then the
    // store root (whichever root name it has) if nothing else is in it.
    const std::wstring storeRoot = StoreRootOf(paramFolder);
    const std::wstring ini = plat::JoinPath(storeRoot, store::kDesktopIni);
    std::string bytes;
    // (A pulled drive may have left it empty or zeroed.)
    if (plat::ReadSmallFile(ini, 1u << 16, &bytes) &&
        (bytes == store::StoreDesktopIniBytes() ||
         std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; })))
        (void)store::RemoveStoreRootDecoration(storeRoot);
    (void)fs.RemoveDir(storeRoot);
}

}  // namespace engine
