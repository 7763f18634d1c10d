// The primitives through OpenSSL 3's libcrypto (EVP). Each call makes its
// own context, so threads share nothing but the library's fetched
// algorithms, which it guards itself.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/crypto_prims.h"

namespace plat {

namespace {

// Deleter so the cipher context is freed on every return path, early failures included.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// OpenSSL takes these lengths as int, so anything above INT_MAX is refused here rather than
// truncated by the casts below.
bool FitsInt(size_t n) {
    return n <= size_t(INT_MAX);
}

// OpenSSL takes null for an empty buffer badly in places; a byte to point at.
const unsigned char kNothing = 0;
// The length passed alongside stays zero for an empty view, so the byte pointed at is never read.
const unsigned char* Ptr(ByteView v) {
    return v.empty() ? &kNothing : v.data();
}

// Key and nonce must have their exact sizes; the AAD and data lengths must fit the int lengths the
// update calls take.
bool GcmArgsFit(ByteView key, ByteView nonce, ByteView aad, size_t dataSize) {
    return key.size() == kAes256KeySize && nonce.size() == kGcmNonceSize && FitsInt(aad.size()) &&
           FitsInt(dataSize);
}

// Returns a context keyed and ready for AAD and data, or null when allocation or init fails;
// `encrypt` picks the direction.
CipherCtx GcmContext(ByteView key, ByteView nonce, bool encrypt) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return nullptr;
    // 12 bytes is GCM's default nonce length, so no length control is needed.
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data(),
                          encrypt ? 1 : 0) != 1)
        return nullptr;
    return ctx;
}

}  // namespace

// Fills in chunks of at most 1 << 20 bytes so each length fits int: 3,000,000 bytes take 1,048,576
// twice, then 902,848. Empty output makes no call and succeeds; after a failed chunk, earlier
// chunks stay written.
bool RandomBytes(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        const int n = int(std::min(out.size() - done, size_t(1) << 20));
        if (RAND_bytes(out.data() + done, n) != 1) return false;
        done += size_t(n);
    }
    return true;
}

bool Pbkdf2Sha256(ByteView password, ByteView salt, uint32_t iterations, std::span<uint8_t> out) {
    // Zero iterations, empty output or any length above INT_MAX fail before the call; the
    // iteration cap keeps the int cast exact.
    if (iterations == 0 || iterations > uint32_t(INT_MAX) || !FitsInt(password.size()) ||
        !FitsInt(salt.size()) || !FitsInt(out.size()) || out.empty())
        return false;
    return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(Ptr(password)), int(password.size()),
                             Ptr(salt), int(salt.size()), int(iterations), EVP_sha256(),
                             int(out.size()), out.data()) == 1;
}

// The output must be exactly kSha256Size, and the length the digest reports is checked too; the
// data length goes in as size_t, uncapped.
bool Sha256(ByteView data, std::span<uint8_t> out) {
    if (out.size() != kSha256Size) return false;
    unsigned int n = 0;
    return EVP_Digest(Ptr(data), data.size(), out.data(), &n, EVP_sha256(), nullptr) == 1 &&
           n == kSha256Size;
}

bool HmacSha256(ByteView key, ByteView data, std::span<uint8_t> out) {
    // Only the key length is an int here; the data length passes as size_t.
    if (out.size() != kSha256Size || !FitsInt(key.size())) return false;
    unsigned int n = 0;
    return HMAC(EVP_sha256(), Ptr(key), int(key.size()), Ptr(data), data.size(), out.data(), &n) !=
               nullptr &&
           n == kSha256Size;
}

bool AesGcmSeal(ByteView key, ByteView nonce, ByteView aad, ByteView plain,
                std::span<uint8_t> out) {
    // `out` is the ciphertext followed by the tag: 100 bytes of plaintext need 100 + kGcmTagSize.
    if (!GcmArgsFit(key, nonce, aad, plain.size()) || out.size() != plain.size() + kGcmTagSize)
        return false;
    CipherCtx ctx = GcmContext(key, nonce, true);
    int n = 0;
    // AAD is fed with a null output buffer, so it is only authenticated, and it must come before
    // the plaintext.
    if (!ctx || (!aad.empty() &&
                 EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data(), int(aad.size())) != 1))
        return false;
    int written = 0;
    if (!plain.empty()) {
        if (EVP_EncryptUpdate(ctx.get(), out.data(), &n, plain.data(), int(plain.size())) != 1)
            return false;
        written = n;
    }
    // Final normally adds nothing here, yet `written` must equal the plaintext size before the tag
    // is stored after it.
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &n) != 1) return false;
    written += n;
    return size_t(written) == plain.size() &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kGcmTagSize),
                               out.data() + plain.size()) == 1;
}

bool AesGcmOpen(ByteView key, ByteView nonce, ByteView aad, ByteView sealed,
                std::span<uint8_t> out) {
    // Every failure ends in one flag, so the cleanse below runs on each failing path.
    const bool ok = [&] {
        if (sealed.size() < kGcmTagSize || out.size() != sealed.size() - kGcmTagSize ||
            !GcmArgsFit(key, nonce, aad, sealed.size()))
            return false;
        CipherCtx ctx = GcmContext(key, nonce, false);
        int n = 0;
        if (!ctx || (!aad.empty() &&
                     EVP_DecryptUpdate(ctx.get(), nullptr, &n, aad.data(), int(aad.size())) != 1))
            return false;
        // Gives Final a place to write when there is no plaintext, so `dst` is never null.
        uint8_t none[1];
        uint8_t* dst = out.empty() ? none : out.data();
        int written = 0;
        if (!out.empty()) {
            // Only the ciphertext, `sealed` without its trailing tag, is decrypted.
            if (EVP_DecryptUpdate(ctx.get(), dst, &n, sealed.data(), int(out.size())) != 1)
                return false;
            written = n;
        }
        // The tag is set before Final, which compares it in constant time.
        uint8_t tag[kGcmTagSize];
        std::copy(sealed.end() - kGcmTagSize, sealed.end(), tag);
        if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kGcmTagSize), tag) != 1)
            return false;
        // A tag mismatch makes Final fail, and with it the whole open.
        if (EVP_DecryptFinal_ex(ctx.get(), dst + written, &n) != 1) return false;
        return size_t(written + n) == out.size();
    }();
    // Decryption writes before the tag is checked: nothing of a failed
    // open may stay readable.
    if (!ok && !out.empty()) OPENSSL_cleanse(out.data(), out.size());
    return ok;
}

}  // namespace plat
