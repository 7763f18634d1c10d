// The key side of plat::Secret; the pages themselves come from the
// system-specific half (posix/ or win32/ secret_*.cpp).
#include "platform/secret.h"

#include <cstring>
#include <new>

namespace plat {

namespace {

// One character of the text: surrogate pairs joined where wchar_t is UTF-16,
// anything that is no character (a lone surrogate, beyond U+10FFFF) U+FFFD,
// as ToUtf8 does.
char32_t NextChar(const std::wstring& text, size_t* i) {
    char32_t c = static_cast<char32_t>(text[*i]);
    ++*i;
    if constexpr (sizeof(wchar_t) == 2) {
        c &= 0xFFFF;
        if (c >= 0xD800 && c <= 0xDBFF && *i < text.size()) {
            const char32_t lo = static_cast<char32_t>(text[*i]) & 0xFFFF;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                ++*i;
                return 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            }
        }
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    return c;
}

size_t Utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

uint8_t* PutUtf8(uint8_t* out, char32_t c) {
    switch (Utf8Length(c)) {
        case 1:
            *out++ = uint8_t(c);
            break;
        case 2:
            *out++ = uint8_t(0xC0 | (c >> 6));
            *out++ = uint8_t(0x80 | (c & 0x3F));
            break;
        case 3:
            *out++ = uint8_t(0xE0 | (c >> 12));
            *out++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
            *out++ = uint8_t(0x80 | (c & 0x3F));
            break;
        default:
            *out++ = uint8_t(0xF0 | (c >> 18));
            *out++ = uint8_t(0x80 | ((c >> 12) & 0x3F));
            *out++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
            *out++ = uint8_t(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace

Secret Secret::Zeros(size_t size) {
    Secret s;
    if (size == 0) return s;
    s.key_ = static_cast<uint8_t*>(detail::AllocKeyPages(size, &s.locked_));
    s.keySize_ = size;
    return s;
}

Secret Secret::Bytes(const void* data, size_t size) {
    Secret s = Zeros(size);
    if (size) std::memcpy(s.key_, data, size);
    return s;
}

Secret Secret::Utf8Of(const Secret& text) {
    // Measured first, so the bytes are written once, into their own pages.
    const std::wstring& t = text.Text();
    size_t size = 0;
    for (size_t i = 0; i < t.size();) size += Utf8Length(NextChar(t, &i));
    Secret s = Zeros(size);
    uint8_t* out = s.key_;
    for (size_t i = 0; i < t.size();) out = PutUtf8(out, NextChar(t, &i));
    return s;
}

}  // namespace plat
