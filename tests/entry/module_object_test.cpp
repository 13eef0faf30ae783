// The module's sensor object as the host meets it after GetSpec: its first answers, its OTP
// image store, the null-pointer failures and their records, the sensor index.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "module/k402mbqnv_spec.h"
#include "otp_images.h"
#include "plugin.h"
#include "records.h"

namespace {

using cam_test::Describe;
using cam_test::Expected;
using cam_test::RecordsMismatch;
using HalCamera::ISensorSpec;
using hilog_standin::Record;
namespace sites = cam_test::sites;

// Loads the plug-in with records captured from the first moment, so the constructor's record
// at load is seen too.
class ModuleObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(cam_test::PluginResident()) << "the object would not be fresh";
        hilog_standin::StartCapture();
        plugin_ = std::make_unique<cam_test::Plugin>();
        ASSERT_TRUE(plugin_->Loaded()) << plugin_->Error();
        loadRecords_ = hilog_standin::TakeRecords();
        spec_ = plugin_->Spec();
        ASSERT_NE(spec_, nullptr);
    }
    void TearDown() override
    {
        spec_.reset();
        plugin_.reset();
        hilog_standin::StopCapture();
    }

    std::unique_ptr<cam_test::Plugin> plugin_;
    std::shared_ptr<ISensorSpec> spec_;
    std::vector<Record> loadRecords_;
};

TEST_F(ModuleObject, ConstructorEmitsItsDebugRecordAtLoad)
{
    // Loading runs on this thread, so the record carries its task number.
    EXPECT_EQ(RecordsMismatch(loadRecords_, Expected(sites::kSpecConstructed)), "");
}

TEST_F(ModuleObject, FreshObjectAnswers)
{
    struct Row {
        const char *name;
        int64_t (*call)(ISensorSpec &);
        int64_t expected;
    };
    const Row rows[] = {
        {"GetOtpFlag", [](ISensorSpec &s) -> int64_t { return s.GetOtpFlag(); }, 0},
        {"GetSensorIndex", [](ISensorSpec &s) -> int64_t { return s.GetSensorIndex(); }, -1},
        {"GetOisSupportFlag", [](ISensorSpec &s) -> int64_t { return s.GetOisSupportFlag(); }, 0},
        {"GetOisDownloadFwFlag", [](ISensorSpec &s) -> int64_t { return s.GetOisDownloadFwFlag(); },
         0},
        {"IsIndependentDevice", [](ISensorSpec &s) -> int64_t { return s.IsIndependentDevice(); },
         1},
        {"IsSupportFreqAdapt", [](ISensorSpec &s) -> int64_t { return s.IsSupportFreqAdapt(); }, 1},
        // The image size the module constructor sets as the primary OTP length.
        {"GetOTPLength", [](ISensorSpec &s) -> int64_t { return s.GetOTPLength(); }, 57432},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.call(*spec_), row.expected) << row.name;
    }

    // Before any SetOTP the image is 57432 zeros, and not one byte more is written.
    constexpr size_t kGuard = 64;
    std::vector<uint8_t> out(cam_test::kImageSize + kGuard, 0xA5);
    ASSERT_EQ(spec_->GetOTP(out.data()), 0);
    const cam_test::Image zeros = cam_test::ZeroImage();
    EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + cam_test::kImageSize, out.end(),
                            [](uint8_t byte) { return byte == 0xA5; }));
    const auto records = hilog_standin::TakeRecords();
    EXPECT_TRUE(records.empty()) << Describe(records);
}

TEST_F(ModuleObject, StoredImageComesBackWholeAndIsACopy)
{
    cam_test::Image image = cam_test::PatternImage(0x29);
    const cam_test::Image original = image;
    ASSERT_EQ(spec_->SetOTP(image.data()), 0);
    EXPECT_EQ(spec_->GetOtpFlag(), 1);
    std::fill(image.begin(), image.end(), 0);  // the host reuses its buffer

    cam_test::Image back(cam_test::kImageSize, 0xEE);
    ASSERT_EQ(spec_->GetOTP(back.data()), 0);
    EXPECT_EQ(back, original);

    // A second image replaces the first completely.
    const cam_test::Image next = cam_test::PatternImage(0xC4);
    ASSERT_EQ(spec_->SetOTP(next.data()), 0);
    ASSERT_EQ(spec_->GetOTP(back.data()), 0);
    EXPECT_EQ(back, next);
    const auto records = hilog_standin::TakeRecords();
    EXPECT_TRUE(records.empty()) << Describe(records);
}

TEST_F(ModuleObject, NullSourceFailsWithItsRecordAndChangesNothing)
{
    // Before any image: -1, and the flag stays down.
    EXPECT_EQ(spec_->SetOTP(nullptr), -1);
    EXPECT_EQ(RecordsMismatch(hilog_standin::TakeRecords(), Expected(sites::kSetOtpNull)), "");
    EXPECT_EQ(spec_->GetOtpFlag(), 0);
    // A valid source afterwards is taken as usual.
    const cam_test::Image image = cam_test::PatternImage(0x62);
    EXPECT_EQ(spec_->SetOTP(image.data()), 0);
    EXPECT_EQ(spec_->GetOtpFlag(), 1);
    // With an image stored, a null source loses nothing of it.
    EXPECT_EQ(spec_->SetOTP(nullptr), -1);
    EXPECT_EQ(RecordsMismatch(hilog_standin::TakeRecords(), Expected(sites::kSetOtpNull)), "");
    EXPECT_EQ(spec_->GetOtpFlag(), 1);
    cam_test::Image back(cam_test::kImageSize, 0);
    ASSERT_EQ(spec_->GetOTP(back.data()), 0);
    EXPECT_EQ(back, image);
}

TEST_F(ModuleObject, NullDestinationFailsWithItsRecord)
{
    EXPECT_EQ(spec_->GetOTP(nullptr), -1);
    EXPECT_EQ(RecordsMismatch(hilog_standin::TakeRecords(), Expected(sites::kGetOtpNull)), "");
}

TEST_F(ModuleObject, SensorIndexTakesAnyValueAndLogsIt)
{
    for (int index : {-5, 0, 3, INT_MIN, INT_MAX}) {
        spec_->SetSensorIndex(index);
        EXPECT_EQ(
            RecordsMismatch(hilog_standin::TakeRecords(), Expected(sites::kSensorIndexSet, index)),
            "");
        EXPECT_EQ(spec_->GetSensorIndex(), index);
    }
}

TEST_F(ModuleObject, VcmOtpInfoAnswersZeroAndWritesNothing)
{
    alignas(8) unsigned char record[64];
    std::memset(record, 0x5A, sizeof(record));
    auto *vcm = reinterpret_cast<HalCamera::vxa_af_otp *>(record);
    for (int vcmIndex : {-1, 0, 1, 7}) {
        EXPECT_EQ(spec_->GetVcmOtpInfo(nullptr, vcmIndex), 0) << vcmIndex;
        EXPECT_EQ(spec_->GetVcmOtpInfo(vcm, vcmIndex), 0) << vcmIndex;
    }
    EXPECT_TRUE(std::all_of(std::begin(record), std::end(record),
                            [](unsigned char byte) { return byte == 0x5A; }));
    const auto records = hilog_standin::TakeRecords();
    EXPECT_TRUE(records.empty()) << Describe(records);
}

// The classes themselves, from the static archive: the members behind the answers, and the
// destructor's record.
class ExposedSpec final : public HalCamera::K402MBQNV_Spec {
public:
    using K402MBQNV_Spec::baseSensorIndex;
    using K402MBQNV_Spec::moduleSensorIndex;
    using K402MBQNV_Spec::otpFlag;
    using K402MBQNV_Spec::primaryOtpLength;
};

TEST(ModuleClass, ConstructorSetsTheImageSizeAndDestructorEmitsItsRecord)
{
    hilog_standin::StartCapture();
    {
        ExposedSpec spec;
        EXPECT_EQ(RecordsMismatch(hilog_standin::TakeRecords(), Expected(sites::kSpecConstructed)),
                  "");
        EXPECT_EQ(spec.primaryOtpLength, 57432U);
        EXPECT_EQ(spec.otpFlag, 0);
        spec.SetSensorIndex(-5);
        hilog_standin::TakeRecords();
        EXPECT_EQ(spec.moduleSensorIndex, -5);
        EXPECT_EQ(spec.baseSensorIndex, -1);  // the module keeps its own index
    }
    EXPECT_EQ(RecordsMismatch(hilog_standin::TakeRecords(), Expected(sites::kSpecDestroyed)), "");
    hilog_standin::StopCapture();
}

}  // namespace
