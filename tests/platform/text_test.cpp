/*
 * Checks the wide-text helpers in platform/text.h by calling them directly and comparing results
 * with literal values. The helpers covered are joining literals at compile time, folding the case
 * of ASCII letters only, trimming, wiping string buffers in place, holding text in plat::Secret,
 * and converting wide text to and from UTF-8 or the ANSI code page. In the conversion tests, input
 * that cannot be converted becomes U+FFFD or '?'. The ANSI tests need the process code page to be
 * 936. Off Windows they also read ULXJM_ACP, which the last test sets and then unsets so the
 * default comes back.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/fixed_text.h"
#include "platform/secret.h"

namespace {

// Parts in order, their own terminators dropped, one at the end.
TEST(TextJoin, PartsInOrderWithOneTerminator) {
    static constexpr wchar_t kMiddle[] = L"乙";
    // The join is constexpr, so its size is known at compile time: 1 + 0 + 1 + 2 characters gives
    // 4, and the single terminator makes 5.
    constexpr auto joined = plat::JoinTexts(L"甲", L"", kMiddle, L"丙丁");
    static_assert(joined.size() == 5);
    EXPECT_EQ(std::wstring(joined.data()), L"甲乙丙丁");
    EXPECT_EQ(joined.back(), L'\0');
}

TEST(TextCompare, FoldsAsciiLettersOnly) {
    EXPECT_TRUE(plat::EqualsNoCase(L"Desktop.INI", L"desktop.ini"));
    EXPECT_FALSE(plat::EqualsNoCase(L"desktop.ini", L"desktop.in"));
    EXPECT_FALSE(plat::EqualsNoCase(L"É", L"é")) << "only ASCII letters fold";
    EXPECT_FALSE(plat::EqualsNoCase(L"[", L"{")) << "no folding outside the letters";
    EXPECT_EQ(plat::Fold(L"AbC岚Z@"), L"abc岚z@");
    EXPECT_TRUE(plat::StartsWithNoCase(L"ULXJM.exe", L"ulxjm"));
    EXPECT_FALSE(plat::StartsWithNoCase(L"ulx", L"ulxjm"));
    EXPECT_TRUE(plat::EndsWithNoCase(L"a.ZPWENC0", L".zpwenc0"));
    EXPECT_FALSE(plat::EndsWithNoCase(L"enc0", L".zpwenc0"));
    // "CX" folds to "cx", which first matches the "Cx" at index 5; an empty needle matches at 0,
    // and a needle longer than the text gives npos.
    EXPECT_EQ(plat::FindNoCase(L"abcABCx", L"CX"), 5u);
    EXPECT_EQ(plat::FindNoCase(L"abc", L""), 0u);
    EXPECT_EQ(plat::FindNoCase(L"abc", L"abcd"), std::wstring::npos);
    // A false start at index 0 must not skip index 1, where "ab" is found.
    EXPECT_EQ(plat::FindNoCase(L"aab", L"ab"), 1u);
}

TEST(TextTrim, RemovesBlanksTabsAndLineEndsAtBothEnds) {
    EXPECT_EQ(plat::Trim(L" \t\r\n a b \r\n"), L"a b");
    EXPECT_EQ(plat::Trim(L" \t "), L"");
    EXPECT_EQ(plat::Trim(L"x"), L"x");
}

TEST(TextWipe, OverwritesTheWholeBuffer) {
    std::string s(64, 'k');
    s.resize(8);  // the tail beyond size() still holds the old secret
    const char* p = s.data();
    // The capacity is saved before the wipe so the loop checks every character of the old
    // allocation, not just the eight left in size().
    size_t cap = s.capacity();
    plat::Wipe(s);
    EXPECT_TRUE(s.empty());
    // Wipe must keep the same buffer, because the loop below reads through the saved pointer.
    ASSERT_EQ(s.data(), p);
    for (size_t i = 0; i < cap; ++i) ASSERT_EQ(p[i], '\0') << i;
    std::wstring w = L"口令口令口令口令口令口令口令口令";
    plat::Wipe(w);
    EXPECT_TRUE(w.empty());
}

TEST(TextSecret, CopiesStandAloneAndNothingIsLeftWhereASecretWas) {
    std::wstring typed = L"口令口令口令口令口令口令口令口令";
    // The Secret takes the caller's string by move, so the typed text is not left behind in the
    // caller's variable.
    plat::Secret held(std::move(typed));
    EXPECT_TRUE(typed.empty());
    plat::Secret copy = held;
    plat::Secret moved = std::move(held);
    EXPECT_TRUE(held.empty());  // NOLINT(bugprone-use-after-move): a moved-from secret is empty
    EXPECT_EQ(moved.Text(), copy.Text());

    // Clearing overwrites the buffer in place, and the copy keeps its own.
    const wchar_t* p = moved.Text().data();
    const size_t cap = moved.Text().capacity();
    moved.Clear();
    EXPECT_TRUE(moved.empty());
    // Same pointer as before: Clear overwrites the existing buffer rather than swapping in a new
    // one, so the old characters can be checked as zeros.
    ASSERT_EQ(moved.Text().data(), p);
    for (size_t i = 0; i < cap; ++i) ASSERT_EQ(p[i], L'\0') << i;
    EXPECT_EQ(copy.Text(), L"口令口令口令口令口令口令口令口令");

    copy = plat::Secret(std::wstring(L"新"));
    EXPECT_EQ(copy.Text(), L"新");
}

TEST(TextUtf8, RoundTripsIncludingOutsideTheBmp) {
    const std::wstring text = L"岚栩 a\U0001F600";
    // U+1F600 lies outside the BMP and takes four UTF-8 bytes, so the round trip covers characters
    // that need more than one 16-bit unit.
    const std::string bytes = "\xE5\xB2\x9A\xE6\xA0\xA9 a\xF0\x9F\x98\x80";
    EXPECT_EQ(plat::ToUtf8(text), bytes);
    EXPECT_EQ(plat::FromUtf8(bytes), text);
}

TEST(TextUtf8, BrokenInputBecomesReplacementCharacters) {
    struct Case {
        const char* bytes;
        const wchar_t* text;
    } cases[] = {
        {"a\xFFz", L"a\uFFFDz"},          // never a UTF-8 byte
        {"a\xE5\xB2", L"a\uFFFD"},        // cut short at the end
        {"\xE5\xB2z", L"\uFFFDz"},        // cut short before ASCII
        {"\xC0\xAF", L"\uFFFD\uFFFD"},    // overlong '/'
        {"\xED\xA0\x80", L"\uFFFD"},      // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD"},  // beyond U+10FFFF
    };
    // A cut-short sequence becomes one U+FFFD, while each byte of the overlong pair becomes its
    // own.
    for (const auto& c : cases) EXPECT_EQ(plat::FromUtf8(c.bytes), c.text) << c.bytes;
    // A lone surrogate cannot be written as UTF-8 either.
    std::wstring lone(1, static_cast<wchar_t>(0xD800));
    EXPECT_EQ(plat::ToUtf8(L"a" + lone + L"b"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(TextAnsi, CodePage936RoundTripsChineseAndMarksWhatItLacks) {
    // Every byte string below is written for 936, so the test stops here if another code page is
    // active.
    ASSERT_EQ(plat::AnsiCodePage(), 936u) << "tests expect the Chinese ANSI code page";
    const std::string gbk = "\xE1\xB0\xE8\xF2";  // 岚栩
    EXPECT_EQ(plat::ToAnsi(L"岚栩"), gbk);
    EXPECT_EQ(plat::FromAnsi(gbk), L"岚栩");
    EXPECT_EQ(plat::ToAnsi(L"ulxjm.exe 只读"), "ulxjm.exe \xD6\xBB\xB6\xC1");
    // Characters the code page cannot hold become '?' rather than being dropped.
    EXPECT_EQ(plat::ToAnsi(L"a\uAC00b"), "a?b") << "Hangul is not in code page 936";
    EXPECT_EQ(plat::FromAnsi("\x80"), L"\u20AC") << "0x80 is the euro sign in 936";
    EXPECT_EQ(plat::ToAnsi(L""), "");
    EXPECT_EQ(plat::FromAnsi(""), L"");
}

#ifndef _WIN32
TEST(TextAnsi, InvalidBytesAndOtherCodePages) {
    EXPECT_EQ(plat::FromAnsi("a\xFF"
                             "b"),
              L"a?b");
    EXPECT_EQ(plat::FromAnsi("a\xE1"), L"a?") << "lead byte cut off at the end";
    ::setenv("ULXJM_ACP", "65001", 1);
    // Off Windows, ULXJM_ACP picks the code page; with 65001, ToAnsi gives the same bytes as
    // ToUtf8.
    EXPECT_EQ(plat::AnsiCodePage(), 65001u);
    EXPECT_EQ(plat::ToAnsi(L"岚"), "\xE5\xB2\x9A");
    ::setenv("ULXJM_ACP", "1252", 1);
    // Code page 1252 holds é as a single byte but has no 岚, so that character becomes '?'.
    EXPECT_EQ(plat::ToAnsi(L"é岚"), "\xE9?");
    EXPECT_EQ(plat::FromAnsi("\x80"), L"\u20AC");
    ::setenv("ULXJM_ACP", "99999", 1);
    // An unknown number is ignored and the default is used rather than failing.
    EXPECT_EQ(plat::AnsiCodePage(), 936u) << "an unknown code page falls back";
    ::unsetenv("ULXJM_ACP");
    // Once the variable is unset the default returns, which leaves the environment as the other
    // tests expect.
    EXPECT_EQ(plat::AnsiCodePage(), 936u);
}
#endif

}  // namespace
