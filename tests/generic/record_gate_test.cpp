// Every record site, driven with gHalLogLevel just open and just closed for the site's level.
// A record at the wrong level shows at one of the two: one level too low is missing when the
// gate is just open, one too high appears when it is just closed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "log/hal_log.h"
#include "otp_images.h"
#include "spec_test_util.h"

namespace {

using cam_test::kLevelDebug;
using cam_test::kLevelError;
using cam_test::kLevelInfo;
using cam_test::kLevelWarn;
using cam_test::TestSpec;

using Trigger = void (*)(TestSpec &);

struct Site {
    int level;
    const char *format;
    Trigger trigger;  // makes the site emit, on a fresh object with the gate open
};

void StoreImage(TestSpec &s, const cam_test::Image &image) { (void)s.SetOTP(image.data()); }

cam_test::Image WrongChecksum()
{
    cam_test::Image image = cam_test::WithValidChecksum(cam_test::PatternImage(2));
    image[cam_test::kChecksumOffset] ^= 1;
    return image;
}

// Not listed: the sites a test cannot reach with the sizes the image fixes (the constructor's
// fill <59>, GetSN's fill <123>, GetOtpDebugInfo's header copy <29>, GetFuseidData's fills
// <656> and <666> and its copy into a fresh block <659>) and GetFuseidData's failed malloc <653>.
// clang-format off: one site a row
const Site kSites[] = {
    // k402mbqnv_spec
    {kLevelDebug, "T:%{public}u K402MBQNV_Spec<61>: %{public}s",
     [](TestSpec &) { TestSpec another; }},
    {kLevelDebug, "T:%{public}u ~K402MBQNV_Spec<66>: %{public}s",
     [](TestSpec &) { TestSpec another; }},
    {kLevelError, "T:%{public}u SetOTP<88>: %{public}s input otpData is nullptr pointer\n",
     [](TestSpec &s) { (void)s.SetOTP(nullptr); }},
    {kLevelError, "T:%{public}u SetOTP<92>: %{public}s memcpy_s failed\n",
     [](TestSpec &s) { (void)s.SetOTP(s.otpData + 1); }},
    {kLevelError, "T:%{public}u GetOTP<101>: %{public}s input otpData is nullptr pointer\n",
     [](TestSpec &s) { (void)s.GetOTP(nullptr); }},
    {kLevelError, "T:%{public}u GetOTP<105>: %{public}s memcpy_s failed\n",
     [](TestSpec &s) { (void)s.GetOTP(s.otpData + 1); }},
    {kLevelError, "T:%{public}u GetOTPTestResult<142>: %{public}s otpData is no init\n",
     [](TestSpec &s) { (void)s.GetOTPTestResult(); }},
    {kLevelInfo,
     "T:%{public}u GetOTPTestResult<148>: %{public}s OTP "
     "module_id=0x%{public}x,vendor_id=0x%{public}x\n",
     [](TestSpec &s) {
         StoreImage(s, cam_test::ZeroImage());
         (void)s.GetOTPTestResult();
     }},
    {kLevelInfo, "T:%{public}u GetOTPTestResult<184>: %{public}s OTP checksum SUCC\n",
     [](TestSpec &s) {
         StoreImage(s, cam_test::WithValidChecksum(cam_test::PatternImage(2)));
         (void)s.GetOTPTestResult();
     }},
    {kLevelError, "T:%{public}u GetOTPTestResult<179>: %{public}s OTP checksum is fail\n",
     [](TestSpec &s) {
         StoreImage(s, WrongChecksum());
         (void)s.GetOTPTestResult();
     }},
    {kLevelInfo, "T:%{public}u SetSensorIndex<81>: %{public}s nIndex = %{public}d\n",
     [](TestSpec &s) { s.SetSensorIndex(2); }},
    {kLevelError, "T:%{public}u GetSN<114>: %{public}s otpData is no init\n",
     [](TestSpec &s) {
         HalCamera::_CameraSn sn;
         (void)s.GetSN(&sn);
     }},
    {kLevelError, "T:%{public}u GetSN<127>: %{public}s memcpy_s failed\n",
     [](TestSpec &s) {
         StoreImage(s, cam_test::ZeroImage());
         (void)s.GetSN(
             reinterpret_cast<HalCamera::_CameraSn *>(s.otpData + cam_test::kSerialOffset - 5));
     }},
    // SensorSpecification
    {kLevelError, "T:%{public}u GetOTPLength<71>: get otp length fail!",
     [](TestSpec &s) { (void)s.GetOTPLength(1); }},
    {kLevelInfo, "T:%{public}u GetSensorType<94>: sensorName:%{public}s, moduleType:%{public}d",
     [](TestSpec &s) {
         s.SetSensorName("IMX_SUNNY");
         (void)s.GetSensorType();
     }},
    {kLevelWarn,
     "T:%{public}u GetSensorType<98>: sensorName:%{public}s not detected, check if need support "
     "arCore",
     [](TestSpec &s) { (void)s.GetSensorType(); }},
    {kLevelError, "T:%{public}u SaveOtpRawInfo<600>: %{public}s invaild args",
     [](TestSpec &s) { (void)s.SaveOtpRawInfo(nullptr, 10); }},
    {kLevelError, "T:%{public}u SaveOtpRawInfo<604>: %{public}s, memcpy_s info failed",
     [](TestSpec &s) { (void)s.SaveOtpRawInfo(s.otpData, -1); }},
    {kLevelError, "T:%{public}u SaveOtpFuseid<614>: %{public}s invaild args",
     [](TestSpec &s) { (void)s.SaveOtpFuseid(nullptr, 10); }},
    {kLevelError, "T:%{public}u SaveOtpFuseid<620>: %{public}s, GetSnOffset failed",
     [](TestSpec &s) { (void)s.SaveOtpFuseid(s.otpData, 100); }},
    {kLevelError, "T:%{public}u SaveOtpFuseid<625>: %{public}s, otpLength error",
     [](TestSpec &s) {
         s.snOffsetHook = TestSpec::SnOffsetHook{0, true, 10};
         (void)s.SaveOtpFuseid(s.otpData, 39);
     }},
    // A dump overlapping the serial-number field: the one way the 30-byte copy fails.
    {kLevelError, "T:%{public}u SaveOtpFuseid<631>: %{public}s, memcpy_s fuseid module sn failed",
     [](TestSpec &s) {
         s.snOffsetHook = TestSpec::SnOffsetHook{0, true, 0};
         (void)s.SaveOtpFuseid(s.otpData + cam_test::kSerialOffset - 5, 100);
     }},
    {kLevelError, "T:%{public}u GetFuseidData<641>: %{public}s invaild args",
     [](TestSpec &s) {
         camerafuseid_t record;
         (void)s.GetFuseidData(nullptr, record);
     }},
    {kLevelError, "T:%{public}u GetFuseidData<647>: %{public}s, GetFuseIdInfo failed",
     [](TestSpec &s) {
         camerafuseid_t record;
         (void)s.GetFuseidData(s.otpData, record);
     }},
    {kLevelError,
     "T:%{public}u GetFuseidData<650>: %{public}s, fuse id region out of otp(%{public}u, "
     "%{public}u)",
     [](TestSpec &s) {
         s.fuseIdHook = TestSpec::FuseIdHook{0, true, 57432, 1};
         camerafuseid_t record;
         (void)s.GetFuseidData(s.otpData, record);
     }},
    {kLevelError, "T:%{public}u GetFuseidData<668>: %{public}s memcpy otp fuse id info fail",
     [](TestSpec &s) {
         s.fuseIdHook = TestSpec::FuseIdHook{0, true, 0, 81};
         camerafuseid_t record;
         (void)s.GetFuseidData(s.otpData, record);
     }},
    {kLevelError, "T:%{public}u GetTime<171>: snprintf_s return error(%{public}d)",
     [](TestSpec &s) {
         char buf[4];
         (void)s.GetTime(buf, 0);
     }},
};
// clang-format on

// The site's records when it is triggered with gHalLogLevel at `gate`.
std::vector<hilog_standin::Record> RecordsAt(const Site &site, int gate)
{
    auto spec = std::make_unique<TestSpec>();
    std::vector<hilog_standin::Record> mine;
    {
        cam_test::RecordCapture capture;
        gHalLogLevel = gate;
        site.trigger(*spec);
        gHalLogLevel = 4;
        for (hilog_standin::Record &record : capture.Take()) {
            if (record.format == site.format) {
                mine.push_back(std::move(record));
            }
        }
    }
    return mine;
}

TEST(RecordGate, EverySiteIsEmittedAtItsLevelOnlyWhenTheGateIsOpen)
{
    for (const Site &site : kSites) {
        SCOPED_TRACE(site.format);
        const int justOpen = 7 - site.level;
        const auto open = RecordsAt(site, justOpen);
        ASSERT_EQ(open.size(), 1U) << "gHalLogLevel " << justOpen;
        EXPECT_EQ(open[0].level, site.level);
        EXPECT_TRUE(RecordsAt(site, justOpen - 1).empty()) << "gHalLogLevel " << justOpen - 1;
    }
}

}  // namespace
