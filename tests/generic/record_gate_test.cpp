// Every record site, driven with gHalLogLevel just open and just closed for the site's level.
// A record at the wrong level shows at one of the two: one level too low is missing when the
// gate is just open, one too high appears when it is just closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "expected_records.h"
#include "log/hal_log.h"
#include "otp_images.h"
#include "records.h"
#include "test_spec.h"

namespace {

using cam_test::RecordSite;
using cam_test::TestSpec;
namespace sites = cam_test::sites;

using Trigger = void (*)(TestSpec &);

// A site of the table of expected records, with what makes it emit.
struct Site {
    const RecordSite &site;
    Trigger trigger;  // makes the site emit, on a fresh object with the gate open
};

void StoreImage(TestSpec &s, const cam_test::Image &image) { (void)s.SetOTP(image.data()); }

cam_test::Image WrongChecksum()
{
    cam_test::Image image = cam_test::WithValidChecksum(cam_test::PatternImage(2));
    image[cam_test::kChecksumOffset] ^= 1;
    return image;
}

// The sites a test cannot reach with the sizes the image fixes (the constructor's fill, GetSN's
// fill, GetOtpDebugInfo's header copy, GetFuseidData's two fills and its copy into a fresh
// block), and GetFuseidData's failed malloc.
const RecordSite *const kUnreachableSites[] = {
    &sites::kSpecFillFailed,
    &sites::kGetSnFillFailed,
    &sites::kDebugInfoCopyFailed,
    &sites::kFuseIdDataScratchFillFailed,
    &sites::kFuseIdDataRecordFillFailed,
    &sites::kFuseIdDataCopyFailed,
    &sites::kFuseIdDataNoMemory,
};

// One site a row.
// clang-format off
const Site kSites[] = {
    // k402mbqnv_spec
    {sites::kSpecConstructed, [](TestSpec &) { TestSpec another; }},
    {sites::kSpecDestroyed, [](TestSpec &) { TestSpec another; }},
    {sites::kSetOtpNull, [](TestSpec &s) { (void)s.SetOTP(nullptr); }},
    {sites::kSetOtpCopyFailed, [](TestSpec &s) { (void)s.SetOTP(s.otpData + 1); }},
    {sites::kGetOtpNull, [](TestSpec &s) { (void)s.GetOTP(nullptr); }},
    {sites::kGetOtpCopyFailed, [](TestSpec &s) { (void)s.GetOTP(s.otpData + 1); }},
    {sites::kTestResultNoImage, [](TestSpec &s) { (void)s.GetOTPTestResult(); }},
    {sites::kTestResultModuleId,
     [](TestSpec &s) {
         StoreImage(s, cam_test::ZeroImage());
         (void)s.GetOTPTestResult();
     }},
    {sites::kTestResultChecksumPass,
     [](TestSpec &s) {
         StoreImage(s, cam_test::WithValidChecksum(cam_test::PatternImage(2)));
         (void)s.GetOTPTestResult();
     }},
    {sites::kTestResultChecksumFail,
     [](TestSpec &s) {
         StoreImage(s, WrongChecksum());
         (void)s.GetOTPTestResult();
     }},
    {sites::kSensorIndexSet, [](TestSpec &s) { s.SetSensorIndex(2); }},
    {sites::kGetSnNoImage,
     [](TestSpec &s) {
         HalCamera::_CameraSn sn;
         (void)s.GetSN(&sn);
     }},
    {sites::kGetSnCopyFailed,
     [](TestSpec &s) {
         StoreImage(s, cam_test::ZeroImage());
         (void)s.GetSN(
             reinterpret_cast<HalCamera::_CameraSn *>(s.otpData + cam_test::kSerialOffset - 5));
     }},
    // SensorSpecification
    {sites::kOtpLengthUnknownType, [](TestSpec &s) { (void)s.GetOTPLength(1); }},
    {sites::kSensorTypeFound,
     [](TestSpec &s) {
         s.SetSensorName("ABC_SUNNY");
         (void)s.GetSensorType();
     }},
    {sites::kSensorTypeNotFound, [](TestSpec &s) { (void)s.GetSensorType(); }},
    {sites::kRawInfoNull, [](TestSpec &s) { (void)s.SaveOtpRawInfo(nullptr, 10); }},
    {sites::kRawInfoCopyFailed, [](TestSpec &s) { (void)s.SaveOtpRawInfo(s.otpData, -1); }},
    {sites::kFuseidNull, [](TestSpec &s) { (void)s.SaveOtpFuseid(nullptr, 10); }},
    {sites::kFuseidNoOffset, [](TestSpec &s) { (void)s.SaveOtpFuseid(s.otpData, 100); }},
    {sites::kFuseidTooShort,
     [](TestSpec &s) {
         s.snOffsetHook = TestSpec::SnOffsetHook{0, true, 10};
         (void)s.SaveOtpFuseid(s.otpData, 39);
     }},
    // A dump overlapping the serial-number field: the one way the 30-byte copy fails.
    {sites::kFuseidCopyFailed,
     [](TestSpec &s) {
         s.snOffsetHook = TestSpec::SnOffsetHook{0, true, 0};
         (void)s.SaveOtpFuseid(s.otpData + cam_test::kSerialOffset - 5, 100);
     }},
    {sites::kFuseIdDataNull,
     [](TestSpec &s) {
         camerafuseid_t record;
         (void)s.GetFuseidData(nullptr, record);
     }},
    {sites::kFuseIdDataNoRegion,
     [](TestSpec &s) {
         camerafuseid_t record;
         (void)s.GetFuseidData(s.otpData, record);
     }},
    {sites::kFuseIdDataOutsideImage,
     [](TestSpec &s) {
         s.fuseIdHook = TestSpec::FuseIdHook{0, true, 57432, 1};
         camerafuseid_t record;
         (void)s.GetFuseidData(s.otpData, record);
     }},
    {sites::kFuseIdDataTooLong,
     [](TestSpec &s) {
         s.fuseIdHook = TestSpec::FuseIdHook{0, true, 0, 81};
         camerafuseid_t record;
         (void)s.GetFuseidData(s.otpData, record);
     }},
    {sites::kTimeRenderFailed,
     [](TestSpec &s) {
         char buf[4];
         (void)s.GetTime(buf, 0);
     }},
};
// clang-format on

// The site's records when it is triggered with gHalLogLevel at `gate`.
std::vector<hilog_standin::Record> RecordsAt(const Site &row, int gate)
{
    auto spec = std::make_unique<TestSpec>();
    std::vector<hilog_standin::Record> records;
    {
        cam_test::RecordCapture capture;
        gHalLogLevel = gate;
        row.trigger(*spec);
        gHalLogLevel = 4;
        records = capture.Take();
    }
    return cam_test::RecordsOfSite(records, row.site);
}

TEST(RecordGate, EverySiteIsTriggeredHereOrCannotBeReached)
{
    for (const RecordSite *site : cam_test::kAllRecordSites) {
        size_t listed =
            std::count(std::begin(kUnreachableSites), std::end(kUnreachableSites), site);
        for (const Site &row : kSites) {
            listed += &row.site == site ? 1 : 0;
        }
        EXPECT_EQ(listed, 1U) << site->format;
    }
}

TEST(RecordGate, EverySiteIsEmittedAtItsLevelOnlyWhenTheGateIsOpen)
{
    for (const Site &row : kSites) {
        SCOPED_TRACE(row.site.format);
        const int justOpen = 7 - row.site.level;
        const auto open = RecordsAt(row, justOpen);
        ASSERT_EQ(open.size(), 1U) << "gHalLogLevel " << justOpen;
        EXPECT_EQ(open[0].level, row.site.level);
        EXPECT_EQ(open[0].tag, row.site.tag);
        EXPECT_TRUE(RecordsAt(row, justOpen - 1).empty()) << "gHalLogLevel " << justOpen - 1;
    }
}

}  // namespace
