// The checksum's byte sum, and each formulation it chooses from, against the plain byte loop:
// random bytes, all 0x00, all 0xFF (the largest sums), every short length and the lengths at the
// formulations' step and fold boundaries, at every start alignment of a 16-byte load.

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "generic/byte_sum.h"

namespace {

// The reference: one byte at a time.
uint32_t PlainSum(const uint8_t *bytes, size_t count)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += bytes[i];
    }
    return sum;
}

struct Formulation {
    const char *name;
    uint32_t (*sum)(const uint8_t *, size_t);
};

const Formulation kFormulations[] = {
    {"Chosen", HalCamera::SumBytes},
    {"Swar", HalCamera::SumBytesSwar},
#if defined(CAM_BYTE_SUM_VECTOR)
    {"Vector", HalCamera::SumBytesVector},
#endif
};

void PrintTo(const Formulation &formulation, std::ostream *os) { *os << formulation.name; }

struct Fill {
    const char *name;
    std::vector<uint8_t> (*make)(size_t size);
};

std::vector<uint8_t> RandomBytes(size_t size)
{
    std::mt19937 random(20261224);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> bytes(size);
    for (uint8_t &b : bytes) {
        b = static_cast<uint8_t>(byte(random));
    }
    return bytes;
}

const Fill kFills[] = {
    {"random", RandomBytes},
    {"all 0x00", [](size_t size) { return std::vector<uint8_t>(size, 0x00); }},
    {"all 0xFF", [](size_t size) { return std::vector<uint8_t>(size, 0xFF); }},
};

constexpr size_t kMisalignments = 16;  // start offsets 0..15 of a 16-byte load
constexpr size_t kChecksumRange = 16379;

// Sums `length` bytes of `fill` starting `offset` bytes into a buffer that ends exactly where
// they end, so that a read past the last byte is a heap overflow under AddressSanitizer.
void ExpectSumsAtEveryAlignment(const Formulation &formulation, size_t length)
{
    for (const Fill &fill : kFills) {
        const std::vector<uint8_t> source = fill.make(length + kMisalignments);
        for (size_t offset = 0; offset < kMisalignments; ++offset) {
            const std::vector<uint8_t> exact(
                source.begin(), source.begin() + static_cast<std::ptrdiff_t>(offset + length));
            EXPECT_EQ(formulation.sum(exact.data() + offset, length),
                      PlainSum(exact.data() + offset, length))
                << fill.name << ", " << length << " bytes at offset " << offset;
        }
    }
}

class ByteSum : public ::testing::TestWithParam<Formulation> {};

// Every tail a 16-byte step, an 8-byte word or a lone byte can leave, and none at all.
TEST_P(ByteSum, EveryShortLength)
{
    for (size_t length = 0; length <= 64; ++length) {
        ExpectSumsAtEveryAlignment(GetParam(), length);
    }
}

// Either side of each boundary: the 128-byte SSE2 step, the 1024 bytes a SWAR fold covers,
// the 8192 bytes a NEON fold covers (all 0xFF fills every lane to the brim there), and the
// checksum range itself.
TEST_P(ByteSum, LengthsAtStepAndFoldBoundaries)
{
    const size_t lengths[] = {127, 128, 129, 1023, 1024, 1025, 8191, 8192, 8193, kChecksumRange};
    for (const size_t length : lengths) {
        ExpectSumsAtEveryAlignment(GetParam(), length);
    }
}

// Values worked out by hand, not by the reference: 16379 * 255 = 4176645, and the longest
// exact input, 16843009 bytes of 0xFF, sums to 2^32 - 1.
TEST_P(ByteSum, LargestSums)
{
    const std::vector<uint8_t> ones(HalCamera::kByteSumMaxCount, 0xFF);
    EXPECT_EQ(GetParam().sum(ones.data(), kChecksumRange), 4176645u);
    EXPECT_EQ(GetParam().sum(ones.data(), ones.size()), 0xFFFFFFFFu);
    EXPECT_EQ(GetParam().sum(ones.data() + 1, ones.size() - 1), 0xFFFFFFFFu - 0xFFu);
}

INSTANTIATE_TEST_SUITE_P(Formulations, ByteSum, ::testing::ValuesIn(kFormulations),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
