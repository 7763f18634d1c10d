/*
 * Converts bytes to and from unpadded lower-case base32 by shifting 8-bit bytes into a bit buffer
 * and taking 5 bits at a time, and the reverse for decoding.
 */
#include "crypto/base32.h"

namespace crypto {

namespace {

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";

int Value(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
}

}  // namespace

std::string Base32Encode(plat::ByteView bytes) {
    std::string out;
    out.reserve(Base32Length(bytes.size()));
    uint32_t bits = 0;
    int have = 0;
    for (uint8_t b : bytes) {
        bits = (bits << 8) | b;
        have += 8;
        while (have >= 5) {
            have -= 5;
            out += kAlphabet[(bits >> have) & 31];
        }
    }
    // Leftover 1 to 4 bits are shifted up to fill a last character with zero low bits; one byte
    // 0xFF gives "74".
    if (have) out += kAlphabet[(bits << (5 - have)) & 31];
    return out;
}

bool Base32Decode(std::string_view text, std::string* bytes) {
    // 1, 3 and 6 characters left over hold no whole byte.
    const size_t rest = text.size() % 8;
    if (rest == 1 || rest == 3 || rest == 6) return false;
    std::string out;
    out.reserve(text.size() * 5 / 8);
    uint32_t bits = 0;
    int have = 0;
    for (char c : text) {
        const int v = Value(c);
        if (v < 0) return false;
        bits = (bits << 5) | uint32_t(v);
        have += 5;
        if (have >= 8) {
            have -= 8;
            out += char((bits >> have) & 0xFF);
        }
    }
    // Bits left that make no whole byte must be zero: "75" (0xFF with a set padding bit) is
    // refused while "74" decodes.
    if (bits & ((1u << have) - 1)) return false;
    *bytes = std::move(out);
    return true;
}

}  // namespace crypto
