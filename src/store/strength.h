// How strongly a store protects its files: the one type every layer above
// the disk uses. Normal only moves the files into the hidden store; higher
// and highest also encrypt their content. The forms on disk (the kind
// record's text, the journal's number) are converted here and in the
// journal, nowhere else.
#pragma once

namespace store {

enum class Strength { Normal, Higher, Highest };

// Whether the files get their content encrypted after the move.
constexpr bool EncryptsContent(Strength s) {
    return s != Strength::Normal;
}

// The strength of a pass that encrypts content in a store of strength `s`:
// higher stays higher, anything else is taken as highest.
constexpr Strength ContentStrength(Strength s) {
    return s == Strength::Higher ? s : Strength::Highest;
}

// The kind record's text without its "ff" prefix: "type=0", "type=1",
// "type=2".
constexpr const wchar_t* KindText(Strength s) {
    return s == Strength::Higher ? L"type=1" : s == Strength::Highest ? L"type=2" : L"type=0";
}

}  // namespace store
