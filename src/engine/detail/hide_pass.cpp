#include "engine/detail/hide_pass.h"

#include <algorithm>

#include "engine/detail/naming.h"
#include "engine/detail/pass_journal.h"
#include "engine/pass_state.h"
#include "engine/pass_texts.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/layout.h"

namespace engine {

namespace {

const std::wstring& WorkingPart() {
    static const std::wstring part = std::wstring(store::kWorkingFolderName) + plat::kSep +
                                     store::kNotDeleteFolderName + plat::kSep;
    return part;
}

}  // namespace

bool IsSkippedTopLevelEntry(const std::wstring& fullPath, const std::wstring& name,
                            const std::wstring& programPath) {
    const std::wstring folder = plat::ParentWithSep(fullPath);
    // Our decorations from an interrupted run of this encryption stay out.
    return store::IsNeverMoved(folder, name, programPath) || store::IsOurDecoration(folder, name);
}

KeptOut KeptOutOfStore(const std::wstring& path, const std::wstring& modulePath) {
    // Moving a store into another would put one password behind another,
    // and a second strength pass over content already encrypted.
    if (store::IsEncryptedFolder(path)) return KeptOut::OwnStore;
    if (!modulePath.empty() && plat::StartsWithNoCase(modulePath, plat::WithSep(path)))
        return KeptOut::RunningProgram;
    return KeptOut::No;
}

std::wstring KeptOutReason(const std::wstring& path, KeptOut why) {
    switch (why) {
        case KeptOut::OwnStore:
            return path + texts::kKeptOwnStore;
        case KeptOut::RunningProgram:
            return path + texts::kKeptRunningProgram;
        case KeptOut::No:
            break;
    }
    return {};
}

CJiaMiWeiZhuang::CJiaMiWeiZhuang(PassUi& ui, PassState& state, const Host& host)
    : ui_(ui), state_(state), host_(host), log_(host.LogPath()) {}

std::vector<std::wstring> CJiaMiWeiZhuang::Failures() const {
    std::lock_guard<std::mutex> lock(failLock_);
    return failures_;
}

std::wstring CJiaMiWeiZhuang::DataFolder() const {
    return dataFolder_.empty() ? FindDataFolder() : dataFolder_;
}

std::wstring CJiaMiWeiZhuang::FindDataFolder() const {
    switch (job_.mode) {
        case PutMode::FromWorkingArea:
            return plat::WithoutSep(ReplaceNoCase(plat::WithSep(job_.root), WorkingPart(), L""));
        case PutMode::AddToStore: {
            std::wstring d = store::Locate(job_.storeFolder).dataDir;
            return job_.subPath.empty() ? d : plat::WithoutSep(plat::JoinPath(d, job_.subPath));
        }
        default:
            return store::Locate(job_.root).dataDir;
    }
}

std::wstring CJiaMiWeiZhuang::DestinationOf(const std::wstring& src) const {
    if (job_.mode == PutMode::FromWorkingArea) return ReplaceNoCase(src, WorkingPart(), L"");
    // Modes 0 and 2: the object's path below root, placed below the data folder.
    std::wstring rel = src.substr(std::min(src.size(), plat::WithSep(job_.root).size()));
    return plat::JoinPath(DataFolder(), rel);
}

std::vector<std::wstring> CJiaMiWeiZhuang::Destinations() const {
    std::lock_guard<std::mutex> lock(failLock_);
    return destinations_;
}

bool CJiaMiWeiZhuang::CreateBaseFolders() {
    if (job_.mode == PutMode::NewStore) {
        // A new store: records first, durable, and only then the data
        // folder that makes the folder count as encrypted.
        // A store that exists already keeps its records.
        if (job_.storeReady || store::IsEncryptedFolder(job_.root)) return true;
        return CreateNewStore(job_.root, job_.password.Text(), job_.mail, job_.strength, log_,
                              state_);
    }
    // Files put into a store go into the one the folder has, under whichever
    // root name; folders are only made for a store this program writes.
    if (store::Locate(job_.storeFolder).found || store::CreateStoreFolders(job_.storeFolder))
        return true;
    log_.Append(texts::kMakeStoreFailed);
    return false;
}

bool CJiaMiWeiZhuang::RunInline(const HideJob& job) {
    job_ = job;
    dataFolder_.clear();
    {
        std::lock_guard<std::mutex> lock(failLock_);
        failures_.clear();
        destinations_.clear();
    }
    if (job_.mode == PutMode::NewStore && !CreateBaseFolders()) return false;
    Body(true);
    return true;
}

bool CJiaMiWeiZhuang::Run(const HideJob& job) {
    job_ = job;
    dataFolder_.clear();
    {
        std::lock_guard<std::mutex> lock(failLock_);
        failures_.clear();
        destinations_.clear();
    }
    state_.done = false;
    if (job_.mode != PutMode::FromWorkingArea && !CreateBaseFolders()) {
        state_.done = true;
        return false;
    }
    Body(false);
    return true;
}

void CJiaMiWeiZhuang::Body(bool inlineRun) {
    PassState& st = state_;
    // Found once: every object goes to the same place.
    dataFolder_ = FindDataFolder();
    try {
        st.seen = 0;
        st.moved = 0;
        st.moveFailed = 0;
        st.handled = 0;
        st.keptOut = 0;
        longPathFlag_ = 1;
        longPathShown_ = false;

        std::vector<std::wstring> sources;
        // Only a folder can hold a store or the running program: what the
        // listing shows as a file is not looked into.
        std::vector<bool> mayHold;
        if (job_.items.empty()) {
            std::vector<plat::DirEntry> entries;
            if (plat::Fs().ListNames(EnumerationPath(job_.root, host_.vistaOrLater), &entries)) {
                for (const auto& e : entries) {
                    const std::wstring path = plat::JoinPath(job_.root, e.name);
                    if (IsSkippedTopLevelEntry(path, e.name, host_.programPath)) continue;
                    sources.push_back(path);
                    mayHold.push_back(e.IsDirectory());
                }
            } else {
                // A folder that cannot be listed is not protected: say so.
                log_.Append(job_.root + texts::kEncryptFailedBecause);
                log_.Append(log_.TakeError());
                Fail(job_.root);
            }
        } else {
            for (const auto& item : job_.items) sources.push_back(plat::JoinPath(job_.root, item));
            mayHold.assign(sources.size(), true);
        }
        // Into a store (not back from the working area, whose content is
        // the store's own): what must stay where it is stays, and says why.
        if (job_.mode != PutMode::FromWorkingArea) {
            std::vector<std::wstring> moving;
            for (size_t k = 0; k < sources.size(); ++k) {
                std::wstring& src = sources[k];
                const KeptOut why =
                    mayHold[k] ? KeptOutOfStore(src, host_.programPath) : KeptOut::No;
                if (why == KeptOut::No) {
                    moving.push_back(std::move(src));
                } else {
                    ++st.keptOut;
                    log_.Append(KeptOutReason(src, why));
                }
            }
            sources.swap(moving);
        }
        st.total = int(sources.size());

        // Moves are made durable a batch at a time, not one by one.
        size_t sinceSync = 0;
        for (const auto& src : sources) {
            MoveOne(src);
            if (++sinceSync == kMovesPerSync) {
                (void)MakeDurable(job_.root, state_, log_);
                sinceSync = 0;
            }
        }

        if (job_.mode == PutMode::NewStore) {
            const std::wstring exe = job_.exePath.empty() ? host_.programPath : job_.exePath;
            uint32_t marksError = 0;
            (void)store::FinishEncryption(job_.root, exe, host_.Decorations(), &marksError);
            if (marksError != 0) {
                st.marksError = marksError;
                log_.Append(job_.root + texts::kCannotHideStore);
                log_.Append(ErrorCodeText(marksError));
            }
            // A normal store this pass made is complete now. A strength
            // pass keeps its journal until the contents are encrypted too,
            // and recovery, which finishes someone else's store, decides.
            if (!inlineRun && !job_.storeReady) {
                PassJournal journal(job_.root);
                journal.ReportTo(state_, log_);
                (void)journal.Remove();
            }
        }
        // "Done" means on the medium: the moves, the program copy and the
        // decorations (an inline run leaves that to its strength pass).
        if (!inlineRun) (void)MakeDurable(job_.root, state_, log_);
    } catch (...) {
        // Out of memory: what was moved is in the store, the rest stayed;
        // the window must still learn that the pass ended.
        log_.Append(texts::kEncryptFailed);
        state_.broken = true;
    }
    if (!inlineRun) st.done = true;
}

void CJiaMiWeiZhuang::MoveOne(const std::wstring& src) {
    PassState& st = state_;
    ++st.seen;
    st.SetCurrentObject(src);
    std::wstring dst = DestinationOf(src);
    NamingRule rule;
    rule.side =
        store::EncryptsContent(job_.strength) ? NamingSide::StrengthEncrypt : NamingSide::Plain;
    if (job_.mode != PutMode::NewStore) (void)MakeDirs(plat::ParentWithSep(dst));
    // A plain name is tried as it is: the move refuses a taken one (and
    // changes nothing then), and only then is a free name looked for. The
    // strength side looks first: the name with the suffix must be free too.
    const bool plain = rule.side == NamingSide::Plain;
    if (!plain) {
        bool sameObject = false;
        const std::wstring resolved = ResolveCollision(src, dst, rule, &sameObject);
        if (sameObject) return SameObject(src, dst);
        if (!resolved.empty()) dst = resolved;
    }
    std::wstring movedTo;
    if (MoveObject(src, dst, plain ? &rule : nullptr, &movedTo)) {
        std::lock_guard<std::mutex> lock(failLock_);
        destinations_.push_back(movedTo);
    }
}

void CJiaMiWeiZhuang::Fail(const std::wstring& src) {
    {
        std::lock_guard<std::mutex> lock(failLock_);
        failures_.push_back(src);
    }
    ++state_.moveFailed;
    ++state_.handled;
}

void CJiaMiWeiZhuang::SameObject(const std::wstring& src, const std::wstring& dst) {
    log_.Append(SameObjectText(src, dst));
    Fail(src);
}

bool CJiaMiWeiZhuang::MoveObject(const std::wstring& src, const std::wstring& dst,
                                 const NamingRule* freeName, std::wstring* movedTo) {
    PassState& st = state_;
    if (IsTooLong(src)) {
        // One box per pass is enough: a long root makes every path long.
        if (longPathFlag_ && !longPathShown_) {
            longPathShown_ = true;
            ui_.ShowMessage(texts::kFolderTooLong, MessageIcon::Error);
        }
        log_.Append(src + texts::kPathTooLong);
        Fail(src);
        return false;
    }
    longPathFlag_ = 0;
    if (IsTooLong(dst)) {
        log_.Append(src + texts::kPathTooLongInStore);
        Fail(src);
        return false;
    }
    plat::FileSystem& fs = plat::Fs();
    // The move itself refuses a taken name (and changes nothing then): no
    // separate look first, which would cost a call per object.
    if (fs.Move(src, dst)) {
        ++st.moved;
        ++st.handled;
        if (movedTo) *movedTo = dst;
        return true;
    }
    const uint32_t code = plat::LastError();
    if (freeName && fs.Exists(dst)) {
        // The name is taken and nothing changed: on under a free name, with
        // every check again.
        bool sameObject = false;
        const std::wstring resolved = ResolveCollision(src, dst, *freeName, &sameObject);
        if (sameObject) {
            SameObject(src, dst);
            return false;
        }
        if (!resolved.empty() && resolved != dst)
            return MoveObject(src, resolved, nullptr, movedTo);
    }
    if (code == plat::kErrAlreadyExists || code == plat::kErrFileExists) {
        Fail(src);
        log_.Append(texts::kFile + src + texts::kFileExists);
        return false;
    }
    const std::wstring error = ErrorCodeText(code);
    if (code == plat::kErrNotSameDevice && fs.IsDirectory(src)) {
        MoveFolderRecursive(src, dst);
        return !fs.Exists(src);
    }
    const std::wstring root = plat::DriveRootOf(src);
    std::wstring below = plat::StartsWithNoCase(src, root) ? src.substr(root.size()) : src;
    if (store::IsReservedName(below)) return false;
    log_.Append(src + texts::kEncryptFailedBecause);
    log_.Append(IsNetworkPath(src) ? error + texts::kNoServerRights : error);
    Fail(src);
    return false;
}

void CJiaMiWeiZhuang::MoveFolderRecursive(const std::wstring& src, const std::wstring& dst) {
    plat::FileSystem& fs = plat::Fs();
    if (!fs.CreateDir(dst) && !fs.IsDirectory(dst)) {
        log_.Append(src + texts::kEncryptFailedBecause);
        log_.Append(log_.TakeError());
        Fail(src);
        return;
    }
    std::vector<plat::DirEntry> entries;
    if (!fs.ListDir(EnumerationPath(src, host_.vistaOrLater), &entries)) {
        log_.Append(src + texts::kEncryptFailedBecause);
        log_.Append(log_.TakeError());
        Fail(src);
        return;
    }
    for (const auto& e : entries) {
        const std::wstring from = plat::JoinPath(src, e.name);
        const std::wstring to = plat::JoinPath(dst, e.name);
        if (e.IsDirectory())
            MoveFolderRecursive(from, to);
        else
            (void)MoveObject(from, to);
    }
    // Fails harmlessly when something could not be moved out.
    (void)fs.RemoveDir(src);
}

}  // namespace engine
