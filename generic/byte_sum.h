// The additive byte sum under the OTP checksum, fast at the optimisation the plug-in ships with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace HalCamera {

// The longest input whose sum always fits 32 bits: 16843009 * 255 = 2^32 - 1.
inline constexpr size_t kByteSumMaxCount = 0xFFFFFFFFu / 0xFFu;

// The sum of bytes[0..count), each taken as 0..255; exact for count up to kByteSumMaxCount
// (the checksum range is 16379).
uint32_t SumBytes(const uint8_t *bytes, size_t count);

// The formulations SumBytes chooses from, exposed so that tests and benchmarks can hold each
// against the plain byte loop. Any alignment of `bytes` is fine.
// Eight bytes per step in 16-bit lanes of a 64-bit word: any target.
uint32_t SumBytesSwar(const uint8_t *bytes, size_t count);
#if defined(__SSE2__) || (defined(__aarch64__) && defined(__ARM_NEON))
#define CAM_BYTE_SUM_VECTOR 1
// Sixteen-byte loads: SSE2 psadbw on x86, NEON pairwise adds (uadalp) on AArch64, both baseline
// for their ABIs, so no build flag is needed.
uint32_t SumBytesVector(const uint8_t *bytes, size_t count);
#endif

}  // namespace HalCamera
