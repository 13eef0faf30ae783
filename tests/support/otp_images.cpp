/*
 * Builds OTP images in memory: zeroed, patterned by offset, or carrying a checksum that matches
 * their own bytes.
 */
#include "otp_images.h"

namespace cam_test {

Image ZeroImage() { return Image(kImageSize, 0); }

Image PatternImage(uint8_t seed)
{
    Image image(kImageSize);
    for (size_t i = 0; i < image.size(); ++i) {
        // Without the i >> 8 term the bytes would repeat every 256; with it, offset 0 holds seed
        // and offset 256 seed + 7.
        image[i] = static_cast<uint8_t>((i * 131 + (i >> 8) * 7 + seed) & 0xFF);
    }
    return image;
}

Image WithValidChecksum(Image image)
{
    image[kModuleIdOffset] = kChecksummedModuleId;
    uint32_t sum = 0;
    for (size_t i = 0; i < HalCamera::kOtpChecksumRangeLength; ++i) {
        sum += image[i];
    }
    const uint32_t checksum = sum % HalCamera::kOtpChecksumModulus;
    // High byte first: a remainder of 0x1234 is stored as 0x12, 0x34.
    image[kChecksumOffset] = static_cast<uint8_t>(checksum >> 8);
    image[kChecksumOffset + 1] = static_cast<uint8_t>(checksum & 0xFF);
    return image;
}

}  // namespace cam_test
