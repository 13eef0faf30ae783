#include "tools/camhost/sample_image.h"

#include <algorithm>

#include "generic/otp_check.h"
#include "generic/otp_layout.h"

namespace camhost {
namespace {

using namespace HalCamera;

enum class FieldKind { kByte, kWordBigEndian };

struct SampleField {
    size_t offset;
    FieldKind kind;
    uint16_t value;
    const char *what;
};

// Every field of the sample that is not zero, at the module's offsets. The serial number
// (57346, 30 bytes) lies outside the checksummed range; the checksum (16379) is stored last,
// over everything above. Checksum of these values: 0x01 + 0x4E + 0x03 + (0x01 + 0x02) +
// (0x02 + 0x33) + (0x02 + 0x7B) + (0x04 + 0x00) = 267 = 0x010B.
constexpr SampleField kSampleFields[] = {
    {kOtpHeaderOffset, FieldKind::kByte, 0x01, "header byte 0, only copied to the debug record"},
    {kOtpModuleIdOffset, FieldKind::kByte, kOtpChecksummedModuleId, "module id 'N'"},
    {kOtpVendorIdOffset, FieldKind::kByte, 0x03, "vendor id"},
    {kOtpHeaderWordOffset, FieldKind::kWordBigEndian, 0x0102, "header word"},
    {kOtpAwbOffset + 0, FieldKind::kWordBigEndian, 0x0233, "white-balance word 1 (563)"},
    {kOtpAwbOffset + 2, FieldKind::kWordBigEndian, 0x027B, "white-balance word 2 (635)"},
    {kOtpAwbOffset + 4, FieldKind::kWordBigEndian, 0x0400, "white-balance word 3 (1024)"},
};

static_assert(kSampleSerial.size() == kOtpSerialNumberLength, "the sample fills the serial number");

void PutWordBigEndian(OtpImage &image, size_t offset, uint16_t value)
{
    image[offset] = static_cast<uint8_t>(value >> 8);
    image[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

uint16_t ComputeChecksum(const OtpImage &image)
{
    uint32_t sum = 0;  // at most 16379 * 255 = 4176645: no overflow
    for (size_t i = 0; i < kOtpChecksumRangeLength; ++i) {
        sum += image[i];
    }
    return static_cast<uint16_t>(sum % kOtpChecksumModulus);
}

uint16_t StoredChecksum(const OtpImage &image)
{
    return static_cast<uint16_t>((image[kOtpChecksumOffset] << 8) | image[kOtpChecksumOffset + 1]);
}

void StoreChecksum(OtpImage &image)
{
    PutWordBigEndian(image, kOtpChecksumOffset, ComputeChecksum(image));
}

OtpImage SampleImage(std::string_view serial)
{
    OtpImage image(kOtpImageSize, 0);
    for (const SampleField &field : kSampleFields) {
        if (field.kind == FieldKind::kByte) {
            image[field.offset] = static_cast<uint8_t>(field.value);
        } else {
            PutWordBigEndian(image, field.offset, field.value);
        }
    }
    const size_t serialLength = std::min(serial.size(), kOtpSerialNumberLength);
    std::copy_n(serial.begin(), serialLength,
                image.begin() + static_cast<std::ptrdiff_t>(kOtpSerialNumberOffset));
    StoreChecksum(image);
    return image;
}

}  // namespace camhost
