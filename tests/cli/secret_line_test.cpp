// The buffer a password line is read into: its text is exact across every
// growth, and no buffer it lets go of still holds any of the text.
#include "cli/secret_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

namespace {

// Counts the buffers given back while they still held something.
struct Frees {
    int total = 0;
    int dirty = 0;
};
Frees g_frees;

template <typename T>
struct Recording {
    using value_type = T;
    Recording() = default;
    template <typename U>
    Recording(const Recording<U>&) {}
    T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, size_t n) {
        ++g_frees.total;
        if (std::any_of(p, p + n, [](T c) { return c != T(0); })) ++g_frees.dirty;
        std::allocator<T>().deallocate(p, n);
    }
    template <typename U>
    bool operator==(const Recording<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const Recording<U>&) const {
        return false;
    }
};
using Bytes = std::basic_string<char, std::char_traits<char>, Recording<char>>;
using Wide = std::basic_string<wchar_t, std::char_traits<wchar_t>, Recording<wchar_t>>;

template <typename Str>
Str Typed(size_t length) {
    Str s;
    for (size_t i = 0; i < length; ++i) s.push_back(typename Str::value_type('a' + i % 26));
    return s;
}

template <typename Str>
void ExpectWholeAndWiped() {
    // Lengths around each doubling of the buffer, and far beyond it.
    for (size_t length : {0, 1, 63, 64, 65, 127, 128, 129, 1000}) {
        SCOPED_TRACE(length);
        const Str expected = Typed<Str>(length);
        g_frees = {};
        {
            cli::SecretLine<Str> line;
            for (auto c : expected) line.Push(c);
            EXPECT_EQ(line.Text(), expected);
        }
        EXPECT_GT(g_frees.total, 0);
        EXPECT_EQ(g_frees.dirty, 0) << "a buffer went back to the heap with the text in it";
    }
}

TEST(SecretLineTest, GrowsWithoutLeavingTheTextBehind) {
    ExpectWholeAndWiped<Bytes>();
    ExpectWholeAndWiped<Wide>();

    // What it guards against: a string growing by itself frees its old
    // buffers as they are.
    g_frees = {};
    { (void)Typed<Bytes>(1000); }
    EXPECT_GT(g_frees.dirty, 0) << "the allocator sees nothing: the check above proves nothing";
}

TEST(SecretLineTest, AFinalCarriageReturnGoesAndTakingHandsTheBufferOver) {
    g_frees = {};
    cli::SecretLine<Wide> line;
    for (wchar_t c : std::wstring(L"口令\r\r")) line.Push(c);
    line.DropFinalCr();
    EXPECT_EQ(line.Text(), Wide(L"口令\r"));
    line.DropFinalCr();
    EXPECT_EQ(line.Text(), Wide(L"口令"));
    line.DropFinalCr();
    EXPECT_EQ(line.Text(), Wide(L"口令"));

    const int before = g_frees.total;
    Wide taken = line.Take();
    EXPECT_EQ(taken, Wide(L"口令"));
    EXPECT_TRUE(line.Text().empty());
    EXPECT_EQ(g_frees.total, before) << "taking copied the text into a new buffer";
}

}  // namespace
