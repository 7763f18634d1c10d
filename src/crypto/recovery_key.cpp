#include "crypto/recovery_key.h"

#include <algorithm>
#include <array>

namespace crypto::secure {

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int kKeyChars = 4;                // key characters per group
constexpr int kGroupChars = kKeyChars + 1;  // and the check
constexpr int kSymbols = kRecoveryGroups * kGroupChars;
static_assert(kRecoveryGroups * kKeyChars * 5 == kRecoveryKeySize * 8);

// The check character is a weighted sum over GF(32) (x^5 + x^2 + 1), not a
// hash: every single wrong character, every swap of two neighbours (the
// check included) and every group typed in another group's place changes
// it for certain, which a 5-bit hash would miss one time in 32.
uint8_t Mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    for (; b; b >>= 1) {
        if (b & 1) r ^= a;
        a <<= 1;
        if (a & 0x20) a ^= 0x25;
    }
    return r;
}

uint8_t Power(int n) {  // of the generator x
    uint8_t r = 1;
    while (n-- > 0) r = Mul(r, 2);
    return r;
}

// Weights x^1..x^4 (none is 1, so the last character and the check cannot
// trade places unseen); the group's number enters as x^(5+g).
uint8_t Check(int group, const uint8_t* symbols) {
    uint8_t sum = Power(5 + group);
    for (int i = 0; i < kKeyChars; ++i) sum ^= Mul(Power(i + 1), symbols[i]);
    return sum;
}

// A typed character folded to ASCII; 0 for what is skipped, -1 for what
// cannot be in a key.
int Fold(wchar_t c) {
    // Full-width forms, as a Chinese input method in full-width mode types.
    if (c >= 0xFF01 && c <= 0xFF5E) c = wchar_t(c - 0xFEE0);
    if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'-' || c == 0x3000 ||
        (c >= 0x2010 && c <= 0x2015) || c == 0x2212)
        return 0;
    if (c >= L'a' && c <= L'z') c = wchar_t(c - 32);
    if (c == L'I' || c == L'L') return '1';
    if (c == L'O') return '0';
    for (const char* p = kAlphabet; *p; ++p)
        if (c == wchar_t(*p)) return *p;
    return -1;
}

int Value(int folded) {
    for (int v = 0; v < 32; ++v)
        if (kAlphabet[v] == folded) return v;
    return -1;
}

// Holds the symbols as they are read and overwrites them when done.
struct Symbols {
    std::array<uint8_t, kSymbols> v{};
    ~Symbols() {
        for (auto& s : v) *static_cast<volatile uint8_t*>(&s) = 0;
    }
};

}  // namespace

plat::Secret FormatRecoveryKey(const plat::Secret& key) {
    if (key.Key().size() != kRecoveryKeySize) return {};
    Symbols s;
    uint32_t bits = 0;
    int have = 0, n = 0;
    for (uint8_t byte : key.Key()) {
        bits = (bits << 8) | byte;
        have += 8;
        while (have >= 5) {
            have -= 5;
            s.v[n++] = uint8_t((bits >> have) & 31);
        }
    }
    bits = 0;
    std::wstring text;
    text.reserve(kSymbols + kRecoveryGroups - 1);  // no reallocation leaves a copy behind
    for (int g = 0; g < kRecoveryGroups; ++g) {
        if (g) text += L'-';
        const uint8_t* group = &s.v[size_t(g * kKeyChars)];
        for (int i = 0; i < kKeyChars; ++i) text += wchar_t(kAlphabet[group[i]]);
        text += wchar_t(kAlphabet[Check(g, group)]);
    }
    return plat::Secret(std::move(text));
}

RecoveryParse ParseRecoveryKey(const plat::Secret& typed, plat::Secret* key) {
    RecoveryParse result;
    Symbols s;
    int count = 0;
    for (wchar_t c : typed.Text()) {
        const int folded = Fold(c);
        if (folded == 0) continue;
        if (folded < 0) {
            result.status = RecoveryParse::Status::BadCharacter;
            result.group = std::min(count / kGroupChars + 1, kRecoveryGroups);
            return result;
        }
        if (count < kSymbols) s.v[size_t(count)] = uint8_t(Value(folded));
        ++count;
    }
    if (count != kSymbols) {
        result.status = RecoveryParse::Status::WrongLength;
        return result;
    }
    for (int g = 0; g < kRecoveryGroups; ++g) {
        const uint8_t* group = &s.v[size_t(g * kGroupChars)];
        if (Check(g, group) != group[kKeyChars]) {
            if (!result.badGroups) result.group = g + 1;
            result.badGroups |= 1u << g;
        }
    }
    if (result.badGroups) {
        result.status = RecoveryParse::Status::BadCheck;
        return result;
    }
    plat::Secret bytes = plat::Secret::Zeros(kRecoveryKeySize);
    std::span<uint8_t> out = bytes.MutableKey();
    uint32_t bits = 0;
    int have = 0;
    size_t n = 0;
    for (int g = 0; g < kRecoveryGroups; ++g) {
        for (int i = 0; i < kKeyChars; ++i) {
            bits = (bits << 5) | s.v[size_t(g * kGroupChars + i)];
            have += 5;
            if (have >= 8) {
                have -= 8;
                out[n++] = uint8_t((bits >> have) & 0xFF);
            }
        }
    }
    *key = std::move(bytes);
    return result;
}

}  // namespace crypto::secure
