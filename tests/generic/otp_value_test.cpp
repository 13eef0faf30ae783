// GetOtpValue: "awb" (char vector, image bytes 7..12) and "fuseid" (byte vector, image bytes
// 57346..57375), exact keys only, the caller's vector always emptied first.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "alloc_control.h"
#include "otp_images.h"
#include "records.h"
#include "test_spec.h"

namespace {

using cam_test::Image;
using cam_test::TestSpec;

constexpr uint8_t kAwb[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
// The text has 30 characters and the array 31 with its NUL, which the assertion below leaves out
// of the count.
constexpr char kFuseId[] = "FUSEID-0123456789-abcdefghijkl";
static_assert(sizeof(kFuseId) - 1 == 30, "the serial field is 30 bytes");

// Bytes 7..12 and 57346..57375 as above; every other byte 0xEE, so that a shifted range shows.
Image ItemImage()
{
    Image image(cam_test::kImageSize, 0xEE);
    std::memcpy(image.data() + 7, kAwb, sizeof(kAwb));
    // The literal 30 keeps the terminating NUL out of the image. With sizeof(kFuseId), byte 57376
    // would become 0 instead of 0xEE and no longer reveal a range shifted by one.
    std::memcpy(image.data() + 57346, kFuseId, 30);
    return image;
}

// Brings both vector types to one comparable form. The conversion is modulo 256, so a plain char
// that is signed and holds 0xEE as -18 comes back as 0xEE.
template <typename Byte>
std::vector<uint8_t> AsBytes(const std::vector<Byte> &value)
{
    return std::vector<uint8_t>(value.begin(), value.end());
}

const std::vector<uint8_t> kAwbBytes(kAwb, kAwb + 6);
const std::vector<uint8_t> kFuseIdBytes(kFuseId, kFuseId + 30);

// Selects the vector type passed to GetOtpValue, and so the C++ overload. It is kept apart from
// the key so that a row can give one overload the other's key.
enum class Overload { kChar, kByte };

struct KeyCase {
    const char *name;
    Overload overload;
    // A std::string rather than a C string, because a key may contain NUL: std::string("awb\0", 4)
    // has length 4 and must miss, though as C text it would equal "awb".
    std::string key;
    bool found;  // the overload's item; otherwise empty
};

void PrintTo(const KeyCase &row, std::ostream *os) { *os << row.name; }

const KeyCase kKeyCases[] = {
    {"Awb", Overload::kChar, "awb", true},
    {"AwbUpperCase", Overload::kChar, "AWB", false},
    {"AwbCapitalised", Overload::kChar, "Awb", false},
    {"AwbTrailingChar", Overload::kChar, "awbx", false},
    {"AwbTrailingBlank", Overload::kChar, "awb ", false},
    {"AwbTrailingNul", Overload::kChar, std::string("awb\0", 4), false},
    {"AwbPrefix", Overload::kChar, "aw", false},
    {"CharEmptyKey", Overload::kChar, "", false},
    {"CharGivenFuseId", Overload::kChar, "fuseid", false},
    {"FuseId", Overload::kByte, "fuseid", true},
    {"FuseIdUpperCase", Overload::kByte, "FUSEID", false},
    {"FuseIdTrailingChar", Overload::kByte, "fuseid0", false},
    {"FuseIdTrailingNul", Overload::kByte, std::string("fuseid\0", 7), false},
    {"FuseIdPrefix", Overload::kByte, "fuse", false},
    {"ByteEmptyKey", Overload::kByte, "", false},
    {"ByteGivenAwb", Overload::kByte, "awb", false},
};

class OtpValueByKey : public ::testing::TestWithParam<KeyCase> {};

// The vector held 50 other bytes before every call: the result replaces them, or is empty.
TEST_P(OtpValueByKey, ItemOrEmpty)
{
    const KeyCase &row = GetParam();
    auto spec = std::make_unique<TestSpec>();
    ASSERT_EQ(spec->SetOTP(ItemImage().data()), 0);
    // Started after construction and SetOTP, so that only records of the lookup itself are
    // counted.
    cam_test::RecordCapture capture;

    std::vector<uint8_t> got;
    if (row.overload == Overload::kChar) {
        // 50 is longer than either item, so leftovers show in the size: appending "awb" would give
        // 56 bytes, overwriting in place would leave 50.
        std::vector<char> value(50, 'z');
        spec->GetOtpValue(value, row.key);
        got = AsBytes(value);
    } else {
        std::vector<unsigned char> value(50, 0x77);
        spec->GetOtpValue(value, row.key);
        got = AsBytes(value);
    }

    // Chosen by overload, not by key, so a found row must return its own overload's item.
    const std::vector<uint8_t> item = row.overload == Overload::kChar ? kAwbBytes : kFuseIdBytes;
    EXPECT_EQ(got, row.found ? item : std::vector<uint8_t>());
    EXPECT_TRUE(capture.Take().empty());
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, OtpValueByKey, ::testing::ValuesIn(kKeyCases),
                         [](const auto &p) { return std::string(p.param.name); });

// Without SetOTP a known key still counts as found: the result has the item's full length, all
// zero. The vectors start with 3 bytes, so here they have to grow to 6 and 30.
TEST(OtpValue, FreshObjectYieldsZeroBytes)
{
    auto spec = std::make_unique<TestSpec>();
    std::vector<char> awb(3, 'z');
    std::vector<unsigned char> fuseId(3, 0x77);

    spec->GetOtpValue(awb, "awb");
    spec->GetOtpValue(fuseId, "fuseid");

    EXPECT_EQ(AsBytes(awb), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(AsBytes(fuseId), std::vector<uint8_t>(30, 0));
}

TEST(OtpValue, FailedScratchLeavesVectorEmpty)
{
    auto spec = std::make_unique<TestSpec>();
    ASSERT_EQ(spec->SetOTP(ItemImage().data()), 0);
    std::vector<char> awb(50, 'z');
    std::vector<unsigned char> fuseId(50, 0x77);
    cam_test::RecordCapture capture;
    {
        // The inner block confines the failure to the two lookups, and it ends before the
        // expectations run.
        cam_test::ScratchAllocationFailure failure;
        spec->GetOtpValue(awb, "awb");
        spec->GetOtpValue(fuseId, "fuseid");
    }
    EXPECT_TRUE(awb.empty());
    EXPECT_TRUE(fuseId.empty());
    EXPECT_TRUE(capture.Take().empty());
}

// The items come from what the object's own GetOTP hands out.
TEST(OtpValue, ReadsThroughGetOtp)
{
    auto spec = std::make_unique<TestSpec>();
    // Needs a name that outlives both lookups, since otpSource holds only a pointer; a temporary
    // would be gone by then.
    const Image other = ItemImage();
    spec->otpSource = other.data();  // the stored image stays all zero
    std::vector<char> awb;
    std::vector<unsigned char> fuseId;

    spec->GetOtpValue(awb, "awb");
    spec->GetOtpValue(fuseId, "fuseid");

    EXPECT_EQ(AsBytes(awb), kAwbBytes);
    EXPECT_EQ(AsBytes(fuseId), kFuseIdBytes);
}

// Compares two ways of reading the same field, so it holds whatever bytes the pattern puts there.
TEST(OtpValue, FuseIdIsTheSerialNumber)
{
    auto spec = std::make_unique<TestSpec>();
    ASSERT_EQ(spec->SetOTP(cam_test::PatternImage(5).data()), 0);
    std::vector<unsigned char> fuseId;
    HalCamera::_CameraSn sn = {};

    spec->GetOtpValue(fuseId, "fuseid");
    ASSERT_EQ(spec->GetSN(&sn), 0);

    EXPECT_EQ(AsBytes(fuseId), cam_test::Bytes(sn.sn, 30));
}

}  // namespace
