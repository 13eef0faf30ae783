// SaveOtpRawInfo, SaveOtpFuseid and GetFuseidData: raw OTP and serial number into the image,
// and the fuse identifier out of a host image, where the module's layout hooks say.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "otp_images.h"
#include "records.h"
#include "test_spec.h"

namespace {

using cam_test::ExpectedRecord;
using cam_test::Image;
using cam_test::RecordSite;
using cam_test::TestSpec;
namespace sites = cam_test::sites;

constexpr int32_t kFailure = static_cast<int32_t>(0x80000000U);
constexpr int32_t kUnsupported = static_cast<int32_t>(0x8000000AU);  // the hooks' default

// The one record of a case (a site that takes no arguments but the function name), or none.
std::optional<ExpectedRecord> RecordOf(const RecordSite *site)
{
    return site != nullptr ? std::optional<ExpectedRecord>(cam_test::Expected(*site))
                           : std::nullopt;
}

Image StoredImage() { return cam_test::PatternImage(1); }

// ---- SaveOtpRawInfo ------------------------------------------------------------------------

struct RawCase {
    const char *name;
    bool nullData;
    int len;
    int32_t result;
    const RecordSite *record;  // the one record, null for none
    size_t copied;             // leading image bytes replaced by the data; the rest unchanged
};

void PrintTo(const RawCase &row, std::ostream *os) { *os << row.name; }

constexpr RawCase kRawCases[] = {
    {"Nothing", false, 0, 0, nullptr, 0},
    {"OneByte", false, 1, 0, nullptr, 1},
    {"Some", false, 1000, 0, nullptr, 1000},
    // The whole raw area 0..57343; 57344 on (serial field included) is not raw area.
    {"WholeRawArea", false, 57344, 0, nullptr, 57344},
    // Bad lengths are refused before anything is copied: the stored calibration survives.
    {"OneAboveRawArea", false, 57345, kFailure, &sites::kRawInfoCopyFailed, 0},
    {"MinusOne", false, -1, kFailure, &sites::kRawInfoCopyFailed, 0},
    {"IntMin", false, INT_MIN, kFailure, &sites::kRawInfoCopyFailed, 0},
    {"IntMax", false, INT_MAX, kFailure, &sites::kRawInfoCopyFailed, 0},
    {"NullData", true, 10, kFailure, &sites::kRawInfoNull, 0},
    {"NullDataBadLength", true, -1, kFailure, &sites::kRawInfoNull, 0},
};

class RawInfoCapture : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawInfoCapture, ResultRecordAndImage)
{
    const RawCase &row = GetParam();
    auto spec = std::make_unique<TestSpec>();
    const Image before = StoredImage();
    ASSERT_EQ(spec->SetOTP(before.data()), 0);
    // Exactly the raw area's size on the heap: a read past it shows under ASan.
    const Image pattern = cam_test::PatternImage(2);
    std::vector<uint8_t> data(pattern.begin(), pattern.begin() + 57344);
    cam_test::RecordCapture capture;

    EXPECT_EQ(spec->SaveOtpRawInfo(row.nullData ? nullptr : data.data(), row.len), row.result);

    EXPECT_EQ(cam_test::RecordsMismatch(capture.Take(), RecordOf(row.record)), "");
    const std::vector<uint8_t> after = cam_test::Bytes(spec->otpData, cam_test::kImageSize);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + row.copied, data.begin()));
    EXPECT_TRUE(std::equal(after.begin() + row.copied, after.end(), before.begin() + row.copied));
}

INSTANTIATE_TEST_SUITE_P(Lengths, RawInfoCapture, ::testing::ValuesIn(kRawCases),
                         [](const auto &p) { return std::string(p.param.name); });

// Only the image changes: no image counts as stored, and a cached verdict stays.
TEST(RawInfoCaptureState, ImageOnly)
{
    auto spec = std::make_unique<TestSpec>();
    Image bad = cam_test::ZeroImage();
    bad[3] = 0x4E;  // checksum 0 stored, sum 78
    ASSERT_EQ(spec->SaveOtpRawInfo(bad.data(), 57344), 0);
    EXPECT_EQ(spec->GetOtpFlag(), 0);
    HalCamera::_CameraSn sn = {};
    EXPECT_EQ(spec->GetSN(&sn), -1);

    ASSERT_EQ(spec->SetOTP(cam_test::ZeroImage().data()), 0);
    ASSERT_EQ(spec->GetOTPTestResult(), 0);
    ASSERT_EQ(spec->SaveOtpRawInfo(bad.data(), 57344), 0);
    EXPECT_EQ(spec->GetOTPTestResult(), 0);
}

// ---- SaveOtpFuseid -------------------------------------------------------------------------

struct FuseidCase {
    const char *name;
    std::optional<TestSpec::SnOffsetHook> hook;  // none: the module's own (failing) hook
    bool nullData;
    int len;
    size_t dataSize;  // heap buffer of exactly this size
    int32_t result;
    const RecordSite *record;
    std::optional<size_t> from;  // data[from..from+29] lands in 57346..57375
};

void PrintTo(const FuseidCase &row, std::ostream *os) { *os << row.name; }

constexpr TestSpec::SnOffsetHook Offset(uint8_t offset) { return {0, true, offset}; }

const FuseidCase kFuseidCases[] = {
    {"NullData", std::nullopt, true, 100, 1, kFailure, &sites::kFuseidNull, std::nullopt},
    {"NullDataWithHook", Offset(10), true, 40, 1, kFailure, &sites::kFuseidNull, std::nullopt},
    // This module describes no layout: always the hook failure, whatever the length.
    {"ModuleHook", std::nullopt, false, 100, 100, kFailure, &sites::kFuseidNoOffset, std::nullopt},
    {"ModuleHookLengthZero", std::nullopt, false, 0, 1, kFailure, &sites::kFuseidNoOffset,
     std::nullopt},
    {"ModuleHookNegative", std::nullopt, false, -1, 1, kFailure, &sites::kFuseidNoOffset,
     std::nullopt},
    {"ModuleHookIntMax", std::nullopt, false, INT_MAX, 100, kFailure, &sites::kFuseidNoOffset,
     std::nullopt},
    // Any result but 0 is a failure, and its value is not passed on.
    {"HookReturnsOne", TestSpec::SnOffsetHook{1, true, 10}, false, 40, 40, kFailure,
     &sites::kFuseidNoOffset, std::nullopt},
    {"HookReturnsMinusOne", TestSpec::SnOffsetHook{-1, true, 10}, false, 40, 40, kFailure,
     &sites::kFuseidNoOffset, std::nullopt},
    // Offset 10: 10 + 30 = 40 bytes needed.
    {"Offset10Len40", Offset(10), false, 40, 40, 0, nullptr, 10},
    {"Offset10Len39", Offset(10), false, 39, 39, kFailure, &sites::kFuseidTooShort, std::nullopt},
    {"Offset10Negative", Offset(10), false, -1, 1, kFailure, &sites::kFuseidTooShort, std::nullopt},
    {"Offset10IntMin", Offset(10), false, INT_MIN, 1, kFailure, &sites::kFuseidTooShort,
     std::nullopt},
    {"Offset0Len30", Offset(0), false, 30, 30, 0, nullptr, 0},
    {"Offset0Len29", Offset(0), false, 29, 29, kFailure, &sites::kFuseidTooShort, std::nullopt},
    // The largest 8-bit offset: 255 + 30 = 285.
    {"Offset255Len285", Offset(255), false, 285, 285, 0, nullptr, 255},
    {"Offset255Len284", Offset(255), false, 284, 284, kFailure, &sites::kFuseidTooShort,
     std::nullopt},
    // A hook that succeeds without writing leaves the offset at its start value 0.
    {"HookWritesNothing", TestSpec::SnOffsetHook{0, false, 99}, false, 30, 30, 0, nullptr, 0},
};

class FuseidCapture : public ::testing::TestWithParam<FuseidCase> {};

TEST_P(FuseidCapture, ResultRecordAndSerialField)
{
    const FuseidCase &row = GetParam();
    auto spec = std::make_unique<TestSpec>();
    spec->snOffsetHook = row.hook;
    const Image before = StoredImage();
    ASSERT_EQ(spec->SetOTP(before.data()), 0);
    std::vector<uint8_t> data(row.dataSize);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    cam_test::RecordCapture capture;

    EXPECT_EQ(spec->SaveOtpFuseid(row.nullData ? nullptr : data.data(), row.len), row.result);

    EXPECT_EQ(cam_test::RecordsMismatch(capture.Take(), RecordOf(row.record)), "");
    Image expected = before;
    if (row.from) {
        std::memcpy(expected.data() + 57346, data.data() + *row.from, 30);
    }
    EXPECT_EQ(cam_test::Bytes(spec->otpData, cam_test::kImageSize), expected);
}

INSTANTIATE_TEST_SUITE_P(Dumps, FuseidCapture, ::testing::ValuesIn(kFuseidCases),
                         [](const auto &p) { return std::string(p.param.name); });

// The stored serial number is what GetSN and "fuseid" hand out.
TEST(FuseidCaptureUse, SerialNumberFollows)
{
    auto spec = std::make_unique<TestSpec>();
    spec->snOffsetHook = Offset(10);
    ASSERT_EQ(spec->SetOTP(cam_test::ZeroImage().data()), 0);
    std::vector<uint8_t> data(40, 0);
    const char serial[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    std::memcpy(data.data() + 10, serial, 30);
    ASSERT_EQ(spec->SaveOtpFuseid(data.data(), 40), 0);

    HalCamera::_CameraSn sn = {};
    ASSERT_EQ(spec->GetSN(&sn), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(sn.sn), 30), serial);
}

// ---- GetFuseidData -------------------------------------------------------------------------

enum class After { kUntouched, kZero, kFuseId };

struct FuseIdCase {
    const char *name;
    std::optional<TestSpec::FuseIdHook> hook;
    bool nullOtp;
    int32_t result;
    const RecordSite *record;  // the region record takes the hook's offset and length
    After after;
};

void PrintTo(const FuseIdCase &row, std::ostream *os) { *os << row.name; }

constexpr TestSpec::FuseIdHook Region(unsigned int offset, unsigned int length)
{
    return {0, true, offset, length};
}

const FuseIdCase kFuseIdCases[] = {
    {"NullOtp", std::nullopt, true, kFailure, &sites::kFuseIdDataNull, After::kUntouched},
    {"NullOtpWithHook", Region(100, 16), true, kFailure, &sites::kFuseIdDataNull,
     After::kUntouched},
    // This module describes no layout.
    {"ModuleHook", std::nullopt, false, kFailure, &sites::kFuseIdDataNoRegion, After::kUntouched},
    {"HookReturnsOne", TestSpec::FuseIdHook{1, true, 100, 16}, false, kFailure,
     &sites::kFuseIdDataNoRegion, After::kUntouched},
    // Bytes 100..115, then 64 zeros, length 16.
    {"Offset100Len16", Region(100, 16), false, 0, nullptr, After::kFuseId},
    {"Offset0Len80", Region(0, 80), false, 0, nullptr, After::kFuseId},
    {"Len0", Region(100, 0), false, 0, nullptr, After::kZero},
    // A hook that succeeds without writing: offset 0, length 0.
    {"HookWritesNothing", TestSpec::FuseIdHook{0, false, 7, 7}, false, 0, nullptr, After::kZero},
    // Longer than the record's 80 bytes, region inside the image: record cleared.
    {"Len81", Region(0, 81), false, kFailure, &sites::kFuseIdDataTooLong, After::kZero},
    // The region ends exactly at the image end (57416 + 16 = 57432 and 57352 + 80 = 57432).
    {"EndsAtImageEnd", Region(57416, 16), false, 0, nullptr, After::kFuseId},
    {"EightyAtImageEnd", Region(57352, 80), false, 0, nullptr, After::kFuseId},
    {"EmptyAtImageEnd", Region(57432, 0), false, 0, nullptr, After::kZero},
    // Past the end, each within 80 bytes so that only the image bound decides:
    // 57430 + 3 = 57433, 57353 + 80 = 57433, 57433 + 0 = 57433.
    {"OneBytePastEnd", Region(57430, 3), false, kFailure, &sites::kFuseIdDataOutsideImage,
     After::kUntouched},
    {"EightyOnePastEnd", Region(57353, 80), false, kFailure, &sites::kFuseIdDataOutsideImage,
     After::kUntouched},
    {"EmptyPastEnd", Region(57433, 0), false, kFailure, &sites::kFuseIdDataOutsideImage,
     After::kUntouched},
    // Sums that wrap in 32 bits: 0xFFFFFFFF + 2 = 1, 2 + 0xFFFFFFFF = 1.
    {"OffsetWraps", Region(0xFFFFFFFF, 2), false, kFailure, &sites::kFuseIdDataOutsideImage,
     After::kUntouched},
    {"LengthWraps", Region(2, 0xFFFFFFFF), false, kFailure, &sites::kFuseIdDataOutsideImage,
     After::kUntouched},
    // Longer than the whole image: the region check comes first, the record stays as it was.
    {"LongerThanImage", Region(0, 57433), false, kFailure, &sites::kFuseIdDataOutsideImage,
     After::kUntouched},
};

class FuseIdData : public ::testing::TestWithParam<FuseIdCase> {};

TEST_P(FuseIdData, ResultRecordAndFuseId)
{
    const FuseIdCase &row = GetParam();
    auto spec = std::make_unique<TestSpec>();
    spec->fuseIdHook = row.hook;
    ASSERT_EQ(spec->SetOTP(cam_test::PatternImage(6).data()), 0);  // not what is read
    // The host image: exactly 57432 bytes on the heap, so that ASan sees any read past it.
    const Image otp = cam_test::PatternImage(3);
    ASSERT_EQ(otp.capacity(), cam_test::kImageSize);
    camerafuseid_t record;
    std::memset(&record, 0xA5, sizeof(record));
    cam_test::RecordCapture capture;

    EXPECT_EQ(spec->GetFuseidData(row.nullOtp ? nullptr : otp.data(), record), row.result);

    std::optional<ExpectedRecord> expected = RecordOf(row.record);
    if (row.record == &sites::kFuseIdDataOutsideImage) {
        expected =
            cam_test::Expected(sites::kFuseIdDataOutsideImage, row.hook->offset, row.hook->length);
    }
    EXPECT_EQ(cam_test::RecordsMismatch(capture.Take(), expected), "");

    const std::vector<uint8_t> got = cam_test::Bytes(record.fuseid, sizeof(record.fuseid));
    switch (row.after) {
        case After::kUntouched:
            EXPECT_EQ(got, std::vector<uint8_t>(80, 0xA5));
            EXPECT_EQ(record.fuseidLen, 0xA5);
            break;
        case After::kZero:
            EXPECT_EQ(got, std::vector<uint8_t>(80, 0));
            EXPECT_EQ(record.fuseidLen, 0);
            break;
        case After::kFuseId: {
            const size_t offset = row.hook->offset;
            const size_t length = row.hook->length;
            std::vector<uint8_t> want(80, 0);
            std::copy(otp.begin() + offset, otp.begin() + offset + length, want.begin());
            EXPECT_EQ(got, want);
            EXPECT_EQ(record.fuseidLen, length);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Regions, FuseIdData, ::testing::ValuesIn(kFuseIdCases),
                         [](const auto &p) { return std::string(p.param.name); });

// The worked example by value: host image bytes 100..115, then zeros.
TEST(FuseIdDataValues, Offset100Length16)
{
    auto spec = std::make_unique<TestSpec>();
    spec->fuseIdHook = Region(100, 16);
    Image otp(cam_test::kImageSize, 0xEE);
    const uint8_t fuse[16] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
                              0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
    std::memcpy(otp.data() + 100, fuse, sizeof(fuse));
    camerafuseid_t record;
    std::memset(&record, 0xA5, sizeof(record));

    ASSERT_EQ(spec->GetFuseidData(otp.data(), record), 0);

    std::vector<uint8_t> want(fuse, fuse + 16);
    want.resize(80, 0);
    EXPECT_EQ(cam_test::Bytes(record.fuseid, 80), want);
    EXPECT_EQ(record.fuseidLen, 16);
}

// The module's own hooks answer the unsupported code; the captures report their single code.
TEST(CaptureHooks, ModuleDefaults)
{
    auto spec = std::make_unique<TestSpec>();
    unsigned char snOffset = 0x5A;
    unsigned int offset = 1;
    unsigned int length = 2;
    EXPECT_EQ(spec->GetSnOffset(&snOffset), kUnsupported);
    EXPECT_EQ(spec->GetFuseIdInfo(&offset, &length), kUnsupported);
    EXPECT_EQ(snOffset, 0x5A);
    EXPECT_EQ(offset, 1u);
    EXPECT_EQ(length, 2u);
}

}  // namespace
