// GetSN: the 30 serial-number bytes at image offset 57346, delivered in the host's 41-byte
// record only once an image has been stored.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "otp_images.h"
#include "records.h"
#include "test_spec.h"

namespace {

using cam_test::Image;
using cam_test::TestSpec;
namespace sites = cam_test::sites;

using Serial = uint8_t[30];

struct SerialCase {
    const char *name;
    Serial serial;     // stored at 57346..57375
    bool judgedFirst;  // GetOTPTestResult has failed on the image before GetSN
};

void PrintTo(const SerialCase &row, std::ostream *os) { *os << row.name; }

const SerialCase kSerialCases[] = {
    {"Printable",
     {'K', '4', '0', '2', 'M', 'B', 'Q', 'N', 'V', '-', '2', '0', '2', '4', '0',
      '3', '0', '7', '-', 'A', '0', '0', '0', '0', '0', '0', '0', '1', '-', 'Z'},
     false},
    // Zero and non-printable bytes go through unchanged; the length stays 30.
    {"ZeroAndNonPrintable",
     {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF, '\n', '\t', 0x00, 0x00, 'S',  'N',  0x00, 0xFE, 0x1B,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9C},
     false},
    {"AllZero", {}, false},
    // Delivered whatever the verdict on the image: here its checksum failed.
    {"AfterFailedChecksum",
     {'S', 'N', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C',
      'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R'},
     true},
};

class SerialNumber : public ::testing::TestWithParam<SerialCase> {};

TEST_P(SerialNumber, DeliversTheThirtyStoredBytes)
{
    const SerialCase &row = GetParam();
    // Neighbours 57345 and 57376 are 0xEE, so that a shifted copy shows.
    Image image(cam_test::kImageSize, 0xEE);
    std::memcpy(image.data() + 57346, row.serial, sizeof(row.serial));
    if (row.judgedFirst) {
        image[3] = 0x4E;  // checksum 0xEEEE stored, never the sum
    }
    auto spec = std::make_unique<TestSpec>();
    ASSERT_EQ(spec->SetOTP(image.data()), 0);
    if (row.judgedFirst) {
        ASSERT_EQ(spec->GetOTPTestResult(), -1);
    }
    HalCamera::_CameraSn sn;
    std::memset(&sn, 0xFF, sizeof(sn));
    cam_test::RecordCapture capture;

    EXPECT_EQ(spec->GetSN(&sn), 0);

    EXPECT_EQ(cam_test::Bytes(sn.sn, 30), cam_test::Bytes(row.serial, 30));
    EXPECT_EQ(cam_test::Bytes(sn.sn + 30, 10), std::vector<uint8_t>(10, 0));
    EXPECT_EQ(sn.snLen, 30);
    EXPECT_TRUE(capture.Take().empty());
}

INSTANTIATE_TEST_SUITE_P(Serials, SerialNumber, ::testing::ValuesIn(kSerialCases),
                         [](const auto &p) { return std::string(p.param.name); });

// Before any image is stored: -1 and the no-image record, the caller's record untouched. The
// image check comes before the pointer check, so a null record still logs.
struct BeforeImageCase {
    const char *name;
    bool nullSourceFirst;  // SetOTP(nullptr) first, which stores no image
    bool nullRecord;
};

void PrintTo(const BeforeImageCase &row, std::ostream *os) { *os << row.name; }

constexpr BeforeImageCase kBeforeImageCases[] = {
    {"FreshObject", false, false},
    {"NullRecordStillLogs", false, true},
    {"AfterNullSource", true, false},
};

class SerialNumberBeforeImage : public ::testing::TestWithParam<BeforeImageCase> {};

TEST_P(SerialNumberBeforeImage, FailsWithRecordAndLeavesRecordAlone)
{
    const BeforeImageCase &row = GetParam();
    auto spec = std::make_unique<TestSpec>();
    if (row.nullSourceFirst) {
        EXPECT_EQ(spec->SetOTP(nullptr), -1);
    }
    HalCamera::_CameraSn sn;
    std::memset(&sn, 0xA5, sizeof(sn));
    cam_test::RecordCapture capture;

    EXPECT_EQ(spec->GetSN(row.nullRecord ? nullptr : &sn), -1);

    EXPECT_EQ(cam_test::RecordsMismatch(capture.Take(), cam_test::Expected(sites::kGetSnNoImage)),
              "");
    EXPECT_EQ(cam_test::Bytes(reinterpret_cast<const uint8_t *>(&sn), sizeof(sn)),
              std::vector<uint8_t>(41, 0xA5));
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialNumberBeforeImage, ::testing::ValuesIn(kBeforeImageCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(SerialNumberWithImage, NullRecordFailsSilently)
{
    auto spec = std::make_unique<TestSpec>();
    ASSERT_EQ(spec->SetOTP(cam_test::PatternImage(1).data()), 0);
    cam_test::RecordCapture capture;

    EXPECT_EQ(spec->GetSN(nullptr), -1);

    EXPECT_TRUE(capture.Take().empty());
}

// The module's bounded copies fail only when the caller's buffer overlaps the object's own
// image, which a host cannot point into; a test can. A failed copy is a failure, with its record.
TEST(ModuleBoundedCopies, AFailedCopyIsNeverReportedAsSuccess)
{
    using Call = int32_t (*)(TestSpec &);
    struct Row {
        const char *name;
        bool imageFirst;  // an image is stored before the call
        Call call;
        const cam_test::RecordSite &site;
    };
    const Row rows[] = {
        {"SetOTP from inside the image", false, [](TestSpec &s) { return s.SetOTP(s.otpData + 1); },
         sites::kSetOtpCopyFailed},
        {"GetOTP into the image", true, [](TestSpec &s) { return s.GetOTP(s.otpData + 1); },
         sites::kGetOtpCopyFailed},
        // The record's sn field starts 5 bytes before the image's serial number.
        {"GetSN into the image", true,
         [](TestSpec &s) {
             return s.GetSN(
                 reinterpret_cast<HalCamera::_CameraSn *>(s.otpData + cam_test::kSerialOffset - 5));
         },
         sites::kGetSnCopyFailed},
    };
    for (const Row &row : rows) {
        auto spec = std::make_unique<TestSpec>();
        if (row.imageFirst) {
            ASSERT_EQ(spec->SetOTP(cam_test::PatternImage(1).data()), 0);
        }
        cam_test::RecordCapture capture;
        EXPECT_EQ(row.call(*spec), -1) << row.name;
        EXPECT_EQ(cam_test::RecordsMismatch(capture.Take(), cam_test::Expected(row.site)), "")
            << row.name;
    }
    // A failed SetOTP leaves no image stored, even after an earlier one: the failed copy cleared
    // it, so the serial number must not be answered from zeros.
    for (const bool imageFirst : {false, true}) {
        auto spec = std::make_unique<TestSpec>();
        if (imageFirst) {
            ASSERT_EQ(spec->SetOTP(cam_test::PatternImage(1).data()), 0);
        }
        EXPECT_EQ(spec->SetOTP(spec->otpData + 1), -1);
        EXPECT_EQ(spec->GetOtpFlag(), 0) << "image stored first: " << imageFirst;
        HalCamera::_CameraSn sn{};
        EXPECT_EQ(spec->GetSN(&sn), -1) << "image stored first: " << imageFirst;
    }
}

}  // namespace
