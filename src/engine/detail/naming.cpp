/*
 * Chooses destination names for moves into and out of a store so that nothing is overwritten, and
 * keeps small path helpers the passes share. ResolveCollision takes the destination when it is
 * free, treats one object under two names as a stop, and otherwise counts numbered variants until
 * one is free in both folders. ReplaceNoCase does the work behind EnumerationPath, and MakeDirs
 * creates a folder chain parent first.
 */
#include "engine/detail/naming.h"

#include "crypto/content_cipher.h"
#include "crypto/move_aside.h"
#include "engine/engine.h"
#include "engine/pass_texts.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/layout.h"

namespace engine {

std::wstring ResolveCollision(const std::wstring& src, const std::wstring& dst,
                              const NamingRule& rule, bool* sameObject) {
    plat::FileSystem& fs = plat::Fs();
    // Destinations of four characters or fewer get no suffix, so every suffix check below is
    // skipped for them.
    const std::wstring suffix = dst.size() > 4 ? kEncryptedSuffix : L"";
    const bool strength = rule.side != NamingSide::Plain;
    bool collision = fs.Exists(dst);
    // Only a caller that passes `sameObject` gets this check; without it, a twin name is treated
    // as an ordinary collision and gets a numbered name.
    if (sameObject) *sameObject = collision && plat::MayShareStorage(src, dst);
    if (sameObject && *sameObject) return L"";
    // In a strength encryption, a free `dst` still collides when its suffixed form exists, because
    // the file gains the suffix later.
    if (!collision && rule.side == NamingSide::StrengthEncrypt && !suffix.empty())
        collision = fs.Exists(dst + suffix);
    if (!collision) return dst;

    const std::wstring srcFolder = plat::ParentWithSep(src);
    const std::wstring dstFolder = plat::ParentWithSep(dst);
    const std::wstring name = plat::LeafName(dst);
    const bool isFolder = fs.IsDirectory(dst);
    // A bound keeps a file system that reports everything as existing from
    // spinning forever; nobody has a million numbered copies of one name.
    for (int n = 1; n < 1000000; ++n) {
        const std::wstring cand = crypto::NumberedName(name, n, isFolder, rule.splitAtLastDot);
        // A candidate must be free in both the source's folder and the destination's folder; e.g.
        // with "a[1]" in the source folder, n moves on to 2.
        if (fs.Exists(srcFolder + cand) || fs.Exists(dstFolder + cand)) continue;
        // In strength passes the file may carry the suffix later (or already
        // does in the store): the suffixed form must be free as well.
        if (strength && !suffix.empty() && fs.Exists(dstFolder + cand + suffix)) continue;
        return dstFolder + cand;
    }
    // When every candidate is taken, the result is empty, which is the same signal as "no free
    // name".
    return L"";
}

std::wstring SameObjectText(const std::wstring& src, const std::wstring& dst) {
    return texts::kObject + src + texts::kAnd + dst + texts::kSameObjectMove +
           crypto::kRepairDiskHint + texts::kSameObjectMoveEnd;
}

std::wstring ReplaceNoCase(std::wstring text, const std::wstring& from, const std::wstring& to) {
    // An empty `from` would match everywhere and never advance, so the text is returned unchanged.
    if (from.empty()) return text;
    size_t pos = 0;
    for (;;) {
        size_t hit = plat::FindNoCase(text.substr(pos), from);
        if (hit == std::wstring::npos) break;
        text.replace(pos + hit, from.size(), to);
        // The position moves past the inserted text, so a `to` that contains `from` is not
        // replaced again.
        pos += hit + to.size();
    }
    return text;
}

bool IsNetworkPath(const std::wstring& path) {
    // Both leading characters must be the same separator; a mixed start such as backslash then
    // slash does not count.
    return path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && path[1] == path[0];
}

std::wstring EnumerationPath(const std::wstring& dir, bool vistaOrLater) {
    if (!vistaOrLater) return dir;
    const std::wstring sep(1, plat::kSep);
    // The pattern carries a separator on each side, so only a whole path component that is
    // followed by a separator is replaced.
    return ReplaceNoCase(dir, sep + L"ulxjm,NotDelete." + sep, sep + store::kStoreRoot + sep);
}

}  // namespace engine

namespace engine {
bool MakeDirs(const std::wstring& dir) {
    const std::wstring d = plat::WithoutSep(dir);
    // An empty path or an existing folder counts as done, which also ends the recursion.
    if (d.empty() || plat::Fs().IsDirectory(d)) return true;
    const std::wstring parent = plat::WithoutSep(plat::ParentWithSep(d));
    if (!parent.empty() && parent != d && !MakeDirs(parent)) return false;
    // Creation can fail because the folder appeared meanwhile; an existing folder still counts as
    // success.
    return plat::Fs().CreateDir(d) || plat::Fs().IsDirectory(d);
}
}  // namespace engine
