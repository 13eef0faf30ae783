// Default answers of SensorSpecificationBase and the base state every module object starts with.
// The host asks a module about features it may not have; the defaults are its "absent" answers,
// so each one is fixed, touches none of the caller's outputs and logs nothing.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>

#include "host_calls.h"
#include "module/k402mbqnv_spec.h"
#include "plugin.h"
#include "records.h"

namespace {

using HalCamera::_CameraSn;
using HalCamera::_OtpDebugInfo;
using HalCamera::ISensorSpec;
using HalCamera::SensorSpecificationBase;

// The base with only its seven pure slots filled in, with answers no default uses.
class BaseOnly final : public SensorSpecificationBase {
public:
    int32_t GetOtpDebugInfo(_OtpDebugInfo &) override { return 7007; }
    uint32_t GetOTPLength() override { return 7010; }
    uint32_t GetOTPLength(unsigned int) override { return 7012; }
    signed char GetSensorType() override { return 50; }
    void GetOtpValue(std::vector<char> &, const std::string &) override {}
    void GetOtpValue(std::vector<unsigned char> &, const std::string &) override {}
    int32_t GetTime(char *, int) override { return 7084; }

    using SensorSpecificationBase::baseSensorIndex;
    using SensorSpecificationBase::factoryVersion;
    using SensorSpecificationBase::fpgaMode;
    using SensorSpecificationBase::moduleNameMap;
    using SensorSpecificationBase::otpUseCaseFlag;
    using SensorSpecificationBase::primaryOtpLength;
    using SensorSpecificationBase::secondaryOtpLength;
    using SensorSpecificationBase::sensorName;
    using SensorSpecificationBase::torchBrightness;
    using SensorSpecificationBase::version;
};

// The module object with its base members in view.
class ExposedSpec final : public HalCamera::K402MBQNV_Spec {
public:
    using K402MBQNV_Spec::baseSensorIndex;
    using K402MBQNV_Spec::factoryVersion;
    using K402MBQNV_Spec::fpgaMode;
    using K402MBQNV_Spec::moduleNameMap;
    using K402MBQNV_Spec::moduleSensorIndex;
    using K402MBQNV_Spec::otpUseCaseFlag;
    using K402MBQNV_Spec::primaryOtpLength;
    using K402MBQNV_Spec::secondaryOtpLength;
    using K402MBQNV_Spec::sensorName;
    using K402MBQNV_Spec::torchBrightness;
    using K402MBQNV_Spec::version;
};

// ---- the table of defaults --------------------------------------------------------------------

// Does the module object keep the base's answer (so the plug-in must give it too)?
enum class InModule { kKept, kReplaced };

// This test's columns of the host-call table: the base default each row answers.
struct DefaultRow {
    const char *name;  // of the host-call table's row
    int64_t expected;  // kNoResult for a void operation
    InModule inModule;
};

using cam_test::kNoResult;

// The base defaults of the host's slots. Accessors of base members are checked with the base
// state below; the pure slots and the destructors have no default.
// One slot a row.
// clang-format off
const DefaultRow kDefaults[] = {
    {"SetOTP(const void*)", 0, InModule::kReplaced},
    {"SetOTP(const void*, unsigned)", 0, InModule::kKept},
    {"GetOTP(void*)", 0, InModule::kReplaced},
    {"GetOTP(void*, unsigned)", 0, InModule::kKept},
    {"GetVcmOtpInfo", -1, InModule::kReplaced},
    {"GetOtpInfo", -1, InModule::kKept},
    {"SetOtpInfo", -1, InModule::kKept},
    {"GetPdafOtp", 0, InModule::kKept},
    {"GetPdafSpcOtp", 0, InModule::kKept},
    {"GetAfCodeOtp4Corvane", -1, InModule::kKept},
    {"GetOTPTestResult()", 0, InModule::kReplaced},
    {"GetOTPTestResult(unsigned)", 0, InModule::kKept},
    {"GetOtpFlag()", 1, InModule::kReplaced},
    {"GetOtpFlag(unsigned)", 1, InModule::kKept},
    {"GetSubSensorName", 0, InModule::kKept},  // the length of the string: empty
    {"GetSubSensorPosition", 0xFFFF, InModule::kKept},
    {"SetOisIcNum", kNoResult, InModule::kKept},
    {"GetOrientation", 0, InModule::kKept},
    {"GetOisSupportFlag", 0, InModule::kReplaced},
    {"GetDefaultGyroGain", kNoResult, InModule::kKept},
    {"GetOisDriverIcType", 0, InModule::kKept},
    {"GetPdafSpcmOtp", -1, InModule::kKept},
    {"GetPdafDccOtp", -1, InModule::kKept},
    {"GetPdafSlopeOtp", -1, InModule::kKept},
    {"GetDepthOTP", -1, InModule::kKept},
    {"GetSN(_CameraSn*)", -1, InModule::kReplaced},
    {"GetSN(_CameraSn*, unsigned)", -1, InModule::kKept},
    {"GetVaSN", -1, InModule::kKept},
    {"GetModuleType", 0, InModule::kKept},
    {"GetSharedGyroVendor", 15, InModule::kKept},
    {"SetSharedGyroMode", 0, InModule::kKept},
    {"GetSharedGyroPos", 1, InModule::kKept},
    {"GetOisDownloadFwFlag", 0, InModule::kReplaced},
    {"CheckSensorValid", 1, InModule::kKept},
    {"IsIndependentDevice", 0, InModule::kReplaced},
    {"IsSupportFreqAdapt", 0, InModule::kReplaced},
    {"GetChipId", 0xFFFF, InModule::kKept},
    {"IsPublishedCamera", 1, InModule::kKept},
    {"IsNeedMipiSwitch", 0, InModule::kKept},
    {"IsNeedFpcCheck", 0, InModule::kKept},
    {"IsNeedChangeSensorName", 0, InModule::kKept},
    {"UpdateSensorName4PQ", kNoResult, InModule::kKept},
    {"UpdateSensorNameByModulecode", 0, InModule::kKept},
    {"NeedCheckSn", 0, InModule::kKept},
    {"CheckSn", 1, InModule::kKept},
    {"GetTofLatinErrStatus", 0, InModule::kKept},
    {"GetSensorTemperature", 0, InModule::kKept},  // the bits of +0.0f
    {"GetCurrent", 0, InModule::kKept},
    {"NeedSkipMatchId", 0, InModule::kKept},
    {"IsAgingMod", 0, InModule::kKept},
    {"OemOtpSupport", 0, InModule::kKept},
    {"GetFuseIdInfo", 0x8000000A, InModule::kKept},  // the unsigned word
    {"VendorCodeIndex", 0, InModule::kKept},
    {"GetSnOffset", 0x8000000A, InModule::kKept},  // the unsigned word
    {"GetE2promStatus", 0, InModule::kKept},
    {"GetGoldenOtpPath", kNoResult, InModule::kKept},
    {"GetDesignOtpSize", 0, InModule::kKept},
    {"GetOtpMiscInfo", -1, InModule::kKept},
    {"GetTofDriverIcType", 0, InModule::kKept},
    {"GetVcmUpdateFwFlag", 0, InModule::kKept},
    {"GetVcmFwParams", -1, InModule::kKept},
    {"GetVcmFwPath", kNoResult, InModule::kKept},
    {"SaveOtpRawInfo", 0, InModule::kReplaced},
    {"SaveOtpFuseid", 0, InModule::kReplaced},
    {"GetFuseidData", 0, InModule::kReplaced},
};
// clang-format on

// Rows of the base's own members (tested with the base state), its pure slots, the destructors.
const char *const kAccessorRows[] = {"GetSensorIndex",     "SetSensorIndex",   "SetOtpUseCaseType",
                                     "GetTorchBrightness", "IsFactoryVersion", "SetFactoryVersion",
                                     "SetVersion",         "SetFPGA",          "IsFPGA",
                                     "SetSensorName",      "GetSensorName"};
const char *const kPureRows[] = {"GetOtpDebugInfo",
                                 "GetOTPLength()",
                                 "GetOTPLength(unsigned)",
                                 "GetSensorType",
                                 "GetOtpValue(vector<char>&)",
                                 "GetOtpValue(vector<unsigned char>&)",
                                 "GetTime"};

TEST(BaseDefaults, TableCoversEverySlotOnce)
{
    std::multiset<std::string> names(std::begin(kAccessorRows), std::end(kAccessorRows));
    names.insert(std::begin(kPureRows), std::end(kPureRows));
    for (const DefaultRow &row : kDefaults) {
        names.insert(row.name);
    }
    for (const cam_test::SpecSlotCall &host : cam_test::kSpecSlotCalls) {
        // The destructors are the rows without a call.
        EXPECT_EQ(names.count(host.name), host.call != nullptr ? 1U : 0U)
            << "slot " << host.slot << " " << host.name;
    }
    EXPECT_EQ(names.size(), 83U);
}

// Runs every row that `object` is expected to answer with the base default, once with real
// outputs and once with null pointers, and expects no record at all.
void ExpectDefaults(ISensorSpec &object, bool moduleObject)
{
    hilog_standin::StartCapture();
    for (bool nulls : {false, true}) {
        for (const DefaultRow &row : kDefaults) {
            if (moduleObject && row.inModule == InModule::kReplaced) {
                continue;
            }
            const cam_test::SpecSlotCall *host = cam_test::FindSpecSlotCall(row.name);
            ASSERT_NE(host, nullptr) << row.name;
            cam_test::HostProbe probe(nulls);
            const cam_test::HostProbe::Snapshot before = probe.Outputs();
            EXPECT_EQ(host->call(object, probe), row.expected)
                << "slot " << host->slot << " " << row.name << (nulls ? " (null pointers)" : "");
            EXPECT_EQ(cam_test::ChangedOutputs(before, probe.Outputs()), "")
                << "slot " << host->slot << " " << row.name;
        }
    }
    const auto records = hilog_standin::TakeRecords();
    hilog_standin::StopCapture();
    EXPECT_TRUE(records.empty()) << cam_test::Describe(records);
}

TEST(BaseDefaults, BaseAnswersEveryDefaultWithoutTouchingOutputsOrLogging)
{
    BaseOnly base;
    ExpectDefaults(base, /*moduleObject=*/false);
}

TEST(BaseDefaults, PluginObjectKeepsEveryDefaultItDoesNotReplace)
{
    cam_test::Plugin plugin;
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    const auto spec = plugin.Spec();
    ASSERT_NE(spec, nullptr);
    ExpectDefaults(*spec, /*moduleObject=*/true);
}

// ---- base state --------------------------------------------------------------------------------

// The module-name map as the base builds it: 11 pairs, no entry for 0, 10..12 or 15..255.
const std::unordered_map<uint8_t, HalCamera::_camModuleName> kModuleNames = {
    {1, 3}, {2, 6}, {3, 12}, {4, 17}, {5, 10}, {6, 2}, {7, 5}, {8, 11}, {9, 8}, {13, 18}, {14, 18},
};

template <typename Object>
void ExpectFreshBaseState(Object &object, uint32_t primaryOtpLength)
{
    EXPECT_EQ(object.moduleNameMap, kModuleNames);
    EXPECT_EQ(object.moduleNameMap.size(), 11U);
    for (uint8_t absent : {0, 10, 11, 12, 15, 255}) {
        EXPECT_EQ(object.moduleNameMap.count(absent), 0U) << int{absent};
    }
    for (uint8_t shared : {13, 14}) {
        ASSERT_EQ(object.moduleNameMap.count(shared), 1U) << int{shared};
        EXPECT_EQ(object.moduleNameMap.at(shared), 18U) << int{shared};
    }
    EXPECT_EQ(object.primaryOtpLength, primaryOtpLength);
    EXPECT_EQ(object.secondaryOtpLength, 0U);
    EXPECT_EQ(object.torchBrightness, 0);
    EXPECT_TRUE(object.factoryVersion);
    EXPECT_EQ(object.version, 0);
    EXPECT_FALSE(object.fpgaMode);
    EXPECT_EQ(object.sensorName, "default");
    EXPECT_EQ(object.otpUseCaseFlag, 0);
    EXPECT_EQ(object.baseSensorIndex, -1);

    // The same through the interface.
    ISensorSpec &host = object;
    EXPECT_EQ(host.GetSensorIndex(), -1);
    EXPECT_TRUE(host.IsFactoryVersion());
    EXPECT_FALSE(host.IsFPGA());
    EXPECT_EQ(host.GetTorchBrightness(), 0);
    EXPECT_EQ(host.GetSharedGyroVendor(), 15);
    std::string name = "something else";
    host.GetSensorName(name);
    EXPECT_EQ(name, "default");
    EXPECT_EQ(host.GetSubSensorName(), "");
}

TEST(BaseState, FreshBaseHasTheDocumentedValues)
{
    hilog_standin::StartCapture();
    BaseOnly base;
    const auto records = hilog_standin::TakeRecords();
    hilog_standin::StopCapture();
    EXPECT_TRUE(records.empty()) << "the base constructor logs nothing\n"
                                 << cam_test::Describe(records);
    ExpectFreshBaseState(base, /*primaryOtpLength=*/0);
}

TEST(BaseState, ModuleObjectKeepsTheBaseValuesExceptItsImageSize)
{
    ExposedSpec spec;
    ExpectFreshBaseState(spec, /*primaryOtpLength=*/57432);
}

TEST(BaseState, ModuleSensorIndexLeavesTheBaseIndexAlone)
{
    ExposedSpec spec;
    spec.SetSensorIndex(-5);
    EXPECT_EQ(spec.GetSensorIndex(), -5);
    EXPECT_EQ(spec.moduleSensorIndex, -5);
    EXPECT_EQ(spec.baseSensorIndex, -1);
}

TEST(BaseAccessors, SettersStoreAndGettersReadTheMembers)
{
    BaseOnly base;
    hilog_standin::StartCapture();
    // The base's own index: any value, negative ones included, and no record.
    for (int index : {-5, 0, 3, INT_MIN, INT_MAX}) {
        base.SetSensorIndex(index);
        EXPECT_EQ(base.baseSensorIndex, index);
        EXPECT_EQ(base.GetSensorIndex(), index);
    }
    base.SetFactoryVersion(false);
    EXPECT_FALSE(base.factoryVersion);
    EXPECT_FALSE(base.IsFactoryVersion());
    base.SetFactoryVersion(true);
    EXPECT_TRUE(base.IsFactoryVersion());
    base.SetVersion(-42);
    EXPECT_EQ(base.version, -42);
    base.SetFPGA(true);
    EXPECT_TRUE(base.fpgaMode);
    EXPECT_TRUE(base.IsFPGA());
    base.SetFPGA(false);
    EXPECT_FALSE(base.IsFPGA());
    // Nothing sets the torch brightness, but the getter reads the member, not a constant.
    base.torchBrightness = 9;
    EXPECT_EQ(base.GetTorchBrightness(), 9);
    const auto records = hilog_standin::TakeRecords();
    hilog_standin::StopCapture();
    EXPECT_TRUE(records.empty()) << cam_test::Describe(records);
}

TEST(BaseAccessors, OtpUseCaseTypeSetsItsFlagOnlyForTwoAndNeverClearsIt)
{
    struct Step {
        unsigned char type;
        uint8_t flagAfter;
    };
    // Applied in order to one object.
    constexpr Step kSteps[] = {
        {1, 0},    // not the marking use case
        {3, 0},    // nor this
        {0, 0},    //
        {255, 0},  //
        {2, 1},    // the marking use case
        {0, 1},    // one way: nothing clears it
        {1, 1},    //
        {2, 1},    // and setting it again keeps 1
    };
    BaseOnly base;
    for (const Step &step : kSteps) {
        base.SetOtpUseCaseType(step.type);
        EXPECT_EQ(base.otpUseCaseFlag, step.flagAfter) << "after type " << int{step.type};
    }
}

TEST(BaseAccessors, SensorNameIsCopiedWhole)
{
    const std::string names[] = {
        "",
        "ABC_SUNNY",
        std::string("ABC\0_SUNNY", 10),  // an embedded NUL: copied as std::string, not as C text
        std::string(5000, 'n') + "_M01",
    };
    cam_test::Plugin plugin;
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    const auto pluginSpec = plugin.Spec();
    ASSERT_NE(pluginSpec, nullptr);
    BaseOnly base;
    ISensorSpec *objects[] = {&base, pluginSpec.get()};
    for (ISensorSpec *object : objects) {
        for (const std::string &name : names) {
            object->SetSensorName(name);
            std::string out = "a previous, longer content of the caller's string";
            object->GetSensorName(out);
            EXPECT_EQ(out.size(), name.size());
            EXPECT_EQ(out, name);
        }
    }
    base.SetSensorName(names[2]);
    EXPECT_EQ(base.sensorName, names[2]);
}

}  // namespace
