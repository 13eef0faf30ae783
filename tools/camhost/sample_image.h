// The OTP image as the host sees it: 57432 bytes, big-endian words, a 16-bit additive checksum
// over bytes 0..16378 (generic/otp_layout.h, generic/otp_check.h). Also the built-in sample
// image, valid in every field the module reads.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace camhost {

using OtpImage = std::vector<uint8_t>;  // always HalCamera::kOtpImageSize bytes

inline constexpr std::string_view kSampleSerial = "K402MBQNV-SAMPLE-2024-00000001";

// Sum of bytes 0..16378 modulo 65535 (not 65536), as the module computes it.
uint16_t ComputeChecksum(const OtpImage &image);
// The big-endian word at 16379.
uint16_t StoredChecksum(const OtpImage &image);
// Writes ComputeChecksum's result into that word.
void StoreChecksum(OtpImage &image);

// The built-in sample with `serial` (at most 30 bytes, zero-padded) and a matching checksum.
OtpImage SampleImage(std::string_view serial = kSampleSerial);

}  // namespace camhost
