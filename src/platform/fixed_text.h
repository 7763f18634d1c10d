// Fixed texts below every layer: the product's name, and joining texts at
// compile time so that a part two texts share is written once.
#pragma once

#include <array>
#include <cstddef>

namespace plat {

// The product's name: the title of every message, the section of its
// settings in the Windows profile.
inline constexpr const wchar_t* kProductName = L"岚栩只读加密";

// The texts one after another, as one null-terminated array:
//   inline constexpr wchar_t kPart[] = L"b";
//   inline constexpr auto kWhole = plat::JoinTexts(L"a", kPart, L"c");
//   const wchar_t* text = kWhole.data();   // L"abc"
template <size_t... N>
constexpr std::array<wchar_t, (N + ...) - sizeof...(N) + 1> JoinTexts(
    const wchar_t (&... parts)[N]) {
    std::array<wchar_t, (N + ...) - sizeof...(N) + 1> out{};
    size_t at = 0;
    auto put = [&](const wchar_t* part, size_t n) {
        for (size_t k = 0; k + 1 < n; ++k) out[at++] = part[k];
    };
    (put(parts, N), ...);
    return out;
}

}  // namespace plat
