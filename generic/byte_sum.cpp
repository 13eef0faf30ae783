#include "generic/byte_sum.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(CAM_BYTE_SUM_VECTOR)
#include <arm_neon.h>
#endif

namespace HalCamera {
namespace {

constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFu;
constexpr uint64_t kEvenHalfwords = 0x0000FFFF0000FFFFu;
// A step adds at most 2 * 255 to each 16-bit lane: 128 steps (65280) stay below 65536.
constexpr size_t kSwarStepsPerFold = 128;

// The four 16-bit lanes of `lanes`, added.
uint32_t FoldHalfwords(uint64_t lanes)
{
    const uint64_t pairs = (lanes & kEvenHalfwords) + ((lanes >> 16) & kEvenHalfwords);
    return static_cast<uint32_t>(pairs) + static_cast<uint32_t>(pairs >> 32);
}

}  // namespace

uint32_t SumBytesSwar(const uint8_t *bytes, size_t count)
{
    uint32_t sum = 0;
    size_t i = 0;
    while (count - i >= 8) {
        const size_t end = i + std::min((count - i) / 8, kSwarStepsPerFold) * 8;
        uint64_t lanes = 0;
        for (; i < end; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, sizeof(word));  // any alignment, no aliasing
            lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
        }
        sum += FoldHalfwords(lanes);
    }
    for (; i < count; ++i) {
        sum += bytes[i];
    }
    return sum;
}

#if defined(__SSE2__)

uint32_t SumBytesVector(const uint8_t *bytes, size_t count)
{
    // psadbw against zero adds the eight bytes of each 64-bit half. A step of eight loads, added
    // as a tree into two accumulators, keeps the loads and the adds in flight (measured on the
    // build machine: 64 bytes a step is 1.2 times slower, 16 bytes three times).
    const __m128i zero = _mm_setzero_si128();
    const auto sum16 = [bytes, zero](size_t at) {
        return _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at)), zero);
    };
    const auto sum64 = [&sum16](size_t at) {
        return _mm_add_epi64(_mm_add_epi64(sum16(at), sum16(at + 16)),
                             _mm_add_epi64(sum16(at + 32), sum16(at + 48)));
    };
    __m128i first = zero;
    __m128i second = zero;
    const size_t steps = count / 128;
    size_t i = 0;
    for (size_t step = 0; step < steps; ++step, i += 128) {
        first = _mm_add_epi64(first, sum64(i));
        second = _mm_add_epi64(second, sum64(i + 64));
    }
    for (; count - i >= 16; i += 16) {
        first = _mm_add_epi64(first, sum16(i));
    }
    const __m128i both = _mm_add_epi64(first, second);
    // Each half holds less than 2^32 while the whole sum does.
    const auto low = static_cast<uint32_t>(_mm_cvtsi128_si32(both));
    const auto high = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(both, 8)));
    return low + high + SumBytesSwar(bytes + i, count - i);
}

#elif defined(CAM_BYTE_SUM_VECTOR)

uint32_t SumBytesVector(const uint8_t *bytes, size_t count)
{
    // uadalp adds byte pairs into 16-bit lanes, at most 2 * 255 a load: 128 loads per lane
    // (65280) before the lanes are added into 32-bit ones. Four accumulators a step keep four
    // in flight.
    constexpr size_t kStepsPerFold = 128;
    uint32x4_t total = vdupq_n_u32(0);
    size_t i = 0;
    while (count - i >= 64) {
        const size_t end = i + std::min((count - i) / 64, kStepsPerFold) * 64;
        uint16x8_t lanes0 = vdupq_n_u16(0);
        uint16x8_t lanes1 = lanes0;
        uint16x8_t lanes2 = lanes0;
        uint16x8_t lanes3 = lanes0;
        for (; i < end; i += 64) {
            lanes0 = vpadalq_u8(lanes0, vld1q_u8(bytes + i));
            lanes1 = vpadalq_u8(lanes1, vld1q_u8(bytes + i + 16));
            lanes2 = vpadalq_u8(lanes2, vld1q_u8(bytes + i + 32));
            lanes3 = vpadalq_u8(lanes3, vld1q_u8(bytes + i + 48));
        }
        total = vpadalq_u16(vpadalq_u16(total, lanes0), lanes1);
        total = vpadalq_u16(vpadalq_u16(total, lanes2), lanes3);
    }
    uint16x8_t lanes = vdupq_n_u16(0);  // at most 3 loads
    for (; count - i >= 16; i += 16) {
        lanes = vpadalq_u8(lanes, vld1q_u8(bytes + i));
    }
    total = vpadalq_u16(total, lanes);
    return vaddvq_u32(total) + SumBytesSwar(bytes + i, count - i);
}

#endif

uint32_t SumBytes(const uint8_t *bytes, size_t count)
{
#if defined(CAM_BYTE_SUM_VECTOR)
    return SumBytesVector(bytes, count);
#else
    return SumBytesSwar(bytes, count);
#endif
}

}  // namespace HalCamera
