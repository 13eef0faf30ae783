// OTP images for tests: 57432 bytes, big-endian words, checksum over bytes 0..16378; the
// layout and the checksum rule are the module's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "generic/otp_check.h"
#include "generic/otp_layout.h"

namespace cam_test {

inline constexpr size_t kImageSize = HalCamera::kOtpImageSize;
inline constexpr size_t kModuleIdOffset = HalCamera::kOtpModuleIdOffset;
inline constexpr size_t kVendorIdOffset = HalCamera::kOtpVendorIdOffset;
inline constexpr size_t kChecksumOffset = HalCamera::kOtpChecksumOffset;
inline constexpr size_t kSerialOffset = HalCamera::kOtpSerialNumberOffset;
inline constexpr size_t kSerialLength = HalCamera::kOtpSerialNumberLength;
inline constexpr uint8_t kChecksummedModuleId = HalCamera::kOtpChecksummedModuleId;

using Image = std::vector<uint8_t>;

Image ZeroImage();
// Every byte a function of its offset and `seed`, so that misplaced copies show.
Image PatternImage(uint8_t seed);
// Sets the module id to 0x4E and stores the matching checksum (sum of bytes 0..16378 mod 65535).
Image WithValidChecksum(Image image);

}  // namespace cam_test
