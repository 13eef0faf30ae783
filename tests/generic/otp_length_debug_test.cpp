// GetOTPLength (both overloads) and GetOtpDebugInfo: the image's first 13 bytes in the packed
// host record, words turned from big-endian into host order.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "alloc_control.h"
#include "otp_images.h"
#include "records.h"
#include "test_spec.h"

namespace {

using cam_test::Image;
using cam_test::RecordMismatch;
using cam_test::TestSpec;

// The expected tables list the record's 16-bit words as they lie in memory: 0x1234 is 0x34 0x12
// here, but would keep the image's order on a big-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the byte-level expectations below are for a little-endian host");

const cam_test::ExpectedRecord kLengthFailRecord =
    cam_test::Expected(cam_test::sites::kOtpLengthUnknownType);

// ---- lengths -------------------------------------------------------------------------------

struct LengthCase {
    unsigned int otpType;
    uint32_t length;
    // The record is what separates an unknown type from type 4, since both return a length of 0.
    bool logs;
};

void PrintTo(const LengthCase &row, std::ostream *os) { *os << "otpType " << row.otpType; }

constexpr LengthCase kLengthCases[] = {
    {0, 57432, false},  // the primary length, set by the module constructor
    {4, 0, false},      // the secondary length, never set on this module
    {1, 0, true},          {2, 0, true},          {3, 0, true},
    {5, 0, true},          {0x100, 0, true},  // low byte 0: the whole value is compared
    {0x104, 0, true},                         // low byte 4
    {0x80000000, 0, true}, {0xFFFFFFFF, 0, true},
};

class OtpLengthByType : public ::testing::TestWithParam<LengthCase> {};

TEST_P(OtpLengthByType, LengthAndRecord)
{
    const LengthCase &row = GetParam();
    // A new object for each row, so the lengths are those the constructor left and no other test's
    // changes to the members show through.
    auto spec = std::make_unique<TestSpec>();
    cam_test::RecordCapture capture;

    EXPECT_EQ(spec->GetOTPLength(row.otpType), row.length);

    const auto records = capture.Take();
    // An assertion, not an expectation: records[0] below exists only if the count is right.
    ASSERT_EQ(records.size(), row.logs ? 1u : 0u);
    if (row.logs) {
        EXPECT_EQ(RecordMismatch(records[0], kLengthFailRecord), "");
    }
}

// The type is written in decimal, so 0x100 runs as Type256. The names stay unique as long as no
// type is listed twice.
INSTANTIATE_TEST_SUITE_P(Types, OtpLengthByType, ::testing::ValuesIn(kLengthCases),
                         [](const auto &p) { return "Type" + std::to_string(p.param.otpType); });

TEST(OtpLength, PlainOverloadIsThePrimaryLengthSilently)
{
    auto spec = std::make_unique<TestSpec>();
    cam_test::RecordCapture capture;
    EXPECT_EQ(spec->GetOTPLength(), 57432u);
    EXPECT_TRUE(capture.Take().empty());
}

// Both lengths are the base members as they stand, not constants.
TEST(OtpLength, ReadsTheLengthMembers)
{
    auto spec = std::make_unique<TestSpec>();
    // The two values differ from each other and from 57432, so a swapped member or a fixed answer
    // would show.
    spec->primaryOtpLength = 1000;
    spec->secondaryOtpLength = 2000;
    EXPECT_EQ(spec->GetOTPLength(), 1000u);
    EXPECT_EQ(spec->GetOTPLength(0), 1000u);
    EXPECT_EQ(spec->GetOTPLength(4), 2000u);
}

// ---- debug record --------------------------------------------------------------------------

constexpr uint8_t kSentinel = 0xC3;

struct DebugCase {
    const char *name;
    bool store;          // false: a fresh object, its image all zero
    uint8_t head[13];    // image bytes 0..12
    // Raw memory of the record, not word values, so the order of the bytes within each word is
    // checked as well.
    uint8_t record[13];  // record bytes 0..12 afterwards
};

void PrintTo(const DebugCase &row, std::ostream *os) { *os << row.name; }

const DebugCase kDebugCases[] = {
    // Bytes 0..4 as they are; each pair 5/6, 7/8, 9/10, 11/12 swapped.
    {"Distinct",
     true,
     {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C},
     {0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x15, 0x18, 0x17, 0x1A, 0x19, 0x1C, 0x1B}},
    // Image bytes 5, 6 = 0x12, 0x34: headerWord 0x1234, stored as 0x34 0x12.
    {"HeaderWord",
     true,
     {0, 0, 0, 0x4E, 0x07, 0x12, 0x34, 0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0x4E, 0x07, 0x34, 0x12, 0, 0, 0, 0, 0, 0}},
    {"AllOnes",
     true,
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"FreshObject", false, {}, {}},
};

class OtpDebugInfo : public ::testing::TestWithParam<DebugCase> {};

TEST_P(OtpDebugInfo, MapsTheFirstThirteenBytes)
{
    const DebugCase &row = GetParam();
    auto spec = std::make_unique<TestSpec>();
    if (row.store) {
        Image image = cam_test::PatternImage(9);  // bytes 13 on: anything but the sentinel
        // Replaces only the first 13 bytes. The pattern stays behind them, so a copy that ran too
        // far would overwrite the record's sentinel with something else.
        std::memcpy(image.data(), row.head, sizeof(row.head));
        ASSERT_EQ(spec->SetOTP(image.data()), 0);
    }
    HalCamera::_OtpDebugInfo info;
    std::memset(&info, kSentinel, sizeof(info));
    // Started after SetOTP, so whatever storing the image may report does not count against
    // GetOtpDebugInfo.
    cam_test::RecordCapture capture;

    EXPECT_EQ(spec->GetOtpDebugInfo(info), 0);

    const auto *bytes = reinterpret_cast<const uint8_t *>(&info);
    EXPECT_EQ(cam_test::Bytes(bytes, 13), cam_test::Bytes(row.record, 13));
    // The other 32 of the record's 45 bytes must keep the sentinel: the call fills only the first
    // 13 and does not clear the rest, so a caller that needs zeros there has to set them
    // beforehand.
    EXPECT_EQ(cam_test::Bytes(bytes + 13, 32), std::vector<uint8_t>(32, kSentinel));
    EXPECT_TRUE(capture.Take().empty());
}

INSTANTIATE_TEST_SUITE_P(Images, OtpDebugInfo, ::testing::ValuesIn(kDebugCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(OtpDebugInfoFields, WordsInHostOrder)
{
    auto spec = std::make_unique<TestSpec>();
    Image image = cam_test::ZeroImage();
    // Each pair from byte 5 on reads differently when swapped, so a missed conversion cannot pass:
    // 0xAB 0xCD gives 0xABCD, not 0xCDAB, and 0x00 0xFF gives 0x00FF, not 0xFF00. 0x80 0x00 also
    // sets the top bit.
    const uint8_t head[13] = {1, 2, 3, 4, 5, 0xAB, 0xCD, 0x01, 0x02, 0x80, 0x00, 0x00, 0xFF};
    std::memcpy(image.data(), head, sizeof(head));
    ASSERT_EQ(spec->SetOTP(image.data()), 0);
    HalCamera::_OtpDebugInfo info = {};

    ASSERT_EQ(spec->GetOtpDebugInfo(info), 0);

    // EXPECT_EQ takes its arguments by reference, and a reference cannot bind to a packed field;
    // the words start at odd offsets, 5 and 7.
    const uint16_t headerWord = info.headerWord;  // copies out of the packed record
    const uint16_t awb0 = info.awbWords[0];
    const uint16_t awb1 = info.awbWords[1];
    const uint16_t awb2 = info.awbWords[2];
    EXPECT_EQ(headerWord, 0xABCD);
    EXPECT_EQ(awb0, 0x0102);
    EXPECT_EQ(awb1, 0x8000);
    EXPECT_EQ(awb2, 0x00FF);
}

// The digest is of what the object's own GetOTP hands out, not of the member directly.
TEST(OtpDebugInfoFields, ReadsThroughGetOtp)
{
    auto spec = std::make_unique<TestSpec>();
    // The stored image is all zero, so the nonzero bytes expected below can only have come from
    // the other image.
    ASSERT_EQ(spec->SetOTP(cam_test::ZeroImage().data()), 0);
    Image other = cam_test::ZeroImage();
    other[0] = 0x5A;
    other[5] = 0x01;
    // Points at a local image, which has to stay alive until GetOtpDebugInfo has returned.
    spec->otpSource = other.data();
    HalCamera::_OtpDebugInfo info = {};

    ASSERT_EQ(spec->GetOtpDebugInfo(info), 0);

    const uint16_t headerWord = info.headerWord;
    EXPECT_EQ(info.otpHeader[0], 0x5A);
    // Image bytes 5 and 6 are 0x01 and 0x00, and the first is the high byte.
    EXPECT_EQ(headerWord, 0x0100);
}

TEST(OtpDebugInfoFields, FailedScratchLeavesRecordAlone)
{
    auto spec = std::make_unique<TestSpec>();
    ASSERT_EQ(spec->SetOTP(cam_test::PatternImage(4).data()), 0);
    HalCamera::_OtpDebugInfo info;
    std::memset(&info, kSentinel, sizeof(info));
    cam_test::RecordCapture capture;
    {
        // The inner block confines the failure to this one call; the byte vectors compared below
        // need allocations of their own.
        cam_test::ScratchAllocationFailure failure;
        EXPECT_EQ(spec->GetOtpDebugInfo(info), -1);
    }
    // All 45 bytes, so the failure must come before the first write: a caller never gets a
    // half-filled record along with -1.
    EXPECT_EQ(cam_test::Bytes(reinterpret_cast<const uint8_t *>(&info), sizeof(info)),
              std::vector<uint8_t>(45, kSentinel));
    // No record is left either, so the return value is the caller's only sign of the failure.
    EXPECT_TRUE(capture.Take().empty());
}

}  // namespace
