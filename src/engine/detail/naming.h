// Collision-free names for objects moved into or out of a store, and the
// path rules every pass shares.
#pragma once

#include <string>

namespace engine {

// The suffix content-encrypted files carry.
inline constexpr const wchar_t* kEncryptedSuffix = L".zpwenc0";

// Which pass asks: a plain move, a strength encryption (files will get the
// suffix later) or a pass over a strength store on the decrypt side.
enum class NamingSide { Plain, StrengthEncrypt, StrengthDecrypt };

struct NamingRule {
    NamingSide side = NamingSide::Plain;
    // Dotted names: encryption splits at the first dot (report.final.doc ->
    // report[1].final.doc), restore at the last one (report.final[1].doc).
    bool splitAtLastDot = false;
};

// The destination `dst` if nothing stands there, otherwise the first free
// numbered variant "name[n]" / "base[n].rest" that neither the source's
// folder nor the destination's folder holds. Empty when no free name exists.
// With `sameObject`, a `dst` that may be `src` itself under a second name
// (plat::MayShareStorage: a move cut short on FAT or exFAT) gets no other
// name either: the result is empty and *sameObject true, and the caller
// moves nothing (SameObjectText says why).
std::wstring ResolveCollision(const std::wstring& src, const std::wstring& dst,
                              const NamingRule& rule, bool* sameObject = nullptr);

// The pass log's line for a `src` that ResolveCollision found to be `dst`
// under a second name.
std::wstring SameObjectText(const std::wstring& src, const std::wstring& dst);

// Paths of 260 characters or more are refused, as on the systems the store
// must stay readable on.
inline bool IsTooLong(const std::wstring& path) {
    return path.size() >= 260;
}

// Replaces every occurrence of `from` (any letter case) by `to`.
std::wstring ReplaceNoCase(std::wstring text, const std::wstring& from, const std::wstring& to);

// True for a path of the form "\\server\share...".
bool IsNetworkPath(const std::wstring& path);

// A folder path as it is enumerated: on newer systems the store root of the
// oldest versions is reached under the current root name
// (Host::vistaOrLater).
std::wstring EnumerationPath(const std::wstring& dir, bool vistaOrLater);

}  // namespace engine
