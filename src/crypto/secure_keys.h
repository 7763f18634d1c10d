// The keys of a secure store: the store header that keeps the store key
// wrapped by the password and by the recovery key, and the subkeys the
// contents and the names are encrypted with. Layout and reasons:
// docs/crypto.md, "The secure store".
//
// The store key is drawn at random when the store is made and never
// changes; a new password only wraps it again. Nothing in the header lets
// anyone test a password faster than the slow derivation: the one thing a
// password unlocks is the password wrap, and its tag is checked with the
// derived key.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/crypto_prims.h"
#include "platform/secret.h"

namespace crypto::secure {

// Store key, wrapping keys and subkeys: AES-256 / HMAC-SHA-256 keys.
inline constexpr size_t kKeySize = 32;
inline constexpr size_t kSaltSize = 32;
// A wrapped key: the key under AES-256-GCM, then the tag.
inline constexpr size_t kWrapSize = kKeySize + plat::kGcmTagSize;
inline constexpr size_t kHeaderSize = 208;
inline constexpr uint16_t kHeaderVersion = 1;

// PBKDF2 iterations: the program never writes fewer than kMinIterations.
// A header may say up to kMaxIterations (a faster machine calibrated it);
// more is taken for damage, so a crafted header cannot hold a pass for
// hours.
inline constexpr uint32_t kMinIterations = 600000;
inline constexpr uint32_t kMaxIterations = 50000000;
// Calibration stops here, well below kMaxIterations, so a store made on a
// fast machine still opens in seconds on a slow one.
inline constexpr uint32_t kMaxCalibratedIterations = 10000000;

// HKDF-Extract and HKDF-Expand (RFC 5869) with HMAC-SHA-256. Expand fills
// all of `out` (at most 255 * 32 bytes).
[[nodiscard]] bool HkdfExtract(plat::ByteView salt, plat::ByteView ikm, std::span<uint8_t> prk);
[[nodiscard]] bool HkdfExpand(plat::ByteView prk, plat::ByteView info, std::span<uint8_t> out);

// The subkeys, each HKDF-Expand(store key, its own label): a key never
// serves two purposes.
struct StoreKeys {
    plat::Secret content;     // per-file content keys are derived from it
    plat::Secret nameIv;      // synthetic nonces of encrypted names
    plat::Secret nameCipher;  // AES key of encrypted names
    plat::Secret folder;      // the context that binds a name to its folder
};
[[nodiscard]] bool DeriveStoreKeys(const plat::Secret& storeKey, StoreKeys* keys);

// The header's fields (docs/crypto.md has the bytes).
struct StoreHeader {
    uint32_t iterations = 0;
    std::array<uint8_t, kSaltSize> salt{};
    std::array<uint8_t, plat::kGcmNonceSize> passwordNonce{};
    std::array<uint8_t, kWrapSize> passwordWrap{};
    std::array<uint8_t, kSaltSize> recoverySalt{};
    std::array<uint8_t, plat::kGcmNonceSize> recoveryNonce{};
    std::array<uint8_t, kWrapSize> recoveryWrap{};
};

std::string SerializeHeader(const StoreHeader& header);

enum class HeaderParse {
    Ok,
    NotAHeader,    // another file: no magic
    NewerVersion,  // made by a later version of the program
    Damaged,       // our magic, but a size or field no writer makes
};
// Strict: exactly kHeaderSize bytes, known version, every reserved byte
// zero, iterations 1..kMaxIterations. A count below kMinIterations is
// read: the count is bound into the password wrap, so lowering it breaks
// the wrap, and only a header made for tests has one.
[[nodiscard]] HeaderParse ParseHeader(std::string_view bytes, StoreHeader* header);

struct NewStore {
    StoreHeader header;
    plat::Secret storeKey;     // kKeySize random bytes
    plat::Secret recoveryKey;  // kRecoveryKeySize bytes; FormatRecoveryKey shows them
};
// A new store key, wrapped by `password` and by a new recovery key.
// `iterations` comes from CalibrateIterations; fewer than kMinIterations
// is refused.
[[nodiscard]] bool CreateStore(const plat::Secret& password, uint32_t iterations, NewStore* out);

enum class Unlock {
    Opened,
    Refused,  // wrong password or recovery key, or a changed header
    Failed,   // the system's crypto library failed
};
[[nodiscard]] Unlock OpenWithPassword(const StoreHeader& header, const plat::Secret& password,
                                      plat::Secret* storeKey);
// `recoveryKey` as ParseRecoveryKey returns it.
[[nodiscard]] Unlock OpenWithRecoveryKey(const StoreHeader& header, const plat::Secret& recoveryKey,
                                         plat::Secret* storeKey);

// Wraps the (opened) store key for a new password, with a new salt, nonce
// and count; the recovery wrap stays as it is.
[[nodiscard]] bool ChangePassword(StoreHeader* header, const plat::Secret& storeKey,
                                  const plat::Secret& newPassword, uint32_t iterations);
// A new recovery key for the (opened) store key; the old one stops working
// once the header is written. The password wrap stays as it is.
[[nodiscard]] bool ReplaceRecoveryKey(StoreHeader* header, const plat::Secret& storeKey,
                                      plat::Secret* recoveryKey);

// The count that makes one derivation take about `target` on this machine,
// between kMinIterations and kMaxCalibratedIterations, rounded up to a
// multiple of 10,000. Takes about a tenth of a second.
uint32_t CalibrateIterations(std::chrono::milliseconds target = std::chrono::seconds(1));

// While one lives, CreateStore and ChangePassword take counts below
// kMinIterations and CalibrateIterations answers kLowCostIterations, so
// tests need not spend a second per header. The program never makes one.
inline constexpr uint32_t kLowCostIterations = 1000;
class LowCostHeadersForTests {
  public:
    LowCostHeadersForTests();
    ~LowCostHeadersForTests();
    LowCostHeadersForTests(const LowCostHeadersForTests&) = delete;
    LowCostHeadersForTests& operator=(const LowCostHeadersForTests&) = delete;
};

}  // namespace crypto::secure
