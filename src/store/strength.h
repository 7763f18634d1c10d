// How strongly a store protects its files: the one type every layer above
// the disk uses. Normal only moves the files into the hidden store; higher
// and highest also encrypt their content (RC4, in the form every earlier
// version reads); secure encrypts contents and names with keys that only
// the password or the recovery key unwraps (docs/crypto.md). The forms on disk (the kind
// record's text, the journal's number) are converted here and in the
// journal, nowhere else.
#pragma once

namespace store {

enum class Strength { Normal, Higher, Highest, Secure };

// Whether the files get their content encrypted with the RC4 forms after
// the move (the secure kind has passes of its own).
constexpr bool EncryptsContent(Strength s) {
    return s == Strength::Higher || s == Strength::Highest;
}

// The strength of a pass that encrypts content in a store of strength `s`:
// higher and secure stay what they are, anything else is taken as highest.
constexpr Strength ContentStrength(Strength s) {
    return s == Strength::Higher || s == Strength::Secure ? s : Strength::Highest;
}

// The kind record's text without its "ff" prefix: "type=0", "type=1",
// "type=2", "type=secure". A program that knows only the first three takes
// an unknown line for the highest strength; a secure store also carries a
// sealed record no password opens, so such a program refuses every
// password and changes nothing.
constexpr const wchar_t* KindText(Strength s) {
    switch (s) {
        case Strength::Higher:
            return L"type=1";
        case Strength::Highest:
            return L"type=2";
        case Strength::Secure:
            return L"type=secure";
        case Strength::Normal:
            break;
    }
    return L"type=0";
}

}  // namespace store
