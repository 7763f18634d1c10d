// Published vectors through the system's crypto library (OpenSSL here, CNG
// in the Windows build under Wine): the glue must hand the right bytes to
// the right call.
#include "platform/crypto_prims.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/hex.h"

namespace {

using testhex::Bytes;
using testhex::Hex;
using testhex::Unhex;

// FIPS 180-2, appendix B (one block, two blocks, a million 'a'); the empty
// message from NIST's CAVP SHA256ShortMsg.rsp (Len = 0).
TEST(SecurePrims, Sha256KnownAnswers) {
    // Each entry pairs a message with its expected digest in lowercase hex, the form Hex()
    // produces, so the two compare as strings.
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [message, digest] : cases) {
        uint8_t out[plat::kSha256Size];
        // The failure message streams only the message's size, which names the case without
        // printing a million bytes for the last one.
        ASSERT_TRUE(plat::Sha256(Bytes(message), out)) << message.size();
        EXPECT_EQ(Hex(out), digest) << message.size() << " bytes";
    }
}

// RFC 4231, section 4 (test cases 1-4, 6, 7; case 5 truncates to 128 bits).
TEST(SecurePrims, HmacSha256Rfc4231) {
    // The key and data are std::string rather than const char*, so that keys full of zero-free
    // repeated bytes and 131-byte keys keep their exact lengths.
    struct Case {
        std::string key, data;
        const char* mac;
    };
    // The fifth entry's MAC has only 32 hex digits (16 bytes), so the loop below compares just
    // that prefix of the full 64-digit output.
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12"
                     "\x13\x14\x15\x16\x17\x18\x19"),
         std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size "
         "data. The key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    // Every case runs against a full 32-byte output buffer, including the truncated one.
    for (const Case& c : cases) {
        uint8_t out[plat::kSha256Size];
        ASSERT_TRUE(plat::HmacSha256(Bytes(c.key), Bytes(c.data), out)) << c.data;
        const std::string expected = c.mac;
        // Comparing only the first expected.size() hex digits is what lets case 5 pass: for the
        // others expected.size() is 64, the whole digest.
        EXPECT_EQ(Hex(out).substr(0, expected.size()), expected) << c.data;
    }
}

// RFC 7914, section 11 (PBKDF2-HMAC-SHA256, 64 bytes: two blocks).
TEST(SecurePrims, Pbkdf2Sha256Rfc7914) {
    // Both keys are 64 bytes, longer than one 32-byte SHA-256 block of PBKDF2 output, so the glue
    // must join two blocks correctly.
    struct Case {
        const char *password, *salt;
        uint32_t iterations;
        const char* key;
    };
    // The 80000-iteration case also checks that a large count reaches the library intact.
    const Case cases[] = {
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(64);
        ASSERT_TRUE(plat::Pbkdf2Sha256(Bytes(c.password), Bytes(c.salt), c.iterations, out));
        EXPECT_EQ(Hex(out), c.key) << c.password;
        // A shorter key is the first bytes of the longer one (RFC 8018, 5.2).
        std::vector<uint8_t> shorter(20);
        ASSERT_TRUE(plat::Pbkdf2Sha256(Bytes(c.password), Bytes(c.salt), c.iterations, shorter));
        // 20 bytes are 40 hex digits, so the short key must equal the first 40 characters of the
        // 64-byte key's hex.
        EXPECT_EQ(Hex(shorter), std::string(c.key).substr(0, 40)) << c.password;
    }
}

// Besides the empty password, this checks that a count of zero is refused rather than returning
// the salt-derived block unchanged.
TEST(SecurePrims, Pbkdf2TakesAnEmptyPassword) {
    // HMAC pads its key with zeros (RFC 2104), so the empty password and a
    // single NUL derive the same key: both libraries must take the empty one.
    std::vector<uint8_t> empty(32), nul(32);
    // An empty span ({}) is the password here, not a one-byte string.
    ASSERT_TRUE(plat::Pbkdf2Sha256({}, Bytes("salt"), 2, empty));
    ASSERT_TRUE(plat::Pbkdf2Sha256(Bytes(std::string(1, '\0')), Bytes("salt"), 2, nul));
    EXPECT_EQ(Hex(empty), Hex(nul));
    // The call must return false for zero iterations; the output buffer is not checked afterwards.
    EXPECT_FALSE(plat::Pbkdf2Sha256(Bytes("pw"), Bytes("salt"), 0, empty)) << "no iterations";
}

// The AES-256 test cases 13-16 of the GCM paper (McGrew and Viega, "The
// Galois/Counter Mode of Operation", appendix B).
struct GcmCase {
    int number;
    // All fields are hex text, turned into bytes with Unhex; an empty string gives an empty span.
    const char *key, *nonce, *aad, *plain, *cipher, *tag;
};
const char kKey15[] = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
const char kPlain15[] =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
    "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
const char kCipher15[] =
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
    "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad";
// Case 13 has no text and no associated data, case 14 one zero block, case 15 text only and case
// 16 text plus 20 bytes of associated data, so the four together reach every optional input of the
// call.
const GcmCase kGcmCases[] = {
    {13, "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {14, "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "00000000000000000000000000000000",
     "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {15, kKey15, "cafebabefacedbaddecaf888", "", kPlain15, kCipher15,
     "b094dac5d93471bdec1a502270e3cc6c"},
    {16, kKey15, "cafebabefacedbaddecaf888", "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     // Case 15's plain and cipher text without their last 4 bytes.
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(SecurePrims, AesGcmSealsAndOpensTheSpecificationCases) {
    for (const GcmCase& c : kGcmCases) {
        const auto key = Unhex(c.key), nonce = Unhex(c.nonce), aad = Unhex(c.aad),
                   plain = Unhex(c.plain);
        // The output must be exactly plain.size() plus one tag; the size test below shows that
        // less room is refused.
        std::vector<uint8_t> sealed(plain.size() + plat::kGcmTagSize);
        ASSERT_TRUE(plat::AesGcmSeal(key, nonce, aad, plain, sealed)) << "case " << c.number;
        EXPECT_EQ(Hex(sealed), std::string(c.cipher) + c.tag) << "case " << c.number;
        std::vector<uint8_t> opened(plain.size(), 0xAA);
        ASSERT_TRUE(plat::AesGcmOpen(key, nonce, aad, sealed, opened)) << "case " << c.number;
        EXPECT_EQ(Hex(opened), c.plain) << "case " << c.number;
        // A changed tag is refused whatever the text's length (case 13 has
        // none, and no associated data either).
        sealed.back() ^= 0x80;
        // Flipping the top bit of the tag's last byte must make the open fail even for case 13,
        // where the tag is the whole sealed buffer.
        EXPECT_FALSE(plat::AesGcmOpen(key, nonce, aad, sealed, opened)) << "case " << c.number;
    }
}

TEST(SecurePrims, AesGcmRefusesAnyChangeAndLeavesNothingReadable) {
    // Case 16 has 60 bytes of text, a 12-byte nonce and 20 bytes of associated data, so each of
    // the positions listed below exists.
    const GcmCase& c = kGcmCases[3];  // case 16: text, tag and associated data
    const auto key = Unhex(c.key), nonce = Unhex(c.nonce), aad = Unhex(c.aad);
    const auto sealed = Unhex(std::string(c.cipher) + c.tag);
    // For case 16 the sealed buffer is 60 + 16 = 76 bytes, so textSize is 60, the text spans 0..59
    // and the tag spans 60..75.
    const size_t textSize = sealed.size() - plat::kGcmTagSize;
    struct Change {
        const char* what;
        int field;  // 0 key, 1 nonce, 2 aad, 3 sealed
        size_t at;
    };
    // The positions hit the first and last byte of each input: 31 is the last of the 32-byte key,
    // 11 the last of the nonce, 19 the last of the associated data, and textSize and sealed.size()
    // - 1 the tag's first and last bytes.
    const Change changes[] = {
        {"key", 0, 31},
        {"nonce", 1, 0},
        {"nonce", 1, 11},
        {"aad", 2, 0},
        {"aad", 2, 19},
        {"first text byte", 3, 0},
        {"last text byte", 3, textSize - 1},
        {"tag", 3, textSize},
        {"tag's last byte", 3, sealed.size() - 1},
    };
    for (const Change& ch : changes) {
        // Fresh copies each round mean exactly one bit of one input differs from the good values.
        auto k = key, n = nonce, a = aad, s = sealed;
        std::vector<uint8_t>* fields[] = {&k, &n, &a, &s};
        (*fields[ch.field])[ch.at] ^= 0x01;
        std::vector<uint8_t> out(textSize, 0xAA);
        EXPECT_FALSE(plat::AesGcmOpen(k, n, a, s, out)) << ch.what;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }))
            << ch.what << ": a failed open left bytes behind";
    }
    // Cut short by a byte: the tag moves and no longer fits.
    std::vector<uint8_t> out(textSize - 1);
    // With 75 bytes the call takes the last 16 as the tag, so the tag boundary shifts by one and
    // the check fails even though the 59-byte output fits.
    EXPECT_FALSE(plat::AesGcmOpen(key, nonce, aad, {sealed.data(), sealed.size() - 1}, out));
}

// Each call has exactly one wrong size, so a refusal can only come from that size check.
TEST(SecurePrims, SizesThatDoNotFitTheCallAreRefused) {
    const std::vector<uint8_t> key(32), shortKey(16), nonce(12), longNonce(16), plain(10);
    std::vector<uint8_t> sealed(plain.size() + plat::kGcmTagSize), small(plain.size());
    EXPECT_FALSE(plat::AesGcmSeal(shortKey, nonce, {}, plain, sealed)) << "AES-128 key";
    EXPECT_FALSE(plat::AesGcmSeal(key, longNonce, {}, plain, sealed)) << "16-byte nonce";
    EXPECT_FALSE(plat::AesGcmSeal(key, nonce, {}, plain, small)) << "no room for the tag";
    ASSERT_TRUE(plat::AesGcmSeal(key, nonce, {}, plain, sealed));
    std::vector<uint8_t> opened(plain.size() + 1);
    EXPECT_FALSE(plat::AesGcmOpen(key, nonce, {}, sealed, opened)) << "output of a wrong size";
    // Fifteen bytes are one short of a 16-byte tag; the output is an empty span because no text
    // could come out.
    EXPECT_FALSE(plat::AesGcmOpen(key, nonce, {}, {sealed.data(), 15}, {})) << "less than a tag";
    // The digest array is 16 bytes, half a SHA-256 output, so both hash calls must refuse it
    // rather than write past it.
    uint8_t digest[16];
    EXPECT_FALSE(plat::Sha256(Bytes("abc"), digest));
    EXPECT_FALSE(plat::HmacSha256(Bytes("k"), Bytes("abc"), digest));
}

TEST(SecurePrims, RandomBytesFillLargeAndSmallBuffers) {
    std::vector<uint8_t> a(32), b(32);
    ASSERT_TRUE(plat::RandomBytes(a));
    ASSERT_TRUE(plat::RandomBytes(b));
    // Two independent 32-byte draws agree with probability 2^-256, so equality here means the
    // buffer was not filled.
    EXPECT_NE(a, b);
    // Bigger than one call to the library: the tail is filled too.
    std::vector<uint8_t> big((size_t(1) << 21) + 7);
    // The buffer is 2^21 + 7 = 2,097,159 bytes; the odd 7 leaves a remainder that does not fill a
    // whole chunk.
    ASSERT_TRUE(plat::RandomBytes(big));
    // Only the last 64 bytes are checked, because an unfilled tail would still hold the zeros the
    // vector started with; all 64 being random zeros has probability 2^-512.
    EXPECT_FALSE(std::all_of(big.end() - 64, big.end(), [](uint8_t x) { return x == 0; }));
}

TEST(SecurePrims, ThreadsShareTheAlgorithms) {
    // The Windows build opens each algorithm once and shares the handle.
    const GcmCase& c = kGcmCases[3];
    // These buffers are shared read-only by every thread; each thread owns its sealed and mac
    // outputs.
    const auto key = Unhex(c.key), nonce = Unhex(c.nonce), aad = Unhex(c.aad),
               plain = Unhex(c.plain);
    const std::string expected = std::string(c.cipher) + c.tag;
    // Failures are counted in an atomic and checked once after all threads join, rather than
    // asserting inside the threads.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Four threads, each running 200 rounds of AES-GCM and HMAC, interleave calls on the shared
    // algorithms, and every result must equal the single-threaded answer.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int k = 0; k < 200; ++k) {
                std::vector<uint8_t> sealed(plain.size() + plat::kGcmTagSize);
                uint8_t mac[plat::kSha256Size];
                // Short-circuiting means that a failed seal skips the comparison, and any failure
                // or mismatch counts as one wrong round.
                if (!plat::AesGcmSeal(key, nonce, aad, plain, sealed) || Hex(sealed) != expected ||
                    !plat::HmacSha256(Bytes("Jefe"), Bytes("what do ya want for nothing?"), mac) ||
                    Hex(mac) != "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843")
                    ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    // Zero means all 800 rounds produced the published ciphertext, tag and MAC.
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
