// Encrypted file and folder names of a secure store.
//
// A name is encrypted deterministically (the same name in the same folder
// always gives the same text, so a name can be looked up without listing)
// and authenticated, bound to its folder through a context, so an entry
// moved to another folder no longer decrypts. The nonce is synthetic:
// the first 12 bytes of HMAC-SHA-256(name-IV key, context | name), then
// AES-256-GCM under its own key with the context as associated data. The
// result is written in lower-case base32: FAT32 and exFAT ignore letter
// case, and no base32 text is a name Windows refuses.
//
// Names are encrypted as given: a lookup by a name typed in another letter
// case does not find the entry (list the folder and decrypt instead).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "crypto/secure_keys.h"

namespace crypto::secure {

// Longer encrypted names are kept in a sidecar file, so that a path of a
// few levels stays within Windows' 260 characters and FAT's 255 per name.
inline constexpr size_t kMaxShortName = 175;
// Plain names: at most 255 UTF-16 units, as Windows allows.
inline constexpr size_t kMaxPlainName = 255;
// A long name is "ulxl-" and the base32 SHA-256 of its sidecar's content;
// the sidecar is that name with ".name" added, in the same folder.
inline constexpr wchar_t kLongNamePrefix[] = L"ulxl-";
inline constexpr wchar_t kSidecarSuffix[] = L".name";
// The biggest sidecar the longest plain name makes; a bigger one is damage.
inline constexpr size_t kMaxSidecarSize = 1269;

using FolderContext = std::array<uint8_t, plat::kSha256Size>;

// The store's top folder; a folder's child from its plain name. Build the
// context of a path from the top, component by component.
[[nodiscard]] bool RootContext(const StoreKeys& keys, FolderContext* context);
[[nodiscard]] bool ChildContext(const StoreKeys& keys, const FolderContext& parent,
                                const std::wstring& plainName, FolderContext* child);

struct EncryptedName {
    std::wstring name;    // the entry's name on the medium
    std::string sidecar;  // a long name's sidecar content (ASCII); empty otherwise
};
// False for a name no folder may hold: empty, "." or "..", a slash,
// backslash or NUL, more than kMaxPlainName UTF-16 units, or a lone
// surrogate (it has no UTF-8 form).
[[nodiscard]] bool EncryptName(const StoreKeys& keys, const FolderContext& context,
                               const std::wstring& plainName, EncryptedName* out);

enum class NameForm {
    Short,    // an encrypted name
    Long,     // "ulxl-<hash>": the encrypted name is in its sidecar
    Sidecar,  // "ulxl-<hash>.name"
    Foreign,  // none of ours
};
// Tells by the shape only; decrypting is what authenticates.
NameForm FormOf(const std::wstring& diskName);
std::wstring SidecarName(const std::wstring& longName);

// Each false for anything malformed, changed, or made in another folder or
// store; `plain` is written only on success.
[[nodiscard]] bool DecryptName(const StoreKeys& keys, const FolderContext& context,
                               const std::wstring& diskName, std::wstring* plain);
[[nodiscard]] bool DecryptLongName(const StoreKeys& keys, const FolderContext& context,
                                   const std::wstring& diskName, std::string_view sidecar,
                                   std::wstring* plain);

}  // namespace crypto::secure
