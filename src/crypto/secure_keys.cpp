/*
 * Builds and parses the fixed-size store header, and turns a password or recovery key into the
 * store key. The store key is sealed twice with AES-GCM: under a PBKDF2 key from the password and
 * its salt, and under an HKDF key from a random recovery key and its own salt. Each seal
 * authenticates a slice of the serialized header, so the fields in that slice must be set before
 * sealing. Creating a store, changing the password and replacing the recovery key all work on a
 * copy of the header and hand it back only when every step succeeded. An opened store key goes to
 * DeriveStoreKeys, and a process-wide counter held by test guards lowers both the accepted
 * iteration floor and the calibration answer.
 */
#include "crypto/secure_keys.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "crypto/recovery_key.h"

namespace crypto::secure {

namespace {

using plat::ByteView;

constexpr char kMagic[8] = {'U', 'L', 'X', 'J', 'M', 'S', 'E', 'C'};
constexpr uint8_t kKdfPbkdf2Sha256 = 1;
constexpr uint8_t kRecoveryHkdf = 1;

// Field offsets (docs/crypto.md).
constexpr size_t kVersionAt = 8;
constexpr size_t kFlagsAt = 10;
constexpr size_t kKdfAt = 12;
constexpr size_t kIterationsAt = 16;
constexpr size_t kSaltAt = 20;
constexpr size_t kPasswordNonceAt = 52;
constexpr size_t kPasswordWrapAt = 64;
constexpr size_t kRecoveryKindAt = 112;
constexpr size_t kRecoverySaltAt = 116;
constexpr size_t kRecoveryNonceAt = 148;
constexpr size_t kRecoveryWrapAt = 160;
static_assert(kRecoveryWrapAt + kWrapSize == kHeaderSize);

constexpr std::string_view kContentLabel = "ulxjm secure content v1";
constexpr std::string_view kNameIvLabel = "ulxjm secure name iv v1";
constexpr std::string_view kNameCipherLabel = "ulxjm secure name cipher v1";
constexpr std::string_view kFolderLabel = "ulxjm secure folder v1";
constexpr std::string_view kRecoveryLabel = "ulxjm secure recovery wrap v1";

// Counts the live LowCostHeadersForTests objects; it is a counter, not a flag, so nested or
// overlapping guards on several threads add up and the low cost stays until the last one goes.
std::atomic<int> g_lowCost{0};

ByteView View(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Multi-byte fields are little-endian: 0x0102 is written as 0x02, then 0x01.
void Put16(std::string& out, size_t at, uint16_t v) {
    out[at] = char(v & 0xFF);
    out[at + 1] = char(v >> 8);
}
void Put32(std::string& out, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = char((v >> (8 * k)) & 0xFF);
}
uint16_t Get16(std::string_view in, size_t at) {
    return uint16_t(uint8_t(in[at]) | (uint8_t(in[at + 1]) << 8));
}
// Reads from the top byte down, so the bytes 01 00 00 00 give 1, matching Put32.
uint32_t Get32(std::string_view in, size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | uint8_t(in[at + k]);
    return v;
}
template <size_t N>
void PutBytes(std::string& out, size_t at, const std::array<uint8_t, N>& a) {
    std::memcpy(out.data() + at, a.data(), N);
}
template <size_t N>
void GetBytes(std::string_view in, size_t at, std::array<uint8_t, N>* a) {
    std::memcpy(a->data(), in.data() + at, N);
}
bool AllZero(std::string_view in, size_t at, size_t n) {
    return std::all_of(in.begin() + at, in.begin() + at + n, [](char c) { return c == 0; });
}

// What each wrap authenticates besides the key: the header's fixed part and
// the slot's own parameters, so no field a slot depends on can change
// without the slot failing.
std::string PasswordAad(const StoreHeader& h) {
    // Bytes from the start up to the password nonce: magic, version, flags, KDF id, iteration
    // count and salt. The nonce and wrap of `h` lie past this slice, so their old values in a
    // header being rewrapped do not change it.
    return SerializeHeader(h).substr(0, kPasswordNonceAt);
}
// The fixed part up to the KDF id, plus the recovery kind, its reserved bytes and the recovery
// salt. It leaves out the password fields, so a new password leaves the recovery wrap valid.
std::string RecoveryAad(const StoreHeader& h) {
    const std::string bytes = SerializeHeader(h);
    return bytes.substr(0, kKdfAt) +
           bytes.substr(kRecoveryKindAt, kRecoveryNonceAt - kRecoveryKindAt);
}

bool PasswordKey(const StoreHeader& h, const plat::Secret& password, plat::Secret* key) {
    // The derivation runs over the password's UTF-8 bytes.
    const plat::Secret bytes = plat::Secret::Utf8Of(password);
    *key = plat::Secret::Zeros(kKeySize);
    return plat::Pbkdf2Sha256(bytes.Key(), h.salt, h.iterations, key->MutableKey());
}

bool RecoveryWrapKey(const StoreHeader& h, const plat::Secret& recoveryKey, plat::Secret* key) {
    // HKDF-Extract turns the random recovery key and its salt into a pseudorandom key, then Expand
    // with the recovery label gives the wrapping key.
    plat::Secret prk = plat::Secret::Zeros(kKeySize);
    *key = plat::Secret::Zeros(kKeySize);
    return HkdfExtract(h.recoverySalt, recoveryKey.Key(), prk.MutableKey()) &&
           HkdfExpand(prk.Key(), View(kRecoveryLabel), key->MutableKey());
}

template <size_t W>
bool Wrap(const plat::Secret& wrapKey, const std::string& aad, const plat::Secret& storeKey,
          std::array<uint8_t, plat::kGcmNonceSize>* nonce, std::array<uint8_t, W>* wrapped) {
    // A new random nonce for every wrap, so the same wrapping key never seals twice with one
    // nonce.
    return plat::RandomBytes(*nonce) &&
           plat::AesGcmSeal(wrapKey.Key(), *nonce, View(aad), storeKey.Key(), *wrapped);
}

template <size_t W>
bool Unwrap(const plat::Secret& wrapKey, const std::string& aad,
            const std::array<uint8_t, plat::kGcmNonceSize>& nonce,
            const std::array<uint8_t, W>& wrapped, plat::Secret* storeKey) {
    // Opens into a temporary, so `*storeKey` is left as it was when the tag does not check.
    plat::Secret key = plat::Secret::Zeros(kKeySize);
    if (!plat::AesGcmOpen(wrapKey.Key(), nonce, View(aad), wrapped, key.MutableKey())) return false;
    *storeKey = std::move(key);
    return true;
}

bool CountAllowed(uint32_t iterations) {
    // Under a low-cost guard any count from 1 up is allowed; otherwise the range is kMinIterations
    // to kMaxIterations.
    return iterations <= kMaxIterations &&
           (iterations >= kMinIterations || (iterations >= 1 && g_lowCost.load() > 0));
}

bool WrapForPassword(StoreHeader* h, const plat::Secret& storeKey, const plat::Secret& password,
                     uint32_t iterations) {
    StoreHeader next = *h;
    next.iterations = iterations;
    plat::Secret wrapKey;
    // The salt is drawn before the key is derived, because PasswordKey reads next.salt. The count
    // is set before PasswordAad, because the count is in the authenticated slice.
    if (!plat::RandomBytes(next.salt) || !PasswordKey(next, password, &wrapKey) ||
        !Wrap(wrapKey, PasswordAad(next), storeKey, &next.passwordNonce, &next.passwordWrap))
        return false;
    *h = next;
    return true;
}

bool WrapForRecovery(StoreHeader* h, const plat::Secret& storeKey, plat::Secret* recoveryKey) {
    StoreHeader next = *h;
    plat::Secret fresh = plat::Secret::Zeros(kRecoveryKeySize);
    plat::Secret wrapKey;
    // The recovery key and its salt are drawn before derivation. `*recoveryKey` is only set once
    // the header is committed, so a failure leaves both the old header and the old key in place.
    if (!plat::RandomBytes(fresh.MutableKey()) || !plat::RandomBytes(next.recoverySalt) ||
        !RecoveryWrapKey(next, fresh, &wrapKey) ||
        !Wrap(wrapKey, RecoveryAad(next), storeKey, &next.recoveryNonce, &next.recoveryWrap))
        return false;
    *h = next;
    *recoveryKey = std::move(fresh);
    return true;
}

}  // namespace

bool HkdfExtract(ByteView salt, ByteView ikm, std::span<uint8_t> prk) {
    // An absent salt is a block of zeros (RFC 5869, 2.2).
    const uint8_t zeros[plat::kSha256Size] = {};
    // HMAC pads a short key with zeros, so the zero block is used in place of an empty salt.
    return plat::HmacSha256(salt.empty() ? ByteView(zeros) : salt, ikm, prk);
}

bool HkdfExpand(ByteView prk, ByteView info, std::span<uint8_t> out) {
    // The block counter is one byte, so at most 255 blocks of 32 bytes (8160 bytes) can be made.
    if (out.size() > 255 * plat::kSha256Size) return false;
    // T(i) = HMAC(PRK, T(i-1) | info | i); the blocks are key material.
    plat::Secret block = plat::Secret::Zeros(plat::kSha256Size);
    plat::Secret input = plat::Secret::Zeros(plat::kSha256Size + info.size() + 1);
    size_t previous = 0;
    // Example: 64 bytes of output take two rounds. Round 1 hashes info|01, because `previous` is 0
    // and T(0) is empty. Round 2 hashes T(1)|info|02, and each round copies 32 bytes.
    for (size_t done = 0, i = 1; done < out.size(); ++i) {
        std::span<uint8_t> in = input.MutableKey();
        std::memcpy(in.data(), block.Key().data(), previous);
        if (!info.empty()) std::memcpy(in.data() + previous, info.data(), info.size());
        in[previous + info.size()] = uint8_t(i);
        if (!plat::HmacSha256(prk, in.first(previous + info.size() + 1), block.MutableKey()))
            return false;
        const size_t n = std::min(out.size() - done, plat::kSha256Size);
        std::memcpy(out.data() + done, block.Key().data(), n);
        done += n;
        previous = plat::kSha256Size;
    }
    return true;
}

bool DeriveStoreKeys(const plat::Secret& storeKey, StoreKeys* keys) {
    // The store key goes straight into Expand as the pseudorandom key, with no Extract step, so it
    // must be exactly kKeySize bytes.
    if (storeKey.Key().size() != kKeySize) return false;
    // The subkeys fill a local struct, so `*keys` is untouched if any expansion fails.
    StoreKeys k;
    const std::pair<plat::Secret*, std::string_view> subkeys[] = {
        {&k.content, kContentLabel},
        {&k.nameIv, kNameIvLabel},
        {&k.nameCipher, kNameCipherLabel},
        {&k.folder, kFolderLabel},
    };
    for (const auto& [key, label] : subkeys) {
        *key = plat::Secret::Zeros(kKeySize);
        if (!HkdfExpand(storeKey.Key(), View(label), key->MutableKey())) return false;
    }
    *keys = std::move(k);
    return true;
}

std::string SerializeHeader(const StoreHeader& h) {
    // Flags and reserved bytes are never written and stay zero. The version and the kind bytes
    // come from constants, not from `h`.
    std::string out(kHeaderSize, '\0');
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    Put16(out, kVersionAt, kHeaderVersion);
    out[kKdfAt] = char(kKdfPbkdf2Sha256);
    Put32(out, kIterationsAt, h.iterations);
    PutBytes(out, kSaltAt, h.salt);
    PutBytes(out, kPasswordNonceAt, h.passwordNonce);
    PutBytes(out, kPasswordWrapAt, h.passwordWrap);
    out[kRecoveryKindAt] = char(kRecoveryHkdf);
    PutBytes(out, kRecoverySaltAt, h.recoverySalt);
    PutBytes(out, kRecoveryNonceAt, h.recoveryNonce);
    PutBytes(out, kRecoveryWrapAt, h.recoveryWrap);
    return out;
}

HeaderParse ParseHeader(std::string_view in, StoreHeader* header) {
    // Input shorter than the magic is NotAHeader, not Damaged.
    if (in.size() < sizeof kMagic || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0)
        return HeaderParse::NotAHeader;
    if (in.size() < kVersionAt + 2) return HeaderParse::Damaged;
    const uint16_t version = Get16(in, kVersionAt);
    // The version is checked before the size, so a later, longer header reports NewerVersion
    // instead of Damaged.
    if (version > kHeaderVersion) return HeaderParse::NewerVersion;
    if (version != kHeaderVersion || in.size() != kHeaderSize) return HeaderParse::Damaged;
    const uint32_t iterations = Get32(in, kIterationsAt);
    // A count of 0 or above kMaxIterations is Damaged. A count between 1 and kMinIterations is
    // still accepted here.
    if (!AllZero(in, kFlagsAt, 2) || uint8_t(in[kKdfAt]) != kKdfPbkdf2Sha256 ||
        !AllZero(in, kKdfAt + 1, 3) || iterations == 0 || iterations > kMaxIterations ||
        uint8_t(in[kRecoveryKindAt]) != kRecoveryHkdf || !AllZero(in, kRecoveryKindAt + 1, 3))
        return HeaderParse::Damaged;
    StoreHeader h;
    h.iterations = iterations;
    GetBytes(in, kSaltAt, &h.salt);
    GetBytes(in, kPasswordNonceAt, &h.passwordNonce);
    GetBytes(in, kPasswordWrapAt, &h.passwordWrap);
    GetBytes(in, kRecoverySaltAt, &h.recoverySalt);
    GetBytes(in, kRecoveryNonceAt, &h.recoveryNonce);
    GetBytes(in, kRecoveryWrapAt, &h.recoveryWrap);
    *header = h;
    return HeaderParse::Ok;
}

bool CreateStore(const plat::Secret& password, uint32_t iterations, NewStore* out) {
    if (!CountAllowed(iterations)) return false;
    NewStore made;
    made.storeKey = plat::Secret::Zeros(kKeySize);
    // The password wrap goes first, and the recovery wrap then works on the header it returned.
    // `*out` changes only if all three steps succeed.
    if (!plat::RandomBytes(made.storeKey.MutableKey()) ||
        !WrapForPassword(&made.header, made.storeKey, password, iterations) ||
        !WrapForRecovery(&made.header, made.storeKey, &made.recoveryKey))
        return false;
    *out = std::move(made);
    return true;
}

Unlock OpenWithPassword(const StoreHeader& header, const plat::Secret& password,
                        plat::Secret* storeKey) {
    plat::Secret wrapKey;
    // Failed means only that the derivation itself failed; a wrong password or a changed header
    // shows up as a tag that does not open, which is Refused.
    if (!PasswordKey(header, password, &wrapKey)) return Unlock::Failed;
    return Unwrap(wrapKey, PasswordAad(header), header.passwordNonce, header.passwordWrap, storeKey)
               ? Unlock::Opened
               : Unlock::Refused;
}

Unlock OpenWithRecoveryKey(const StoreHeader& header, const plat::Secret& recoveryKey,
                           plat::Secret* storeKey) {
    // A key of the wrong length is Refused before any derivation is done.
    if (recoveryKey.Key().size() != kRecoveryKeySize) return Unlock::Refused;
    plat::Secret wrapKey;
    if (!RecoveryWrapKey(header, recoveryKey, &wrapKey)) return Unlock::Failed;
    return Unwrap(wrapKey, RecoveryAad(header), header.recoveryNonce, header.recoveryWrap, storeKey)
               ? Unlock::Opened
               : Unlock::Refused;
}

bool ChangePassword(StoreHeader* header, const plat::Secret& storeKey,
                    const plat::Secret& newPassword, uint32_t iterations) {
    return storeKey.Key().size() == kKeySize && CountAllowed(iterations) &&
           WrapForPassword(header, storeKey, newPassword, iterations);
}

bool ReplaceRecoveryKey(StoreHeader* header, const plat::Secret& storeKey,
                        plat::Secret* recoveryKey) {
    return storeKey.Key().size() == kKeySize && WrapForRecovery(header, storeKey, recoveryKey);
}

uint32_t CalibrateIterations(std::chrono::milliseconds target) {
    // Tests that asked for cheap headers get them from every writer.
    if (g_lowCost.load() > 0) return kLowCostIterations;
    // Two probes, the faster counts: the first may pay for loading the
    // library or a core waking up.
    constexpr uint32_t kProbe = 50000;
    const uint8_t password[] = {'p', 'r', 'o', 'b', 'e'};
    const uint8_t salt[kSaltSize] = {};
    uint8_t out[kKeySize];
    auto best = std::chrono::steady_clock::duration::max();
    for (int k = 0; k < 2; ++k) {
        const auto start = std::chrono::steady_clock::now();
        if (!plat::Pbkdf2Sha256(password, salt, kProbe, out)) return kMinIterations;
        best = std::min(best, std::chrono::steady_clock::now() - start);
    }
    // Example: if the faster probe takes 50 ms, one iteration costs 1 µs, and a 1 s target asks
    // for 1,000,000. The floor of 1e-12 avoids dividing by zero on a probe that took no measurable
    // time.
    const double perIteration = std::chrono::duration<double>(best).count() / double(kProbe);
    const double wanted =
        std::chrono::duration<double>(target).count() / std::max(perIteration, 1e-12);
    if (!(wanted > double(kMinIterations))) return kMinIterations;
    if (wanted >= double(kMaxCalibratedIterations)) return kMaxCalibratedIterations;
    // Rounds up to a multiple of 10,000: 1,234,567 becomes (1,234,567 + 9,999) / 10,000 × 10,000 =
    // 1,240,000. The earlier checks keep `wanted` below the cap, so the cast cannot overflow.
    const uint32_t rounded = (uint32_t(wanted) + 9999) / 10000 * 10000;
    return std::clamp(rounded, kMinIterations, kMaxCalibratedIterations);
}

LowCostHeadersForTests::LowCostHeadersForTests() {
    ++g_lowCost;
}
LowCostHeadersForTests::~LowCostHeadersForTests() {
    --g_lowCost;
}

}  // namespace crypto::secure
