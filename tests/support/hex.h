// Hexadecimal text of bytes and back, for tables of test vectors.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace testhex {

// Takes two digits per byte through std::stoi in base 16; an odd trailing digit is dropped, so
// "abc" gives {0xab}.
inline std::vector<uint8_t> Unhex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(k, 2), nullptr, 16)));
    return out;
}

inline std::string Hex(std::span<const uint8_t> bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        // High half first in lower case, so 0x3f becomes "3f".
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Views the string's bytes without copying, valid only while s lives unchanged.
inline std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace testhex
