// OTP images for tests: 57432 bytes, big-endian words, checksum over bytes 0..16378.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cam_test {

inline constexpr size_t kImageSize = 57432;
inline constexpr size_t kModuleIdOffset = 3;
inline constexpr size_t kVendorIdOffset = 4;
inline constexpr size_t kChecksumOffset = 16379;
inline constexpr size_t kSerialOffset = 57346;
inline constexpr size_t kSerialLength = 30;
inline constexpr uint8_t kChecksummedModuleId = 0x4E;

using Image = std::vector<uint8_t>;

Image ZeroImage();
// Every byte a function of its offset and `seed`, so that misplaced copies show.
Image PatternImage(uint8_t seed);
// Sets the module id to 0x4E and stores the matching checksum (sum of bytes 0..16378 mod 65535).
Image WithValidChecksum(Image image);

}  // namespace cam_test
