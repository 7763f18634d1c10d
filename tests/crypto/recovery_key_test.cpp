// Recovery keys as people copy and type them: round trips, forgiving
// input, and every single typo caught in the group where it was made.
#include "crypto/recovery_key.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "platform/crypto_prims.h"
#include "support/hex.h"

namespace {

using namespace crypto::secure;
using Status = RecoveryParse::Status;

// Digits and the letters without I, L, O and U: 32 symbols, used to check every character that
// FormatRecoveryKey prints.
constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Fills a key of the required size with random bytes. If that fails, the EXPECT records the
// failure but the test goes on.
plat::Secret RandomKey() {
    plat::Secret key = plat::Secret::Zeros(kRecoveryKeySize);
    EXPECT_TRUE(plat::RandomBytes(key.MutableKey()));
    return key;
}

// When the caller does not want the key, a local sink receives it, so ParseRecoveryKey always has
// somewhere to write.
RecoveryParse Parse(const std::wstring& typed, plat::Secret* key = nullptr) {
    plat::Secret ignored;
    return ParseRecoveryKey(plat::Secret(typed), key ? key : &ignored);
}

// The key with the separators dropped: 40 characters, 5 per group.
std::wstring Symbols(const std::wstring& formatted) {
    std::wstring s;
    for (wchar_t c : formatted)
        if (c != L'-') s += c;
    return s;
}

TEST(SecureRecoveryKey, FormatsAsEightGroupsAndParsesBack) {
    for (int k = 0; k < 20; ++k) {
        const plat::Secret key = RandomKey();
        const std::wstring text = FormatRecoveryKey(key).Text();
        // 47 = 8 groups of 5 symbols plus 7 dashes. The dashes sit at every index with i % 6 == 5:
        // 5, 11, …, 41.
        ASSERT_EQ(text.size(), 47u);
        for (size_t i = 0; i < text.size(); ++i) {
            if (i % 6 == 5)
                EXPECT_EQ(text[i], L'-') << i;
            else
                EXPECT_NE(std::string(kAlphabet).find(char(text[i])), std::string::npos) << i;
        }
        plat::Secret back;
        ASSERT_EQ(Parse(text, &back).status, Status::Ok) << k;
        EXPECT_EQ(testhex::Hex(back.Key()), testhex::Hex(key.Key()));
    }
    // A key that is not kRecoveryKeySize bytes formats to empty text.
    EXPECT_TRUE(FormatRecoveryKey(plat::Secret::Zeros(16)).empty()) << "a key of another size";
}

// A key printed by this version must be read by every later one.
TEST(SecureRecoveryKey, AKeyPrintedEarlierStillReads) {
    // Fixed text that decodes to the bytes 00 through 13 and formats back unchanged, which pins
    // the encoding in both directions.
    const std::wstring printed = L"000G8-40R4P-0M30P-E209X-185GX-R38ES-1W810-24GKP";
    plat::Secret key;
    ASSERT_EQ(Parse(printed, &key).status, Status::Ok);
    EXPECT_EQ(testhex::Hex(key.Key()), "000102030405060708090a0b0c0d0e0f10111213");
    EXPECT_EQ(FormatRecoveryKey(key).Text(), printed);
}

TEST(SecureRecoveryKey, TakesTheKeyAsPeopleTypeIt) {
    const plat::Secret key = RandomKey();
    const std::wstring text = FormatRecoveryKey(key).Text();
    std::wstring lower = text, spaced = text, fullWidth = text, similar = text, unicodeDash = text;
    for (auto& c : lower) c = wchar_t(std::towlower(c));
    for (auto& c : spaced) c = c == L'-' ? L' ' : c;
    // Adding 0xFEE0 moves printable ASCII into the full-width block; '-' becomes U+FF0D, for
    // example.
    for (auto& c : fullWidth) c = wchar_t(c + 0xFEE0);  // what a full-width input method types
    for (auto& c : similar) c = c == L'1' ? L'l' : c == L'0' ? L'O' : c;
    for (auto& c : unicodeDash) c = c == L'-' ? L'\u2014' : c;
    // Also accepted: no separators at all, surrounding whitespace and CRLF, and separators in the
    // wrong places: leading, doubled, and a split after 13 symbols in the middle of the third
    // group.
    const std::wstring inputs[] = {
        lower,
        spaced,
        fullWidth,
        similar,
        unicodeDash,
        Symbols(text),
        L"  " + text + L"\r\n",
        L"-" + Symbols(text).substr(0, 13) + L"  -- " + Symbols(text).substr(13),
    };
    for (const std::wstring& typed : inputs) {
        plat::Secret back;
        ASSERT_EQ(Parse(typed, &back).status, Status::Ok) << typed.size();
        EXPECT_EQ(testhex::Hex(back.Key()), testhex::Hex(key.Key()));
    }
}

// Every single substitution is caught and blamed on its own group. For example, index 12 gives
// group 3 and the mask 1 << 2 = 4, and the key is left empty.
TEST(SecureRecoveryKey, EverySingleTypoIsCaughtInItsGroup) {
    const std::wstring symbols = Symbols(FormatRecoveryKey(RandomKey()).Text());
    ASSERT_EQ(symbols.size(), 40u);
    // Any one character replaced by any other.
    for (size_t at = 0; at < symbols.size(); ++at) {
        for (const char* p = kAlphabet; *p; ++p) {
            if (wchar_t(*p) == symbols[at]) continue;
            std::wstring typo = symbols;
            typo[at] = wchar_t(*p);
            plat::Secret key;
            const RecoveryParse r = Parse(typo, &key);
            ASSERT_EQ(r.status, Status::BadCheck) << at << " " << *p;
            EXPECT_EQ(r.group, int(at / 5) + 1) << at;
            EXPECT_EQ(r.badGroups, 1u << (at / 5)) << at;
            EXPECT_TRUE(key.empty());
        }
    }
    // Neighbours swapped, the check character included.
    for (size_t at = 0; at + 1 < symbols.size(); ++at) {
        // Index at % 5 == 4 swaps across two groups, which makes two typos. Equal neighbours
        // change nothing.
        if (at % 5 == 4 || symbols[at] == symbols[at + 1]) continue;  // across groups: two typos
        std::wstring swapped = symbols;
        std::swap(swapped[at], swapped[at + 1]);
        const RecoveryParse r = Parse(swapped);
        ASSERT_EQ(r.status, Status::BadCheck) << at;
        EXPECT_EQ(r.group, int(at / 5) + 1) << at;
    }
    // Two groups typed in each other's place: both are named.
    const std::wstring moved = symbols.substr(5, 5) + symbols.substr(0, 5) + symbols.substr(10);
    const RecoveryParse r = Parse(moved);
    ASSERT_EQ(r.status, Status::BadCheck);
    EXPECT_EQ(r.group, 1);
    EXPECT_EQ(r.badGroups, 3u);
}

TEST(SecureRecoveryKey, WrongLengthsAndForeignCharactersAreNamed) {
    const std::wstring text = FormatRecoveryKey(RandomKey()).Text();
    const std::wstring symbols = Symbols(text);
    struct Case {
        std::wstring typed;
        Status status;
        int group;
    };
    // Length counts symbols only, and 39 or 41 give WrongLength with group 0. In the formatted
    // text, index 14 falls in group 3 (indices 12–16) and index 6 is the first of group 2. U is
    // not a symbol and is not taken as a lookalike.
    const Case cases[] = {
        {L"", Status::WrongLength, 0},
        {symbols.substr(1), Status::WrongLength, 0},
        {symbols + L"0", Status::WrongLength, 0},
        {text.substr(0, 14) + L"U" + text.substr(15), Status::BadCharacter, 3},
        {text.substr(0, 6) + L"!" + text.substr(7), Status::BadCharacter, 2},
        {text + L"岚", Status::BadCharacter, 8},  // after the key: the last group
        {L"_" + text, Status::BadCharacter, 1},
    };
    for (const Case& c : cases) {
        plat::Secret key;
        const RecoveryParse r = Parse(c.typed, &key);
        EXPECT_EQ(r.status, c.status) << c.typed.size();
        EXPECT_EQ(r.group, c.group) << c.typed.size();
        EXPECT_TRUE(key.empty());
    }
}

}  // namespace
