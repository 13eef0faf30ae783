// The module's OTP image: 57432 bytes as read from the module's one-time-programmable memory.
// Multi-byte values in it are big-endian. Bytes not named here are kept and copied unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace HalCamera {

inline constexpr size_t kOtpImageSize = 57432;  // 0xE058

// clang-format off
inline constexpr size_t kOtpHeaderOffset = 0;        // bytes 0..4 go to the debug record
inline constexpr size_t kOtpHeaderLength = 5;
inline constexpr size_t kOtpModuleIdOffset = 3;      // 0x4E ("N") selects the checksum test
inline constexpr size_t kOtpVendorIdOffset = 4;      // only reported
inline constexpr size_t kOtpHeaderWordOffset = 5;    // 16-bit word
inline constexpr size_t kOtpAwbOffset = 7;           // three 16-bit white-balance words ("awb")
inline constexpr size_t kOtpAwbLength = 6;
inline constexpr size_t kOtpChecksumRangeLength = 16379;   // bytes 0..16378 (0x0000..0x3FFA)
inline constexpr size_t kOtpChecksumOffset = 16379;        // 0x3FFB, 16-bit big-endian
inline constexpr size_t kOtpRawAreaLength = 57344;         // 0x0000..0xDFFF, raw OTP capture
inline constexpr size_t kOtpSerialNumberOffset = 57346;    // 0xE002..0xE01F, also "fuseid"
inline constexpr size_t kOtpSerialNumberLength = 30;
// clang-format on

static_assert(kOtpSerialNumberOffset + kOtpSerialNumberLength <= kOtpImageSize, "layout");
static_assert(kOtpRawAreaLength <= kOtpSerialNumberOffset, "layout");

}  // namespace HalCamera
