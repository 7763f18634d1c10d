// The checksum guards every journal and record on disk: the eight-byte loop
// must give what the byte-wise definition gives, at every length and
// alignment, and when a sum is carried from one piece to the next.
#include "crypto/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

uint32_t ByteWise(const uint8_t* p, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t k = 0; k < n; ++k) {
        crc ^= p[k];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

TEST(Crc32, KnownValueAndByteWiseAtEveryLengthAndOffset) {
    EXPECT_EQ(crypto::Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crypto::Crc32("", 0), 0u);
    std::vector<uint8_t> data(300);
    uint32_t x = 12345;
    for (auto& b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
    for (size_t off = 0; off < 8; ++off)
        for (size_t n = 0; off + n <= 100; ++n)
            ASSERT_EQ(crypto::Crc32(data.data() + off, n), ByteWise(data.data() + off, n))
                << "offset " << off << " length " << n;
    // Carried over pieces split anywhere.
    for (size_t cut = 0; cut <= data.size(); cut += 7)
        ASSERT_EQ(
            crypto::Crc32(data.data() + cut, data.size() - cut, crypto::Crc32(data.data(), cut)),
            ByteWise(data.data(), data.size()))
            << "cut at " << cut;
}

}  // namespace
