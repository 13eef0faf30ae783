// Nothing the host reaches lets an exception out. Every slot of both interfaces is called through
// the loaded plug-in while every throwing allocation fails: a slot that allocates answers with
// its failure value and leaves the caller's outputs as they were; every other slot must make no
// throwing allocation at all (so it cannot throw one) and answers as usual.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "alloc_control.h"
#include "boundary_support.h"
#include "module/k402mbqnv_param.h"
#include "module/k402mbqnv_spec.h"
#include "otp_images.h"

namespace {

using HalCamera::_CameraSn;
using HalCamera::_OtpDebugInfo;
using HalCamera::IImagingParam;
using HalCamera::ISensorSpec;

// The destructor slots are not called by the host directly, but run at its last release.
static_assert(std::is_nothrow_destructible_v<HalCamera::K402MBQNV_Spec>);
static_assert(std::is_nothrow_destructible_v<HalCamera::K402MBQNV_Param>);
static_assert(noexcept(GetSpec(std::declval<std::shared_ptr<ISensorSpec> &>())));
static_assert(noexcept(GetParam(std::declval<std::shared_ptr<IImagingParam> &>())));

constexpr int64_t kNoResult = INT64_MIN;  // what a row of a void operation reports

// Everything a slot reads or writes. Made before the allocations fail (making it allocates),
// and compared as a whole afterwards.
struct Probe {
    Probe() : image(cam_test::PatternImage(7)), bytes(cam_test::kImageSize, 0xA5)
    {
        std::memset(&sn, 0xA5, sizeof(sn));
        std::memset(&fuseid, 0xA5, sizeof(fuseid));
        std::memset(&debugInfo, 0xA5, sizeof(debugInfo));
    }

    // Every output, as bytes (the time text excepted: the clock moves between the runs).
    std::string Outputs() const
    {
        std::string all(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        all.append(reinterpret_cast<const char *>(&sn), sizeof(sn));
        all.append(reinterpret_cast<const char *>(&fuseid), sizeof(fuseid));
        all.append(reinterpret_cast<const char *>(&debugInfo), sizeof(debugInfo));
        all += "|" + text + "|" + std::string(chars.begin(), chars.end()) + "|" +
               std::string(uchars.begin(), uchars.end()) + "|";
        all += std::to_string(setting == &marker) + std::to_string(gain == nullptr) +
               std::to_string(gainCount) + std::to_string(offset) + std::to_string(length) +
               std::to_string(snOffset) + std::to_string(pdafLength) + std::to_string(width) +
               std::to_string(height);
        return all;
    }

    cam_test::Image image;       // a source image
    std::vector<uint8_t> bytes;  // room for a whole image, patterned
    _CameraSn sn;
    camerafuseid_t fuseid;
    _OtpDebugInfo debugInfo;
    // Longer than any short-string buffer: copying it allocates.
    std::string longName = std::string(64, 'n') + "_SUNNY";
    std::string shortName = "IMX_SUNNY";
    std::string text = "short";
    std::vector<char> chars;
    std::vector<unsigned char> uchars;
    const std::string awbKey = "awb";
    const std::string fuseidKey = "fuseid";
    int marker = 0;
    void *setting = &marker;
    const float *gain = nullptr;
    unsigned int gainCount = 5;
    unsigned int offset = 5;
    unsigned int length = 5;
    unsigned char snOffset = 5;
    int pdafLength = 5;
    unsigned short width = 5;
    unsigned short height = 5;
    char time[32] = {};
};

using SpecCall = int64_t (*)(ISensorSpec &, Probe &);

struct SpecRow {
    int slot;
    const char *name;
    SpecCall call;
    // The answer when its allocation fails, for a slot that allocates; kAsUsual for one that
    // must not allocate at all.
    int64_t failure;
    SpecCall setup = nullptr;  // run before the allocations fail
};

constexpr int64_t kAsUsual = INT64_MAX;
constexpr auto kOtpType = static_cast<HalCamera::sensor_otp_e>(1);
constexpr auto kMiscType = static_cast<HalCamera::sensor_otp_misc_e>(1);

int64_t StoreImage(ISensorSpec &s, Probe &p) { return s.SetOTP(p.image.data()); }
int64_t StoreLongName(ISensorSpec &s, Probe &p)
{
    s.SetSensorName(p.longName);
    return kNoResult;
}
int64_t StoreShortName(ISensorSpec &s, Probe &p)
{
    s.SetSensorName(p.shortName);
    return kNoResult;
}
template <typename T>
T *Opaque(Probe &p)
{
    return reinterpret_cast<T *>(p.bytes.data());
}

// clang-format off: one slot a row, like the slot table
const SpecRow kSpecRows[] = {
    {0, "SetOTP", StoreImage, kAsUsual},
    {1, "SetOTP(type)", [](ISensorSpec &s, Probe &p) -> int64_t { return s.SetOTP(p.image.data(), 0); }, kAsUsual},
    {2, "GetOTP", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetOTP(p.bytes.data()); }, kAsUsual, StoreImage},
    {3, "GetOTP(type)", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetOTP(p.bytes.data(), 0); }, kAsUsual},
    {4, "GetVcmOtpInfo", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetVcmOtpInfo(Opaque<HalCamera::vxa_af_otp>(p), 0); }, kAsUsual},
    {5, "GetOtpInfo", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetOtpInfo(kOtpType, p.bytes.data()); }, kAsUsual},
    {6, "SetOtpInfo", [](ISensorSpec &s, Probe &p) -> int64_t { return s.SetOtpInfo(kOtpType, p.bytes.data(), 16); }, kAsUsual},
    // Its scratch copy is a non-throwing allocation.
    {7, "GetOtpDebugInfo", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetOtpDebugInfo(p.debugInfo); }, kAsUsual, StoreImage},
    {8, "GetPdafOtp", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetPdafOtp(p.bytes.data(), &p.pdafLength, &p.width, &p.height); }, kAsUsual},
    {9, "GetPdafSpcOtp", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetPdafSpcOtp(p.bytes.data()); }, kAsUsual},
    {10, "GetOTPLength", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOTPLength(); }, kAsUsual},
    {11, "GetAfCodeOtp4Corvane", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetAfCodeOtp4Corvane(Opaque<HalCamera::AfCodeOtp4Corvane>(p)); }, kAsUsual},
    {12, "GetOTPLength(type)", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOTPLength(1); }, kAsUsual},
    {13, "GetOTPTestResult", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOTPTestResult(); }, kAsUsual, StoreImage},
    {14, "GetOTPTestResult(type)", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOTPTestResult(0); }, kAsUsual},
    {15, "GetOtpFlag", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOtpFlag(); }, kAsUsual},
    {16, "GetOtpFlag(type)", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOtpFlag(0); }, kAsUsual},
    {17, "GetSubSensorName", [](ISensorSpec &s, Probe &) -> int64_t { return static_cast<int64_t>(s.GetSubSensorName().size()); }, kAsUsual},
    {18, "GetSensorIndex", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetSensorIndex(); }, kAsUsual},
    {19, "SetSensorIndex", [](ISensorSpec &s, Probe &) -> int64_t { s.SetSensorIndex(3); return s.GetSensorIndex(); }, kAsUsual},
    {20, "GetSubSensorPosition", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetSubSensorPosition(); }, kAsUsual},
    {21, "SetOisIcNum", [](ISensorSpec &s, Probe &) -> int64_t { s.SetOisIcNum(); return kNoResult; }, kAsUsual},
    {22, "GetOrientation", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOrientation(); }, kAsUsual},
    {23, "GetOisSupportFlag", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOisSupportFlag(); }, kAsUsual},
    {24, "GetDefaultGyroGain", [](ISensorSpec &s, Probe &p) -> int64_t { s.GetDefaultGyroGain(&p.gain, p.gainCount); return kNoResult; }, kAsUsual},
    {25, "GetOisDriverIcType", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOisDriverIcType(); }, kAsUsual},
    {26, "SetOtpUseCaseType", [](ISensorSpec &s, Probe &) -> int64_t { s.SetOtpUseCaseType(2); return kNoResult; }, kAsUsual},
    {27, "GetPdafSpcmOtp", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetPdafSpcmOtp(p.bytes.data(), 16); }, kAsUsual},
    {28, "GetPdafDccOtp", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetPdafDccOtp(p.bytes.data(), 16); }, kAsUsual},
    {29, "GetPdafSlopeOtp", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetPdafSlopeOtp(p.bytes.data(), 16); }, kAsUsual},
    {30, "GetDepthOTP", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetDepthOTP(p.bytes.data(), 16); }, kAsUsual},
    {31, "GetTorchBrightness", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetTorchBrightness(); }, kAsUsual},
    {32, "GetSN", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetSN(&p.sn); }, kAsUsual, StoreImage},
    {33, "GetSN(type)", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetSN(&p.sn, 0); }, kAsUsual},
    {34, "GetVaSN", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetVaSN(&p.sn); }, kAsUsual},
    {35, "IsFactoryVersion", [](ISensorSpec &s, Probe &) -> int64_t { return s.IsFactoryVersion(); }, kAsUsual},
    {36, "SetFactoryVersion", [](ISensorSpec &s, Probe &) -> int64_t { s.SetFactoryVersion(false); return s.IsFactoryVersion(); }, kAsUsual},
    {37, "GetModuleType", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetModuleType(); }, kAsUsual},
    {38, "SetVersion", [](ISensorSpec &s, Probe &) -> int64_t { s.SetVersion(2); return kNoResult; }, kAsUsual},
    {39, "GetSharedGyroVendor", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetSharedGyroVendor(); }, kAsUsual},
    {40, "SetSharedGyroMode", [](ISensorSpec &s, Probe &) -> int64_t { return s.SetSharedGyroMode(1); }, kAsUsual},
    {41, "GetSharedGyroPos", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetSharedGyroPos(); }, kAsUsual},
    {42, "GetOisDownloadFwFlag", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOisDownloadFwFlag(); }, kAsUsual},
    {43, "SetFPGA", [](ISensorSpec &s, Probe &) -> int64_t { s.SetFPGA(true); return s.IsFPGA(); }, kAsUsual},
    {44, "IsFPGA", [](ISensorSpec &s, Probe &) -> int64_t { return s.IsFPGA(); }, kAsUsual},
    {45, "CheckSensorValid", [](ISensorSpec &s, Probe &p) -> int64_t { return s.CheckSensorValid(p.shortName.c_str()); }, kAsUsual},
    {46, "IsIndependentDevice", [](ISensorSpec &s, Probe &) -> int64_t { return s.IsIndependentDevice(); }, kAsUsual},
    {47, "IsSupportFreqAdapt", [](ISensorSpec &s, Probe &) -> int64_t { return s.IsSupportFreqAdapt(); }, kAsUsual},
    // The argument is the caller's copy, moved in: storing it allocates nothing.
    {48, "SetSensorName", [](ISensorSpec &s, Probe &p) -> int64_t { s.SetSensorName(std::move(p.longName)); return kNoResult; }, kAsUsual},
    // A long stored name does not fit the caller's short string: the copy allocates.
    {49, "GetSensorName", [](ISensorSpec &s, Probe &p) -> int64_t { s.GetSensorName(p.text); return kNoResult; }, kNoResult, StoreLongName},
    // The first call builds the maker table.
    {50, "GetSensorType", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetSensorType(); }, -1, StoreShortName},
    {51, "GetChipId", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetChipId(); }, kAsUsual},
    {52, "IsPublishedCamera", [](ISensorSpec &s, Probe &) -> int64_t { return s.IsPublishedCamera(); }, kAsUsual},
    {53, "IsNeedMipiSwitch", [](ISensorSpec &s, Probe &) -> int64_t { return s.IsNeedMipiSwitch(1, 2); }, kAsUsual},
    {54, "IsNeedFpcCheck", [](ISensorSpec &s, Probe &) -> int64_t { return s.IsNeedFpcCheck(); }, kAsUsual},
    {55, "IsNeedChangeSensorName", [](ISensorSpec &s, Probe &) -> int64_t { return s.IsNeedChangeSensorName(); }, kAsUsual},
    // The item goes into an empty vector: the copy allocates.
    {56, "GetOtpValue(awb)", [](ISensorSpec &s, Probe &p) -> int64_t { s.GetOtpValue(p.chars, p.awbKey); return kNoResult; }, kNoResult, StoreImage},
    {57, "GetOtpValue(fuseid)", [](ISensorSpec &s, Probe &p) -> int64_t { s.GetOtpValue(p.uchars, p.fuseidKey); return kNoResult; }, kNoResult, StoreImage},
    {58, "UpdateSensorName4PQ", [](ISensorSpec &s, Probe &p) -> int64_t { s.UpdateSensorName4PQ(p.text); return kNoResult; }, kAsUsual},
    {59, "UpdateSensorNameByModulecode", [](ISensorSpec &s, Probe &p) -> int64_t { return s.UpdateSensorNameByModulecode(p.text); }, kAsUsual},
    {60, "NeedCheckSn", [](ISensorSpec &s, Probe &) -> int64_t { return s.NeedCheckSn(); }, kAsUsual},
    {61, "CheckSn", [](ISensorSpec &s, Probe &p) -> int64_t { return s.CheckSn(p.sn); }, kAsUsual},
    {62, "GetTofLatinErrStatus", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetTofLatinErrStatus(p.bytes.data(), 16); }, kAsUsual},
    {63, "GetSensorTemperature", [](ISensorSpec &s, Probe &p) -> int64_t { return static_cast<int64_t>(s.GetSensorTemperature(p.bytes.data(), 16)); }, kAsUsual},
    {64, "GetCurrent", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetCurrent(p.bytes.data(), 16); }, kAsUsual},
    {65, "NeedSkipMatchId", [](ISensorSpec &s, Probe &) -> int64_t { return s.NeedSkipMatchId(); }, kAsUsual},
    {66, "IsAgingMod", [](ISensorSpec &s, Probe &) -> int64_t { return s.IsAgingMod(); }, kAsUsual},
    {67, "OemOtpSupport", [](ISensorSpec &s, Probe &) -> int64_t { return s.OemOtpSupport(); }, kAsUsual},
    {68, "GetFuseIdInfo", [](ISensorSpec &s, Probe &p) -> int64_t { return static_cast<uint32_t>(s.GetFuseIdInfo(&p.offset, &p.length)); }, kAsUsual},
    {69, "VendorCodeIndex", [](ISensorSpec &s, Probe &) -> int64_t { return s.VendorCodeIndex(); }, kAsUsual},
    {70, "GetSnOffset", [](ISensorSpec &s, Probe &p) -> int64_t { return static_cast<uint32_t>(s.GetSnOffset(&p.snOffset)); }, kAsUsual},
    {71, "GetE2promStatus", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetE2promStatus(); }, kAsUsual},
    {72, "GetGoldenOtpPath", [](ISensorSpec &s, Probe &p) -> int64_t { s.GetGoldenOtpPath(p.text); return kNoResult; }, kAsUsual},
    {73, "GetDesignOtpSize", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetDesignOtpSize(); }, kAsUsual},
    {74, "GetOtpMiscInfo", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetOtpMiscInfo(kMiscType, Opaque<HalCamera::misc_otp_t>(p)); }, kAsUsual},
    {75, "GetTofDriverIcType", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetTofDriverIcType(); }, kAsUsual},
    {76, "GetVcmUpdateFwFlag", [](ISensorSpec &s, Probe &) -> int64_t { return s.GetVcmUpdateFwFlag(); }, kAsUsual},
    {77, "GetVcmFwParams", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetVcmFwParams(*Opaque<HalCamera::VcmCfgParams>(p)); }, kAsUsual},
    {78, "GetVcmFwPath", [](ISensorSpec &s, Probe &p) -> int64_t { s.GetVcmFwPath(p.text); return kNoResult; }, kAsUsual},
    {79, "SaveOtpRawInfo", [](ISensorSpec &s, Probe &p) -> int64_t { return s.SaveOtpRawInfo(p.image.data(), 16); }, kAsUsual},
    {80, "SaveOtpFuseid", [](ISensorSpec &s, Probe &p) -> int64_t { return s.SaveOtpFuseid(p.image.data(), 100); }, kAsUsual},
    {81, "GetFuseidData", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetFuseidData(p.image.data(), p.fuseid); }, kAsUsual},
    {84, "GetTime", [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetTime(p.time, sizeof(p.time)); }, kAsUsual},
};
// clang-format on

// 82 and 83, the destructors, are nothrow by the static_asserts above.
constexpr int kSpecDestructorSlots[] = {82, 83};

struct Outcome {
    int64_t result = kNoResult;
    std::string before;  // the outputs just before the call
    std::string outputs;
    size_t throwingAllocations = 0;
    bool threw = false;
};

// One call on a freshly loaded plug-in, so that no row sees another row's state (the maker
// table included). `failing`: every throwing allocation fails during the call.
Outcome RunSpecRow(const SpecRow &row, bool failing)
{
    Outcome outcome;
    cam_test::Plugin plugin;
    EXPECT_TRUE(plugin.Loaded()) << plugin.Error();
    std::shared_ptr<ISensorSpec> spec = plugin.Spec();
    if (spec == nullptr) {
        outcome.threw = true;
        return outcome;
    }
    auto *level = static_cast<int32_t *>(plugin.Symbol("gHalLogLevel"));
    Probe probe;
    if (row.setup != nullptr) {
        row.setup(*spec, probe);
    }
    outcome.before = probe.Outputs();
    // The usual run counts the slot's own allocations, so the records (the stand-in allocates)
    // stay off; the failing run keeps them on, as a host does.
    *level = failing ? 4 : 0;
    const size_t start = cam_test::ThrowingAllocationCount();
    try {
        if (failing) {
            cam_test::ThrowingAllocationFailure noMemory;
            outcome.result = row.call(*spec, probe);
        } else {
            outcome.result = row.call(*spec, probe);
        }
    } catch (...) {
        outcome.threw = true;
    }
    outcome.throwingAllocations = cam_test::ThrowingAllocationCount() - start;
    *level = 4;
    outcome.outputs = probe.Outputs();
    spec.reset();
    return outcome;
}

TEST(NoThrowBoundary, SpecTableCoversEverySlotOnce)
{
    std::multiset<int> slots(std::begin(kSpecDestructorSlots), std::end(kSpecDestructorSlots));
    for (const SpecRow &row : kSpecRows) {
        slots.insert(row.slot);
    }
    for (int slot = 0; slot < HalCamera::kSensorSpecSlotCount; ++slot) {
        EXPECT_EQ(slots.count(slot), 1U) << "slot " << slot;
    }
}

TEST(NoThrowBoundary, EverySpecSlotAnswersWhenAllocationsFail)
{
    hilog_standin::SetStderrEcho(false);  // two loads and their traces per row
    for (const SpecRow &row : kSpecRows) {
        SCOPED_TRACE(testing::Message() << "slot " << row.slot << " " << row.name);
        const Outcome usual = RunSpecRow(row, /*failing=*/false);
        ASSERT_FALSE(usual.threw);
        const bool allocates = row.failure != kAsUsual;
        // The table's claim about the slot, checked: no throwing allocation, nothing to throw.
        EXPECT_EQ(usual.throwingAllocations > 0, allocates) << usual.throwingAllocations;

        const Outcome failed = RunSpecRow(row, /*failing=*/true);
        EXPECT_FALSE(failed.threw) << "an exception left the plug-in";
        if (allocates) {
            EXPECT_EQ(failed.result, row.failure);
            EXPECT_TRUE(failed.outputs == failed.before) << "outputs changed";
            EXPECT_GT(failed.throwingAllocations, 0U);
        } else {
            EXPECT_EQ(failed.result, usual.result);
            EXPECT_TRUE(failed.outputs == usual.outputs) << "outputs differ from the usual run";
        }
    }
}

TEST(NoThrowBoundary, AFailedFirstSensorTypeBuildsTheTableOnTheNextCall)
{
    cam_test::Plugin plugin;
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    const std::shared_ptr<ISensorSpec> spec = plugin.Spec();
    ASSERT_NE(spec, nullptr);
    spec->SetSensorName("IMX_SUNNY");
    {
        cam_test::ThrowingAllocationFailure noMemory;
        EXPECT_EQ(spec->GetSensorType(), -1);
    }
    EXPECT_EQ(spec->GetSensorType(), 3);
    {
        // Built now: no further allocation is needed.
        cam_test::ThrowingAllocationFailure noMemory;
        EXPECT_EQ(spec->GetSensorType(), 3);
    }
}

TEST(NoThrowBoundary, FactoriesAndEveryParamSlotAnswerWhenAllocationsFail)
{
    cam_test::Plugin plugin;
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    const std::shared_ptr<IImagingParam> usual = plugin.Param();
    ASSERT_NE(usual, nullptr);
    void *flash = nullptr;
    usual->GetFlashSetting(&flash);

    std::shared_ptr<ISensorSpec> spec;
    std::shared_ptr<IImagingParam> param;
    int marker = 0;
    void *settings[4] = {&marker, &marker, &marker, &marker};
    int32_t hasPq = 0;
    const size_t start = cam_test::ThrowingAllocationCount();
    {
        cam_test::ThrowingAllocationFailure noMemory;
        plugin.getSpec(spec);
        plugin.getParam(param);
        if (param != nullptr) {
            hasPq = param->HasPQSetting();                  // slot 0
            param->GetLcdSetting(&settings[0]);             // 1
            param->GetFlashSetting(&settings[1]);           // 2
            param->GetFlashSetting(nullptr);                // 2, no pointer to write through
            param->GetFlashSoftLightSetting(&settings[2]);  // 3
            param->GetFlashIRLedSetting(&settings[3]);      // 4
        }
    }
    EXPECT_EQ(cam_test::ThrowingAllocationCount(), start);
    EXPECT_NE(spec, nullptr);
    ASSERT_EQ(param, usual);
    EXPECT_EQ(hasPq, 1);
    EXPECT_EQ(settings[0], &marker);
    EXPECT_EQ(settings[1], flash);
    EXPECT_EQ(settings[2], &marker);
    EXPECT_EQ(settings[3], &marker);
    // 5 and 6, the destructors, are nothrow by the static_asserts above.
}

}  // namespace
