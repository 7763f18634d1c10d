// The secure store header: the store key wrapped by the password and the
// recovery key, every field bound, a strict parser, and the subkeys.
#include "crypto/secure_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/recovery_key.h"
#include "support/hex.h"

namespace {

using namespace crypto::secure;
using testhex::Bytes;
using testhex::Hex;
using testhex::Unhex;

// A low count; the fixture below holds LowCostHeadersForTests, which the cost tests show lets
// counts under kMinIterations through.
constexpr uint32_t kTestIterations = 1000;

plat::Secret Password(const wchar_t* text) {
    return plat::Secret(std::wstring(text));
}

// Secrets are compared by the hex of their key bytes.
std::string KeyHex(const plat::Secret& key) {
    return Hex(key.Key());
}

// RFC 5869, appendix A, test cases 1 and 3 (HKDF with SHA-256).
TEST(SecureHkdf, Rfc5869) {
    struct Case {
        const char *ikm, *salt, *info, *prk, *okm;
    };
    const Case cases[] = {
        {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c",
         "f0f1f2f3f4f5f6f7f8f9", "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "",
         "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const Case& c : cases) {
        // 32 bytes of pseudorandom key, the SHA-256 output size, and 42 bytes of output, the
        // length both expected strings have.
        std::vector<uint8_t> prk(32), okm(42);
        ASSERT_TRUE(HkdfExtract(Unhex(c.salt), Unhex(c.ikm), prk));
        EXPECT_EQ(Hex(prk), c.prk);
        ASSERT_TRUE(HkdfExpand(prk, Unhex(c.info), okm));
        EXPECT_EQ(Hex(okm), c.okm);
    }
}

TEST(SecureStoreKeys, EachSubkeyIsItsOwn) {
    // 64 hex digits give a 32-byte store key.
    const plat::Secret storeKey = plat::Secret::Bytes(Unhex(std::string(64, '7')));
    StoreKeys keys;
    ASSERT_TRUE(DeriveStoreKeys(storeKey, &keys));
    const std::string all[] = {KeyHex(storeKey), KeyHex(keys.content), KeyHex(keys.nameIv),
                               KeyHex(keys.nameCipher), KeyHex(keys.folder)};
    // i starts at 1 so each subkey is checked to be 32 bytes and compared with the store key and
    // every subkey before it.
    for (size_t i = 1; i < std::size(all); ++i) {
        EXPECT_EQ(all[i].size(), 64u);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(all[i], all[j]) << i << " " << j;
    }
    StoreKeys none;
    // A 16-byte store key is refused.
    EXPECT_FALSE(DeriveStoreKeys(plat::Secret::Zeros(16), &none)) << "a key of the wrong size";
}

class SecureHeader : public ::testing::Test {
  protected:
    // Members are built before SetUp runs, so lowCost_ is already in force when the low-count
    // store is made.
    void SetUp() override {
        ASSERT_TRUE(CreateStore(Password(L"岚栩密码"), kTestIterations, &made_));
    }

    NewStore made_;
    LowCostHeadersForTests lowCost_;
};

TEST_F(SecureHeader, OpensWithThePasswordAndTheRecoveryKeyOnly) {
    ASSERT_EQ(made_.storeKey.Key().size(), kKeySize);
    ASSERT_EQ(made_.recoveryKey.Key().size(), kRecoveryKeySize);
    StoreHeader parsed;
    // Opens the header as parsed back from its bytes, not the one held in memory.
    ASSERT_EQ(ParseHeader(SerializeHeader(made_.header), &parsed), HeaderParse::Ok);
    EXPECT_EQ(parsed.iterations, kTestIterations);

    plat::Secret key;
    ASSERT_EQ(OpenWithPassword(parsed, Password(L"岚栩密码"), &key), Unlock::Opened);
    EXPECT_EQ(KeyHex(key), KeyHex(made_.storeKey));
    plat::Secret byRecovery;
    ASSERT_EQ(OpenWithRecoveryKey(parsed, made_.recoveryKey, &byRecovery), Unlock::Opened);
    EXPECT_EQ(KeyHex(byRecovery), KeyHex(made_.storeKey));

    // A prefix, a trailing space, the empty password and another word must all be refused and
    // leave the key empty.
    for (const wchar_t* wrong : {L"岚栩密", L"岚栩密码 ", L"", L"LANXU"}) {
        plat::Secret none;
        EXPECT_EQ(OpenWithPassword(parsed, Password(wrong), &none), Unlock::Refused) << wrong;
        EXPECT_TRUE(none.empty());
    }
    plat::Secret otherRecovery = made_.recoveryKey;
    // One bit of byte 19 changed must already be refused.
    otherRecovery.MutableKey()[19] ^= 1;
    plat::Secret none;
    EXPECT_EQ(OpenWithRecoveryKey(parsed, otherRecovery, &none), Unlock::Refused);
    EXPECT_EQ(OpenWithRecoveryKey(parsed, plat::Secret::Zeros(32), &none), Unlock::Refused);
    EXPECT_TRUE(none.empty());

    // Two stores never share a key, a salt or a recovery key.
    NewStore other;
    ASSERT_TRUE(CreateStore(Password(L"岚栩密码"), kTestIterations, &other));
    EXPECT_NE(KeyHex(other.storeKey), KeyHex(made_.storeKey));
    // Each store gets its own random key, salt and recovery key.
    EXPECT_NE(other.header.salt, made_.header.salt);
    EXPECT_NE(KeyHex(other.recoveryKey), KeyHex(made_.recoveryKey));
}

TEST_F(SecureHeader, ANewPasswordWrapsTheSameStoreKey) {
    StoreHeader h = made_.header;
    // Only the password's wrap changes: a new salt and count, while the recovery wrap stays byte
    // for byte.
    ASSERT_TRUE(ChangePassword(&h, made_.storeKey, Password(L"new one"), kTestIterations + 1));
    EXPECT_EQ(h.iterations, kTestIterations + 1);
    EXPECT_NE(h.salt, made_.header.salt) << "a new password gets a new salt";
    EXPECT_EQ(h.recoveryWrap, made_.header.recoveryWrap);

    plat::Secret key;
    EXPECT_EQ(OpenWithPassword(h, Password(L"岚栩密码"), &key), Unlock::Refused);
    ASSERT_EQ(OpenWithPassword(h, Password(L"new one"), &key), Unlock::Opened);
    EXPECT_EQ(KeyHex(key), KeyHex(made_.storeKey));
    ASSERT_EQ(OpenWithRecoveryKey(h, made_.recoveryKey, &key), Unlock::Opened);
    EXPECT_EQ(KeyHex(key), KeyHex(made_.storeKey));

    plat::Secret newRecovery;
    // A new recovery key replaces the old one, which stops working, while the password wrap is
    // kept.
    ASSERT_TRUE(ReplaceRecoveryKey(&h, made_.storeKey, &newRecovery));
    EXPECT_EQ(OpenWithRecoveryKey(h, made_.recoveryKey, &key), Unlock::Refused);
    ASSERT_EQ(OpenWithRecoveryKey(h, newRecovery, &key), Unlock::Opened);
    EXPECT_EQ(KeyHex(key), KeyHex(made_.storeKey));
    ASSERT_EQ(OpenWithPassword(h, Password(L"new one"), &key), Unlock::Opened);
}

TEST(SecureHeaderCost, NeverWrittenBelowTheFloorOutsideTests) {
    NewStore made;
    // Outside the seam CreateStore keeps the count within kMinIterations to kMaxIterations.
    EXPECT_FALSE(CreateStore(Password(L"pw"), kMinIterations - 1, &made));
    EXPECT_FALSE(CreateStore(Password(L"pw"), kMaxIterations + 1, &made));
    ASSERT_TRUE(CreateStore(Password(L"pw"), kMinIterations, &made));
    StoreHeader h = made.header;
    EXPECT_FALSE(ChangePassword(&h, made.storeKey, Password(L"pw2"), kMinIterations - 1));
    // A refused ChangePassword leaves the header exactly as it was.
    EXPECT_EQ(SerializeHeader(h), SerializeHeader(made.header))
        << "a refused change changes nothing";
    {
        LowCostHeadersForTests lowCost;
        EXPECT_TRUE(ChangePassword(&h, made.storeKey, Password(L"pw2"), 1));
        // Inside the seam a count of 1 is allowed but 0 never is.
        EXPECT_FALSE(ChangePassword(&h, made.storeKey, Password(L"pw2"), 0));
    }
    EXPECT_FALSE(CreateStore(Password(L"pw"), 1, &made)) << "the seam ends with its scope";
    // A low count still opens: the count is bound into the wrap.
    plat::Secret key;
    // The floor binds writers only: a header written with count 1 still opens once the seam is
    // gone.
    EXPECT_EQ(OpenWithPassword(h, Password(L"pw2"), &key), Unlock::Opened);
}

TEST(SecureHeaderCost, CalibrationStaysBetweenTheBounds) {
    // No time at all gives the floor, a very long time the calibration cap, and anything between
    // is rounded to a multiple of 10000.
    EXPECT_EQ(CalibrateIterations(std::chrono::milliseconds(0)), kMinIterations);
    EXPECT_EQ(CalibrateIterations(std::chrono::hours(10)), kMaxCalibratedIterations);
    const uint32_t second = CalibrateIterations(std::chrono::seconds(1));
    EXPECT_GE(second, kMinIterations);
    EXPECT_LE(second, kMaxCalibratedIterations);
    EXPECT_EQ(second % 10000, 0u);
}

// Every field of the header, changed on the medium: the parser refuses
// what no writer makes, and each wrap refuses a change to what it binds.
TEST_F(SecureHeader, EveryChangedFieldIsCaught) {
    // Which unlock still works once a field has changed.
    enum Opens { Neither, PasswordOnly, RecoveryOnly };
    struct Change {
        const char* field;
        size_t at;
        uint8_t mask;  // the bits flipped
        HeaderParse parse;
        Opens opens;  // when it parses
    };
    // Fields at fixed offsets, counts little-endian. Password fields break only the password;
    // recovery fields break only the recovery key, so neither wrap binds the other's fields.
    // Flipping 0x80 into byte 19 of a count of 1000 gives 2147484648, above the maximum.
    const Change changes[] = {
        {"magic", 0, 0x01, HeaderParse::NotAHeader, Neither},
        {"magic end", 7, 0x01, HeaderParse::NotAHeader, Neither},
        {"version", 8, 0x02, HeaderParse::NewerVersion, Neither},
        {"version high byte", 9, 0x01, HeaderParse::NewerVersion, Neither},
        {"flags", 10, 0x01, HeaderParse::Damaged, Neither},
        {"kdf", 12, 0x01, HeaderParse::Damaged, Neither},
        {"kdf reserved", 14, 0x01, HeaderParse::Damaged, Neither},
        {"iterations", 16, 0x01, HeaderParse::Ok, RecoveryOnly},
        {"iterations high byte", 19, 0x80, HeaderParse::Damaged, Neither},  // beyond the maximum
        {"salt", 20, 0x01, HeaderParse::Ok, RecoveryOnly},
        {"salt end", 51, 0x01, HeaderParse::Ok, RecoveryOnly},
        {"password nonce", 52, 0x01, HeaderParse::Ok, RecoveryOnly},
        {"password wrap", 64, 0x01, HeaderParse::Ok, RecoveryOnly},
        {"password tag", 100, 0x01, HeaderParse::Ok, RecoveryOnly},
        {"recovery kind", 112, 0x01, HeaderParse::Damaged, Neither},
        {"recovery reserved", 115, 0x01, HeaderParse::Damaged, Neither},
        {"recovery salt", 116, 0x01, HeaderParse::Ok, PasswordOnly},
        {"recovery nonce", 148, 0x01, HeaderParse::Ok, PasswordOnly},
        {"recovery wrap", 160, 0x01, HeaderParse::Ok, PasswordOnly},
        {"recovery tag", 207, 0x01, HeaderParse::Ok, PasswordOnly},
    };
    const std::string bytes = SerializeHeader(made_.header);
    ASSERT_EQ(bytes.size(), kHeaderSize);
    for (const Change& c : changes) {
        std::string changed = bytes;
        changed[c.at] = char(changed[c.at] ^ c.mask);
        StoreHeader h;
        ASSERT_EQ(ParseHeader(changed, &h), c.parse) << c.field;
        if (c.parse != HeaderParse::Ok) continue;
        plat::Secret key;
        // Each unlock must succeed exactly when the table says it still should.
        EXPECT_EQ(OpenWithPassword(h, Password(L"岚栩密码"), &key) == Unlock::Opened,
                  c.opens == PasswordOnly)
            << c.field;
        EXPECT_EQ(OpenWithRecoveryKey(h, made_.recoveryKey, &key) == Unlock::Opened,
                  c.opens == RecoveryOnly)
            << c.field;
    }
}

TEST_F(SecureHeader, ParserRefusesWrongSizesAndBounds) {
    const std::string bytes = SerializeHeader(made_.header);
    StoreHeader h;
    // Up to 7 bytes the magic is incomplete, so NotAHeader; from 8 bytes any wrong size is
    // Damaged; all zeros fail the magic.
    const std::pair<std::string, HeaderParse> cases[] = {
        {"", HeaderParse::NotAHeader},
        {bytes.substr(0, 7), HeaderParse::NotAHeader},
        {bytes.substr(0, 8), HeaderParse::Damaged},
        {bytes.substr(0, 9), HeaderParse::Damaged},
        {bytes.substr(0, 10), HeaderParse::Damaged},
        {bytes.substr(0, kHeaderSize - 1), HeaderParse::Damaged},
        {bytes + '\0', HeaderParse::Damaged},
        {bytes + bytes, HeaderParse::Damaged},
        {std::string(kHeaderSize, '\0'), HeaderParse::NotAHeader},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(ParseHeader(input, &h), expected) << input.size() << " bytes";

    // Writes n little-endian into bytes 16 to 19: 1000 becomes e8 03 00 00.
    auto withCount = [&](uint32_t n) {
        std::string b = bytes;
        for (int k = 0; k < 4; ++k) b[16 + k] = char((n >> (8 * k)) & 0xFF);
        return b;
    };
    auto withVersion = [&](uint16_t v) {
        std::string b = bytes;
        b[8] = char(v & 0xFF);
        b[9] = char(v >> 8);
        return b;
    };
    // The parser's bounds are 1 to kMaxIterations; the kMinIterations floor is left to the
    // writers.
    EXPECT_EQ(ParseHeader(withCount(0), &h), HeaderParse::Damaged);
    EXPECT_EQ(ParseHeader(withCount(kMaxIterations + 1), &h), HeaderParse::Damaged);
    EXPECT_EQ(ParseHeader(withCount(0xFFFFFFFF), &h), HeaderParse::Damaged);
    ASSERT_EQ(ParseHeader(withCount(kMaxIterations), &h), HeaderParse::Ok);
    EXPECT_EQ(h.iterations, kMaxIterations);
    ASSERT_EQ(ParseHeader(withCount(1), &h), HeaderParse::Ok);
    // Version 0 is Damaged; a higher version with extra bytes is NewerVersion, since a later
    // header may be longer.
    EXPECT_EQ(ParseHeader(withVersion(0), &h), HeaderParse::Damaged);
    // A later version may be longer: it is named as such, not as damage.
    EXPECT_EQ(ParseHeader(withVersion(2) + "more", &h), HeaderParse::NewerVersion);
    // Serializing what was parsed gives the same bytes.
    ASSERT_EQ(ParseHeader(bytes, &h), HeaderParse::Ok);
    // Parsing then serializing gives the same bytes back.
    EXPECT_EQ(SerializeHeader(h), bytes);
}

// A header this version wrote (password "岚栩密码" as UTF-8, 1000
// iterations): every later version, on both builds, must open it to the
// same store key, by the password and by the recovery key.
TEST(SecureHeaderFormat, AHeaderMadeEarlierStillOpens) {
    // A fixed header whose expected store key and recovery key follow as hex.
    const auto header = Unhex(
        "554c584a4d5345430100000001000000e8030000359590dff2f97f4d5c526659"
        "b0d2ee3f722356794a8081d9d0ff5703aa107a4e4e596a9c33a03d98e9150c52"
        "114a49e4e7eee37f34ab1b73642f52c333b4db278e49d59291c2397ff7de0fd6"
        "3d32f48023473918ec7cde57b8745cbf01000000cee2ce720318be88a624f330"
        "7d8a0579277356088f82c2fed6f110cfbad0579c421fcb0aeb61d92533e9a681"
        "ed341285408b7f3aabeb7d8d96752cebb63785ed25dfe989337b423db03ef8ee"
        "7fccbb60cdd49fd8a0d9f2615cbc4697");
    const std::string storeKey = "c1ef705e1e657dfcdd55b0a161156caaecf74f884fa296294e872a49393a6734";
    const std::string recoveryKey = "d78d97d3ffde84e3137845d1352ed0c39468b3a7";
    StoreHeader h;
    ASSERT_EQ(ParseHeader({reinterpret_cast<const char*>(header.data()), header.size()}, &h),
              HeaderParse::Ok);
    plat::Secret key;
    ASSERT_EQ(OpenWithPassword(h, Password(L"岚栩密码"), &key), Unlock::Opened);
    EXPECT_EQ(KeyHex(key), storeKey);
    ASSERT_EQ(OpenWithRecoveryKey(h, plat::Secret::Bytes(Unhex(recoveryKey)), &key),
              Unlock::Opened);
    EXPECT_EQ(KeyHex(key), storeKey);
}

}  // namespace
