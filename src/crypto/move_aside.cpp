/*
 * Renames a file or folder onto a name that may be taken: RenameMovingAside first moves whatever
 * holds the target to a free name built by NumberedName, then moves the source in, and moves the
 * occupant back if that last step fails.
 */
#include "crypto/move_aside.h"

#include "crypto/content_cipher.h"
#include "platform/fs.h"

namespace crypto {

std::wstring NumberedName(const std::wstring& name, int n, bool isFolder, bool splitAtLastDot) {
    const std::wstring tag = L"[" + std::to_wstring(n) + L"]";
    // With no split at the last dot a leading dot counts too: ".profile" with n = 2 gives dot = 0,
    // so the result is "[2].profile".
    const size_t dot = splitAtLastDot ? name.rfind(L'.') : name.find(L'.');
    if (isFolder || dot == std::wstring::npos) return name + tag;
    return name.substr(0, dot) + tag + name.substr(dot);
}

bool RenameMovingAside(const std::wstring& from, const std::wstring& to,
                       std::wstring* movedAsideTo) {
    if (movedAsideTo) movedAsideTo->clear();
    if (from == to) return true;
    plat::FileSystem& fs = plat::Fs();
    std::wstring aside;
    uint32_t attrs = fs.GetAttributes(to);
    if (attrs != plat::kInvalidAttributes) {
        const std::wstring folder = plat::ParentWithSep(to);
        const std::wstring leaf = plat::LeafName(to);
        const bool isFolder = (attrs & plat::kAttrDirectory) != 0;
        // The search stops at 99999; if nothing is free, `aside` stays empty and the function
        // returns false before touching either name.
        for (int n = 1; n < 100000; ++n) {
            std::wstring candidate = folder + NumberedName(leaf, n, isFolder);
            if (!fs.Exists(candidate) && !fs.Exists(candidate + kEncryptedSuffix)) {
                aside = candidate;
                break;
            }
        }
        if (aside.empty() || !fs.Move(to, aside)) return false;
    }
    if (!fs.Move(from, to)) {
        // Putting the occupant back is attempted once and its result ignored; false is returned
        // either way.
        if (!aside.empty()) (void)fs.Move(aside, to);
        return false;
    }
    if (movedAsideTo) *movedAsideTo = aside;
    return true;
}

}  // namespace crypto
