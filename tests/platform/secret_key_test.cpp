// plat::Secret holding key bytes: copies of their own, nothing left when
// moved or cleared, and the text side unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/secret.h"
#include "platform/text.h"

namespace {

TEST(SecureKeyBytes, CopiesStandAloneMovesEmptyAndClearEmpties) {
    const uint8_t raw[5] = {1, 2, 3, 4, 5};
    plat::Secret key = plat::Secret::Bytes(raw, sizeof raw);
    ASSERT_EQ(key.Key().size(), 5u);
    EXPECT_EQ(std::memcmp(key.Key().data(), raw, 5), 0);
    EXPECT_TRUE(key.Text().empty());
    EXPECT_FALSE(key.empty());

    plat::Secret copy = key;
    ASSERT_NE(copy.Key().data(), key.Key().data());
    copy.MutableKey()[0] = 9;
    EXPECT_EQ(key.Key()[0], 1) << "a copy has bytes of its own";

    plat::Secret assigned(std::wstring(L"口令"));
    assigned = key;
    EXPECT_TRUE(assigned.Text().empty()) << "assignment replaces the text too";
    EXPECT_EQ(assigned.Key().size(), 5u);

    plat::Secret moved = std::move(key);
    EXPECT_TRUE(key.empty());  // NOLINT(bugprone-use-after-move): a moved-from secret is empty
    EXPECT_TRUE(key.Key().empty());
    EXPECT_EQ(moved.Key()[4], 5);
    moved.Clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_TRUE(moved.Key().empty());

    plat::Secret zeros = plat::Secret::Zeros(32);
    ASSERT_EQ(zeros.Key().size(), 32u);
    for (uint8_t b : zeros.Key()) EXPECT_EQ(b, 0);
    EXPECT_TRUE(plat::Secret::Zeros(0).empty());
}

TEST(SecureKeyBytes, Utf8OfEncodesAsToUtf8Does) {
    const std::wstring cases[] = {
        L"",
        L"password",
        L"岚栩只读加密",
        L"a\U0001F600z",                                // a pair in UTF-16
        std::wstring(1, static_cast<wchar_t>(0xD800)),  // lone surrogate: U+FFFD
        std::wstring(300, L'密'),
    };
    for (const std::wstring& text : cases) {
        const plat::Secret bytes = plat::Secret::Utf8Of(plat::Secret(text));
        const std::string expected = plat::ToUtf8(text);
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(bytes.Key().data()), bytes.Key().size()),
            expected)
            << text.size() << " characters";
    }
}

#ifdef __linux__
// The count of locked memory the kernel keeps for the process, in kB.
long LockedKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// AddressSanitizer answers mlock itself and locks nothing, so the kernel's
// count cannot be checked under it.
#if defined(__SANITIZE_ADDRESS__)
#define ULX_MLOCK_IS_REAL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ULX_MLOCK_IS_REAL 0
#endif
#endif
#ifndef ULX_MLOCK_IS_REAL
#define ULX_MLOCK_IS_REAL 1
#endif

TEST(SecureKeyBytes, LockedSaysWhatTheKernelDid) {
    if (!ULX_MLOCK_IS_REAL) GTEST_SKIP() << "AddressSanitizer does not pass mlock on";
    const long before = LockedKb();
    {
        plat::Secret key = plat::Secret::Zeros(32);
        if (!key.Locked()) GTEST_SKIP() << "this process may not lock memory (RLIMIT_MEMLOCK)";
        EXPECT_GT(LockedKb(), before);
        plat::Secret copy = key;
        ASSERT_TRUE(copy.Locked());
        copy.Clear();
        // Pages of their own: clearing the copy leaves the key's page locked.
        EXPECT_GT(LockedKb(), before);
    }
    EXPECT_EQ(LockedKb(), before);
}
#endif

}  // namespace
