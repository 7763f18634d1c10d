/*
 * Turns plain file and folder names into the names written on disk, and back, and derives the
 * per-folder contexts that bind each name to its folder. Seal builds nonce | ciphertext | tag: the
 * nonce is cut from an HMAC of context and UTF-8 name, the encryption is AES-GCM with the context
 * as associated data, and the result is base32-encoded. EncryptName keeps that text as the entry's
 * name when it fits kMaxShortName. Otherwise it returns a prefixed hash name, and the text goes
 * into the sidecar. FormOf sorts disk names by shape only, and the two decrypt calls pass only
 * their own form on to Open, which authenticates. Contexts must be built from RootContext
 * downward, one ChildContext per path component.
 */
#include "crypto/secure_names.h"

#include <algorithm>
#include <cstring>

#include "crypto/base32.h"
#include "platform/text.h"

namespace crypto::secure {

namespace {

using plat::ByteView;

// What sealing adds to a name's UTF-8 bytes: the nonce in front and the GCM tag behind.
constexpr size_t kOverhead = plat::kGcmNonceSize + plat::kGcmTagSize;
// The array sizes count the terminating NUL, hence the minus one; "ulxl-" gives 5.
constexpr size_t kPrefixLength = std::size(kLongNamePrefix) - 1;
constexpr size_t kSuffixLength = std::size(kSidecarSuffix) - 1;
// The fixed length of the hash part of a long or sidecar name, as HashName produces it.
constexpr size_t kHashLength = Base32Length(plat::kSha256Size);
// A UTF-16 unit takes at most 3 bytes of UTF-8 (a pair of them 4).
static_assert(kMaxSidecarSize == Base32Length(kOverhead + 3 * kMaxPlainName));
// Only the root's HMAC input is this label. ChildContext always feeds at least 33 bytes, so no
// child context can equal the root's.
constexpr std::string_view kRootLabel = "root";

ByteView View(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Where wchar_t holds 4 bytes, a code point above U+FFFF is one element but two UTF-16 units. For
// example, L"a\U0001F600" gives 2 + 1 = 3. With 2-byte wchar_t the size already counts units.
size_t Utf16Units(const std::wstring& s) {
    size_t n = s.size();
    if constexpr (sizeof(wchar_t) == 4)
        for (wchar_t c : s) n += uint32_t(c) > 0xFFFF ? 1 : 0;
    return n;
}

// The same kMaxPlainName limit holds on every platform because the length is measured in UTF-16
// units.
bool ValidPlainName(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(std::wstring(L"/\\\0", 3)) == std::wstring::npos &&
           Utf16Units(name) <= kMaxPlainName;
}

// The name's UTF-8 bytes, or false when it has none that decode back to it.
bool Utf8Name(const std::wstring& name, std::string* bytes) {
    *bytes = plat::ToUtf8(name);
    // The round trip fails for a lone surrogate, which has no UTF-8 form.
    return plat::FromUtf8(*bytes) == name;
}

// Both letter cases count, so names whose case a FAT or exFAT volume changed still have the right
// shape.
bool IsBase32(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'2' && c <= L'7');
}

// The caller must keep from + n within s; FormOf checks the length before calling.
bool AllBase32(const std::wstring& s, size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i)
        if (!IsBase32(s[i])) return false;
    return true;
}

std::string Narrow(const std::wstring& ascii) {
    return std::string(ascii.begin(), ascii.end());  // callers checked it is base32
}

std::wstring Widen(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// The nonce depends only on key, context and name. The same name in the same folder therefore
// always seals to the same text, which lets a name be looked up without listing.
bool SyntheticNonce(const StoreKeys& keys, const FolderContext& context, const std::string& name,
                    uint8_t* nonce) {
    if (keys.nameIv.Key().size() != kKeySize) return false;
    std::string input(context.begin(), context.end());
    input += name;
    uint8_t mac[plat::kSha256Size];
    if (!plat::HmacSha256(keys.nameIv.Key(), View(input), mac)) return false;
    std::memcpy(nonce, mac, plat::kGcmNonceSize);
    return true;
}

// The base32 text of an encrypted name, whatever its length.
bool Seal(const StoreKeys& keys, const FolderContext& context, const std::string& name,
          std::string* encoded) {
    // SyntheticNonce writes straight into the front of the buffer, and AesGcmSeal fills the rest
    // with ciphertext and tag.
    std::string sealed(kOverhead + name.size(), '\0');
    auto* p = reinterpret_cast<uint8_t*>(sealed.data());
    if (!SyntheticNonce(keys, context, name, p) ||
        !plat::AesGcmSeal(
            keys.nameCipher.Key(), ByteView(p, plat::kGcmNonceSize), context, View(name),
            std::span<uint8_t>(p + plat::kGcmNonceSize, name.size() + plat::kGcmTagSize)))
        return false;
    *encoded = Base32Encode(View(sealed));
    return true;
}

bool Open(const StoreKeys& keys, const FolderContext& context, const std::string& encoded,
          std::wstring* plain) {
    std::string sealed;
    // "<= kOverhead" also refuses a text with no name byte at all.
    if (!Base32Decode(encoded, &sealed) || sealed.size() <= kOverhead) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(sealed.data());
    std::string name(sealed.size() - kOverhead, '\0');
    // The span handed over holds ciphertext and tag. Another folder's context, another key or a
    // changed text fails authentication here.
    if (!plat::AesGcmOpen(keys.nameCipher.Key(), ByteView(p, plat::kGcmNonceSize), context,
                          ByteView(p + plat::kGcmNonceSize, sealed.size() - plat::kGcmNonceSize),
                          std::span<uint8_t>(reinterpret_cast<uint8_t*>(name.data()), name.size())))
        return false;
    // Only the nonce the name itself gives is ours: one text per name.
    uint8_t nonce[plat::kGcmNonceSize];
    // Beyond GCM, the name must reproduce its own nonce, round-trip through UTF-8 and be a valid
    // plain name, so only what EncryptName could have written is accepted.
    const std::wstring wide = plat::FromUtf8(name);
    if (!SyntheticNonce(keys, context, name, nonce) || std::memcmp(nonce, p, sizeof nonce) != 0 ||
        plat::ToUtf8(wide) != name || !ValidPlainName(wide))
        return false;
    *plain = wide;
    return true;
}

// An empty result means failure, and every caller tests for it.
std::string HashName(const std::string& sidecar) {
    uint8_t digest[plat::kSha256Size];
    if (!plat::Sha256(View(sidecar), digest)) return {};
    return Base32Encode(digest);
}

}  // namespace

bool RootContext(const StoreKeys& keys, FolderContext* context) {
    return keys.folder.Key().size() == kKeySize &&
           plat::HmacSha256(keys.folder.Key(), View(kRootLabel), *context);
}

bool ChildContext(const StoreKeys& keys, const FolderContext& parent, const std::wstring& plainName,
                  FolderContext* child) {
    std::string name;
    // Validation runs first, so a name EncryptName refuses never gets a context.
    if (!ValidPlainName(plainName) || !Utf8Name(plainName, &name)) return false;
    // 32 bytes of parent, then at least one of name: never the root's input.
    std::string input(parent.begin(), parent.end());
    input += name;
    return keys.folder.Key().size() == kKeySize &&
           plat::HmacSha256(keys.folder.Key(), View(input), *child);
}

bool EncryptName(const StoreKeys& keys, const FolderContext& context, const std::wstring& plainName,
                 EncryptedName* out) {
    std::string name, encoded;
    if (!ValidPlainName(plainName) || !Utf8Name(plainName, &name) ||
        !Seal(keys, context, name, &encoded))
        return false;
    EncryptedName result;
    // Short texts are pure ASCII base32, so widening them element by element keeps them unchanged.
    if (encoded.size() <= kMaxShortName) {
        result.name = Widen(encoded);
    } else {
        // The disk name hashes the sealed text, and DecryptLongName checks that link back.
        const std::string hash = HashName(encoded);
        if (hash.empty()) return false;
        result.name = kLongNamePrefix + Widen(hash);
        result.sidecar = std::move(encoded);
    }
    *out = std::move(result);
    return true;
}

NameForm FormOf(const std::wstring& n) {
    // The prefix contains '-', which is not base32, so a prefixed name can never be taken for
    // Short.
    if (plat::StartsWithNoCase(n, kLongNamePrefix)) {
        if (n.size() == kPrefixLength + kHashLength && AllBase32(n, kPrefixLength, kHashLength))
            return NameForm::Long;
        if (n.size() == kPrefixLength + kHashLength + kSuffixLength &&
            AllBase32(n, kPrefixLength, kHashLength) && plat::EndsWithNoCase(n, kSidecarSuffix))
            return NameForm::Sidecar;
        return NameForm::Foreign;
    }
    // A one-byte name sealed is the shortest text Seal can make.
    const size_t shortest = Base32Length(kOverhead + 1);
    if (n.size() >= shortest && n.size() <= kMaxShortName && AllBase32(n, 0, n.size()))
        return NameForm::Short;
    return NameForm::Foreign;
}

std::wstring SidecarName(const std::wstring& longName) {
    return longName + kSidecarSuffix;
}

bool DecryptName(const StoreKeys& keys, const FolderContext& context, const std::wstring& diskName,
                 std::wstring* plain) {
    // Narrow runs only after FormOf has confirmed every character is base32.
    return FormOf(diskName) == NameForm::Short && Open(keys, context, Narrow(diskName), plain);
}

bool DecryptLongName(const StoreKeys& keys, const FolderContext& context,
                     const std::wstring& diskName, std::string_view sidecar, std::wstring* plain) {
    // Only what EncryptName writes: a text too long for a short name, in
    // lower case (no file system changes the case of a file's content, and
    // its hash is the entry's name), that hashes to the entry's name.
    if (FormOf(diskName) != NameForm::Long || sidecar.size() <= kMaxShortName ||
        sidecar.size() > kMaxSidecarSize ||
        std::any_of(sidecar.begin(), sidecar.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return false;
    // The sidecar must be lower case, as EncryptName wrote it. The disk name, whose case a file
    // system may change, is compared without case.
    const std::string text(sidecar);
    const std::string hash = HashName(text);
    return !hash.empty() && plat::EqualsNoCase(Widen(hash), diskName.substr(kPrefixLength)) &&
           Open(keys, context, text, plain);
}

}  // namespace crypto::secure
