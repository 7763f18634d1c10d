// The primitives through Windows CNG (bcrypt.dll). Algorithm handles are
// opened once and shared: CNG lets threads use one algorithm handle at
// once; each hash and key handle made from it belongs to one call.
#include <algorithm>
#include <climits>
#include <cwchar>

#include "platform/crypto_prims.h"
#include "platform/win32/win.h"
// After windows.h, which it needs.
#include <bcrypt.h>

namespace plat {

namespace {

bool Ok(NTSTATUS status) {
    return status >= 0;
}

bool FitsUlong(size_t n) {
    return n <= size_t(ULONG_MAX);
}

// CNG's parameters are not const and it dislikes null for an empty buffer.
UCHAR kNothing[1] = {0};
PUCHAR Ptr(ByteView v) {
    return v.empty() ? kNothing : const_cast<PUCHAR>(v.data());
}

class Algorithm {
  public:
    Algorithm(const wchar_t* id, ULONG flags, const wchar_t* chainMode = nullptr) {
        if (!Ok(BCryptOpenAlgorithmProvider(&handle_, id, nullptr, flags))) {
            handle_ = nullptr;
            return;
        }
        if (chainMode &&
            !Ok(BCryptSetProperty(handle_, BCRYPT_CHAINING_MODE,
                                  reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(chainMode)),
                                  ULONG((wcslen(chainMode) + 1) * sizeof(wchar_t)), 0))) {
            BCryptCloseAlgorithmProvider(handle_, 0);
            handle_ = nullptr;
        }
    }
    ~Algorithm() {
        if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
    }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }

  private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// Opened on first use; C++ makes the first use from several threads safe.
BCRYPT_ALG_HANDLE Sha256Alg() {
    static const Algorithm alg(BCRYPT_SHA256_ALGORITHM, 0);
    return alg.get();
}
BCRYPT_ALG_HANDLE HmacSha256Alg() {
    static const Algorithm alg(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    return alg.get();
}
BCRYPT_ALG_HANDLE AesGcmAlg() {
    static const Algorithm alg(BCRYPT_AES_ALGORITHM, 0, BCRYPT_CHAIN_MODE_GCM);
    return alg.get();
}

bool Hash(BCRYPT_ALG_HANDLE alg, ByteView key, ByteView data, std::span<uint8_t> out) {
    if (!alg || out.size() != kSha256Size || !FitsUlong(key.size()) || !FitsUlong(data.size()))
        return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // A null hash object lets CNG keep the hash's state itself.
    if (!Ok(BCryptCreateHash(alg, &hash, nullptr, 0, key.empty() ? nullptr : Ptr(key),
                             ULONG(key.size()), 0)))
        return false;
    const bool ok = Ok(BCryptHashData(hash, Ptr(data), ULONG(data.size()), 0)) &&
                    Ok(BCryptFinishHash(hash, out.data(), ULONG(out.size()), 0));
    BCryptDestroyHash(hash);
    return ok;
}

class GcmKey {
  public:
    explicit GcmKey(ByteView key) {
        if (!AesGcmAlg() || key.size() != kAes256KeySize ||
            !Ok(BCryptGenerateSymmetricKey(AesGcmAlg(), &key_, nullptr, 0, Ptr(key),
                                           ULONG(key.size()), 0)))
            key_ = nullptr;
    }
    ~GcmKey() {
        if (key_) BCryptDestroyKey(key_);
    }
    GcmKey(const GcmKey&) = delete;
    GcmKey& operator=(const GcmKey&) = delete;
    BCRYPT_KEY_HANDLE get() const { return key_; }

  private:
    BCRYPT_KEY_HANDLE key_ = nullptr;
};

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO GcmInfo(ByteView nonce, ByteView aad, uint8_t* tag) {
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = Ptr(nonce);
    info.cbNonce = ULONG(nonce.size());
    info.pbAuthData = aad.empty() ? nullptr : Ptr(aad);
    info.cbAuthData = ULONG(aad.size());
    info.pbTag = tag;
    info.cbTag = ULONG(kGcmTagSize);
    return info;
}

bool GcmArgsFit(ByteView key, ByteView nonce, ByteView aad, size_t dataSize) {
    return key.size() == kAes256KeySize && nonce.size() == kGcmNonceSize && FitsUlong(aad.size()) &&
           FitsUlong(dataSize);
}

}  // namespace

bool RandomBytes(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        const ULONG n = ULONG(std::min(out.size() - done, size_t(1) << 20));
        if (!Ok(BCryptGenRandom(nullptr, out.data() + done, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return false;
        done += n;
    }
    return true;
}

bool Pbkdf2Sha256(ByteView password, ByteView salt, uint32_t iterations, std::span<uint8_t> out) {
    if (!HmacSha256Alg() || iterations == 0 || out.empty() || !FitsUlong(password.size()) ||
        !FitsUlong(salt.size()) || !FitsUlong(out.size()))
        return false;
    return Ok(BCryptDeriveKeyPBKDF2(HmacSha256Alg(), Ptr(password), ULONG(password.size()),
                                    Ptr(salt), ULONG(salt.size()), iterations, out.data(),
                                    ULONG(out.size()), 0));
}

bool Sha256(ByteView data, std::span<uint8_t> out) {
    return Hash(Sha256Alg(), {}, data, out);
}

bool HmacSha256(ByteView key, ByteView data, std::span<uint8_t> out) {
    return Hash(HmacSha256Alg(), key, data, out);
}

bool AesGcmSeal(ByteView key, ByteView nonce, ByteView aad, ByteView plain,
                std::span<uint8_t> out) {
    if (!GcmArgsFit(key, nonce, aad, plain.size()) || out.size() != plain.size() + kGcmTagSize)
        return false;
    GcmKey k(key);
    if (!k.get()) return false;
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = GcmInfo(nonce, aad, out.data() + plain.size());
    // Never a null output: CNG takes that for a question about the size and
    // returns success without computing the tag. `out` holds the tag at least.
    ULONG done = 0;
    return Ok(BCryptEncrypt(k.get(), Ptr(plain), ULONG(plain.size()), &info, nullptr, 0, out.data(),
                            ULONG(plain.size()), &done, 0)) &&
           done == plain.size();
}

bool AesGcmOpen(ByteView key, ByteView nonce, ByteView aad, ByteView sealed,
                std::span<uint8_t> out) {
    const bool ok = [&] {
        if (sealed.size() < kGcmTagSize || out.size() != sealed.size() - kGcmTagSize ||
            !GcmArgsFit(key, nonce, aad, sealed.size()))
            return false;
        GcmKey k(key);
        if (!k.get()) return false;
        const size_t n = out.size();
        BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info =
            GcmInfo(nonce, aad, const_cast<uint8_t*>(sealed.data() + n));
        // STATUS_AUTH_TAG_MISMATCH when the tag does not fit. As above, a
        // null output would skip the check: an empty text gets a byte to
        // point at.
        UCHAR none[1];
        ULONG done = 0;
        return Ok(BCryptDecrypt(k.get(), Ptr(sealed.first(n)), ULONG(n), &info, nullptr, 0,
                                n ? out.data() : none, ULONG(n), &done, 0)) &&
               done == n;
    }();
    if (!ok && !out.empty()) SecureZeroMemory(out.data(), out.size());
    return ok;
}

}  // namespace plat
