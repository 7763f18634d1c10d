// The cryptographic primitives of the secure store kind, from the system's
// vetted library: Windows CNG (bcrypt.dll) in the Windows build, OpenSSL's
// libcrypto on posix. Nothing here is written by us but the glue.
//
// Every call is thread-safe. A false return is a failure of the library
// (or sizes that do not fit the call); AesGcmOpen also returns false when
// the data or the tag was changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace plat {

using ByteView = std::span<const uint8_t>;

inline constexpr size_t kSha256Size = 32;
inline constexpr size_t kAes256KeySize = 32;
inline constexpr size_t kGcmNonceSize = 12;
inline constexpr size_t kGcmTagSize = 16;

// Bytes from the system's random generator (CNG's system-preferred RNG,
// OpenSSL's RAND_bytes).
[[nodiscard]] bool RandomBytes(std::span<uint8_t> out);

// PBKDF2 with HMAC-SHA-256 (RFC 8018); fills all of `out`. `iterations` >= 1.
[[nodiscard]] bool Pbkdf2Sha256(ByteView password, ByteView salt, uint32_t iterations,
                                std::span<uint8_t> out);

// `out` holds kSha256Size bytes.
[[nodiscard]] bool Sha256(ByteView data, std::span<uint8_t> out);
[[nodiscard]] bool HmacSha256(ByteView key, ByteView data, std::span<uint8_t> out);

// AES-256-GCM with a 12-byte nonce and a 16-byte tag. Seal writes the
// ciphertext followed by the tag: `out` holds plain.size() + kGcmTagSize.
[[nodiscard]] bool AesGcmSeal(ByteView key, ByteView nonce, ByteView aad, ByteView plain,
                              std::span<uint8_t> out);
// Opens what Seal wrote: `out` holds sealed.size() - kGcmTagSize. On any
// failure `out` is zeroed, so no unauthenticated byte is ever handed on.
[[nodiscard]] bool AesGcmOpen(ByteView key, ByteView nonce, ByteView aad, ByteView sealed,
                              std::span<uint8_t> out);

}  // namespace plat
