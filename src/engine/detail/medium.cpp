/*
 * Checks, before a pass writes anything, whether the target volume can take it, and formats sizes
 * for the messages that say why not. EncryptionNeed adds the largest file below a folder to
 * kPassReserveBytes when whole files are rewritten. MediumRefusal climbs to the nearest existing
 * folder, queries its volume and builds the refusal text from SizeText and Reason, or returns
 * empty text when nothing stands in the way.
 */
#include "engine/detail/medium.h"

#include <cstdio>
#include <vector>

#include "engine/pass_log.h"
#include "engine/pass_texts.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace engine {

// Without whole-file rewrites the need is kPassReserveBytes alone, and the folder is not walked at
// all.
uint64_t EncryptionNeed(const std::wstring& folder, bool rewritesWholeFiles) {
    return kPassReserveBytes + (rewritesWholeFiles ? LargestFileBelow(folder) : 0);
}

std::wstring SizeText(uint64_t bytes) {
    const wchar_t* units[] = {L"KB", L"MB", L"GB", L"TB"};
    // Counting starts at KB and divides by 1024 per step up to TB; e.g. 3565158 bytes gives 3481.6
    // KB, then 3.4 MB.
    double v = double(bytes) / 1024.0;
    int u = 0;
    while (v >= 1024.0 && u < 3) {
        v /= 1024.0;
        ++u;
    }
    wchar_t buf[32];
    // One decimal only below 10 from MB upwards: 3.4 MB prints "3.4MB", 500 bytes prints "0KB", 15
    // MB prints "15MB".
    std::swprintf(buf, 32, v < 10.0 && u > 0 ? L"%.1f%ls" : L"%.0f%ls", v, units[u]);
    return buf;
}

namespace {
// The platform's reason without its full stop, to sit inside brackets.
std::wstring Reason(uint32_t code) {
    std::wstring text = ErrorCodeText(code);
    while (!text.empty() && (text.back() == L'。' || text.back() == L'.')) text.pop_back();
    return text;
}
}  // namespace

std::wstring MediumRefusal(const std::wstring& folder, uint64_t needBytes) {
    // A destination not made yet is on the volume of its nearest folder.
    std::wstring at = plat::WithoutSep(folder);
    // Climbs at most 64 levels and stops at a root that is its own parent.
    for (int up = 0; up < 64 && !at.empty() && !plat::Fs().Exists(at); ++up) {
        const std::wstring parent = plat::WithoutSep(plat::ParentWithSep(at));
        if (parent == at) break;
        at = parent;
    }
    plat::FileSystem::VolumeState vs;
    // With no existing folder or a failed volume query the text is empty, so the pass is not
    // refused.
    if (at.empty() || !plat::Fs().QueryVolume(at, &vs)) return std::wstring();
    const std::wstring where = texts::kMediumOpen + plat::WithoutSep(folder) + texts::kMediumOf;
    // Read-only is checked before free space, so a write-protected medium gets only that message.
    if (vs.readOnly)
        return where + texts::kMediumReadOnly + Reason(plat::kErrWriteProtect) +
               texts::kMediumReadOnlyEnd;
    if (vs.freeBytes < needBytes)
        return where + texts::kMediumFull + Reason(plat::kErrDiskFull) + texts::kMediumFree +
               SizeText(vs.freeBytes) + texts::kMediumNeed + SizeText(needBytes) +
               texts::kMediumFullEnd;
    return std::wstring();
}

uint64_t LargestFileBelow(const std::wstring& folder) {
    const uint32_t attrs = plat::Fs().GetAttributes(folder);
    // Missing paths and reparse points count as 0, so links are never followed.
    if (attrs == plat::kInvalidAttributes || (attrs & plat::kAttrReparsePoint)) return 0;
    if (!(attrs & plat::kAttrDirectory)) {  // one file: its own size
        auto f = plat::Fs().Open(folder, plat::Access::Read, plat::Disposition::OpenExisting);
        uint64_t size = 0;
        return f && f->Size(&size) ? size : 0;
    }
    uint64_t largest = 0;
    // Depth-first with an explicit stack; folders that cannot be listed are skipped silently.
    std::vector<std::wstring> todo{folder};
    while (!todo.empty()) {
        const std::wstring dir = todo.back();
        todo.pop_back();
        std::vector<plat::DirEntry> entries;
        if (!plat::Fs().ListDir(dir, &entries)) continue;
        for (const auto& e : entries) {
            if (e.attributes & plat::kAttrReparsePoint) continue;
            if (e.IsDirectory())
                todo.push_back(plat::JoinPath(dir, e.name));
            else if (e.size > largest)
                largest = e.size;
        }
    }
    return largest;
}

}  // namespace engine
