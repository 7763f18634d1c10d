/*
 * Guards recovery against folders it was not meant to touch: it finds store folders that are not
 * real inner folders, builds the user texts for an unsafe or storeless folder, decides whether a
 * store left without its data folder holds only our own files, and keeps a per-thread budget on
 * the path work one journal may ask for. The checks go by what the file system reports (reparse
 * points, the inner-folder check, sizes and content), not by names alone. StartJournalBudget must
 * run before a journal's paths are charged; once the budget is exceeded it stays exceeded until
 * the next start.
 */
#include "engine/detail/recovery_guard.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/fs.h"
#include "platform/text.h"
#include "store/layout.h"

namespace engine {

// Returns the first store root, data folder or parameter folder that exists but is not a real
// inner folder, or empty when every one that exists is; a root that is missing is skipped without
// looking at its subfolders.
std::wstring UnsafeStoreFolder(const std::wstring& folder) {
    const std::wstring top = plat::WithoutSep(folder);
    for (const store::RootName& rootName : store::RootNames()) {
        const std::wstring root = plat::JoinPath(top, rootName.name);
        const plat::InnerFolder r = plat::CheckInnerFolder(top, root);
        if (r == plat::InnerFolder::Missing) continue;
        // A file under the store root's name is the user's: no store there.
        if (r == plat::InnerFolder::Other) {
            // A plain file that is not a reparse point is skipped; a reparse point under the
            // root's name is returned even when it looks like a file.
            if (plat::Fs().IsFile(root) &&
                !(plat::Fs().GetAttributes(root) & plat::kAttrReparsePoint))
                continue;
            return root;
        }
        for (const wchar_t* sub : {store::kDataFolderName, store::kParamFolderName}) {
            const std::wstring path = plat::JoinPath(root, sub);
            if (plat::CheckInnerFolder(root, path) == plat::InnerFolder::Other) return path;
        }
    }
    return {};
}

std::wstring UnsafeStoreText(const std::wstring& folder, const std::wstring& offending) {
    std::wstring rel = offending;
    const std::wstring base = plat::WithSep(folder);
    // The folder prefix is stripped case-insensitively so the message names the item relative to
    // the folder; a path outside it is shown whole.
    if (plat::StartsWithNoCase(rel, base)) rel = rel.substr(base.size());
    return L"文件夹“" + plat::WithoutSep(folder) + L"”中的“" + rel +
           L"”不是该文件夹里真正的文件夹（它是链接、挂载点、文件，或在别的磁盘上），"
           L"可能是别人做过手脚。为安全起见，没有对该文件夹做任何处理。";
}

std::wstring NoStoreText(const std::wstring& folder) {
    return texts::kFolder + (L"“" + plat::WithoutSep(folder) + L"”") + texts::kHoldsNoStore +
           plat::kSep + texts::kGiveEncryptedFolder;
}

namespace {

// 64 MiB: a journal slot larger than this in the parameter folder counts as not ours.
constexpr uint64_t kMaxJournalBytes = 64ull << 20;

bool IsRecordName(const std::wstring& name) {
    static const wchar_t* const kNames[] = {
        store::kOldResetRecord,       store::kOldPasswordRecord, store::kOldLegacySealedRecord,
        store::kOldMailRecord,        store::kOldKindRecord,     store::kOldRenameFailList,
        store::kResetRecord,          store::kPasswordRecord,    store::kLegacySealedRecord,
        store::kMailRecord,           store::kKindRecord,        store::kRenameFailList,
        store::kSecondPasswordRecord, store::kSealedRecord,      store::kDecorationRecord,
        store::kStoreIdRecord,        store::kSecureHeaderRecord};
    for (const wchar_t* n : kNames)
        if (plat::EqualsNoCase(name, n)) return true;
    // Re-sealing moves an older sealed record aside as "imimff[N].ulxjm.zpwenc0".
    return plat::EqualsNoCase(name, std::wstring(store::kPasswordRecord) + L".tmp") ||
           (plat::StartsWithNoCase(name, L"imimff[") &&
            plat::EndsWithNoCase(name, std::wstring(L"].ulxjm.zpwenc0")));
}

bool IsJournalName(const std::wstring& name) {
    // Both slots, and journals set aside as not ours to apply.
    return plat::EqualsNoCase(name, kJournalName) ||
           plat::EqualsNoCase(name, std::wstring(kJournalName) + L".new") ||
           plat::StartsWithNoCase(name, std::wstring(kJournalName) + L".damaged");
}

// A kind line of ours, the start of one, or one a pulled drive zeroed.
bool IsOurKindLine(const std::string& bytes) {
    // All-zero bytes, and so an empty line too, count as ours.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; })) return true;
    for (const char* kind : {"fftype=0", "fftype=1", "fftype=2", "fftype=secure", "type=0",
                             "type=1", "type=2", "type=secure"}) {
        const std::string k = kind;
        // The bytes must be a case-insensitive prefix of a kind: "FFTy" matches "fftype=0", while
        // "fftype=01" is longer than every kind and fails. Only the read bytes are lowered, so the
        // kinds are compared as written in lower case.
        if (bytes.size() > k.size()) continue;
        bool same = true;
        for (size_t i = 0; i < bytes.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(bytes[i])) == k[i];
        if (same) return true;
    }
    return false;
}

// Empty: ours; otherwise the name of the first thing that is not.
std::wstring NotOurs(const store::Location& at) {
    plat::FileSystem& fs = plat::Fs();
    const std::wstring& root = at.root;
    const std::wstring& param = at.paramDir;
    std::vector<plat::DirEntry> entries;
    // A root that cannot be listed is reported by its own path, so an unreadable folder is never
    // treated as ours.
    if (!fs.ListDir(root, &entries)) return root;
    for (const auto& e : entries) {
        const std::wstring path = plat::JoinPath(root, e.name);
        // A reparse point is foreign whatever its name, even under the parameter folder's name.
        if (e.attributes & plat::kAttrReparsePoint) return path;
        if (plat::EqualsNoCase(e.name, store::kParamFolderName) && e.IsDirectory()) continue;
        std::string bytes;
        if (plat::EqualsNoCase(e.name, store::kDesktopIni) && !e.IsDirectory() &&
            plat::ReadSmallFile(path, 4096, &bytes) &&
            (bytes == store::StoreDesktopIniBytes() ||
             // left empty or zeroed by a pulled drive
             std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; })))
            continue;
        return path;
    }
    entries.clear();
    // A root holding only the parameter folder's name and our desktop.ini, with no parameter
    // folder present, counts as ours.
    if (!fs.IsDirectory(param)) return {};
    if (!fs.ListDir(param, &entries)) return param;
    for (const auto& e : entries) {
        const std::wstring path = plat::JoinPath(param, e.name);
        if (e.IsDirectory() || (e.attributes & plat::kAttrReparsePoint)) return path;
        const bool journal = IsJournalName(e.name);
        if (!journal && !IsRecordName(e.name)) return path;
        // Journals and records have separate caps; a name that fits a record but is too large is
        // foreign.
        if (e.size > (journal ? kMaxJournalBytes : store::kMaxRecordSize)) return path;
        if (plat::EqualsNoCase(e.name, store::kKindRecord) ||
            plat::EqualsNoCase(e.name, store::kOldKindRecord)) {
            std::string line;
            if (!plat::ReadSmallFile(path, store::kMaxRecordSize, &line) || !IsOurKindLine(line))
                return path;
        }
    }
    return {};
}

}  // namespace

namespace {
// Per-thread counters, so recoveries on different threads each keep their own budget.
thread_local uint64_t t_lookups = 0;
thread_local bool t_exceeded = false;
}  // namespace

void StartJournalBudget() {
    t_lookups = 0;
    t_exceeded = false;
}

bool JournalPathWithinBounds(const std::wstring& rel) {
    if (rel.size() > kMaxPathUnits) return false;
    uint64_t parts = 1;
    for (wchar_t ch : rel)
        if (ch == L'\\' || ch == L'/') ++parts;
    if (parts > kMaxPathParts) return false;
    // Each leading folder is looked up by its whole path.
    t_lookups += parts * (parts + 1) / 2;
    if (t_lookups > kMaxPathLookups) t_exceeded = true;
    // Once exceeded, even short paths fail until StartJournalBudget resets the count.
    return !t_exceeded;
}

bool JournalBudgetExceeded() {
    return t_exceeded;
}

// True only when NotOurs finds nothing foreign. Foreign content with no parameter folder is the
// user's and leaves the report untouched; with one, the store is marked damaged and the first
// foreign path is logged.
bool CheckLeftoversAreOurs(const store::Location& at, RecoveryReport* report, PassLog& log) {
    const std::wstring foreign = NotOurs(at);
    if (foreign.empty()) return true;
    // A folder of the user's under the store root's name, without records:
    // nothing of ours to remove, nothing to report.
    if (!plat::Fs().IsDirectory(at.paramDir)) return false;
    report->damaged = true;
    log.Append(foreign +
               L",不是岚栩只读加密留下的。该文件夹中的存储没有数据文件夹，"
               L"其余内容不能确定是岚栩只读加密的，都没有改动。");
    return false;
}

}  // namespace engine
