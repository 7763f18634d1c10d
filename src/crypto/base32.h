// Base32 (RFC 4648 alphabet, lower case, no padding): text that survives
// file systems that ignore letter case, and holds nothing Windows refuses
// in a name.
#pragma once

#include <string>
#include <string_view>

#include "platform/crypto_prims.h"

namespace crypto {

std::string Base32Encode(plat::ByteView bytes);
// Takes either letter case. False for any other character, a length no
// encoding has, or bits set after the last byte: one text per byte string.
[[nodiscard]] bool Base32Decode(std::string_view text, std::string* bytes);
constexpr size_t Base32Length(size_t bytes) {
    return (bytes * 8 + 4) / 5;
}

}  // namespace crypto
