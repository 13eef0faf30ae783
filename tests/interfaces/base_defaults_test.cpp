// Default answers of SensorSpecificationBase and the base state every module object starts with.
// The host asks a module about features it may not have; the defaults are its "absent" answers,
// so each one is fixed, touches none of the caller's outputs and logs nothing.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>

#include "boundary_support.h"
#include "module/k402mbqnv_spec.h"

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

// Everything a default could write through: filled with a pattern, compared afterwards. In
// `nulls` mode every pointer argument is null instead (references stay real).
constexpr unsigned char kFill = 0xA5;
const float kGainSentinel[2] = {1.5F, 2.5F};

struct Probe {
    explicit Probe(bool passNulls) : nulls(passNulls)
    {
        std::memset(bytes, kFill, sizeof(bytes));
        std::memset(&sn, kFill, sizeof(sn));
        std::memset(&fuseid, kFill, sizeof(fuseid));
    }
    template <typename T>
    T *Out(T &field)
    {
        return nulls ? nullptr : &field;
    }
    unsigned char *Bytes() { return nulls ? nullptr : bytes; }
    // Host types the library only passes through, backed by the byte buffer.
    template <typename T>
    T *As()
    {
        return reinterpret_cast<T *>(Bytes());
    }
    template <typename T>
    T &Ref()
    {
        return *reinterpret_cast<T *>(bytes);
    }

    bool nulls;
    alignas(8) unsigned char bytes[128];
    int length = 0x5A5A5A5A;
    unsigned short width = 0x5A5A;
    unsigned short height = 0x5A5A;
    unsigned int offset = 0x5A5A5A5A;
    unsigned int size = 0x5A5A5A5A;
    unsigned char snOffset = 0x5A;
    const float *gain = kGainSentinel;
    unsigned int gainCount = 0x5A5A5A5A;
    std::string text = "text the default must leave alone";
    _CameraSn sn;
    camerafuseid_t fuseid;
};

// Which outputs changed; empty when none did.
std::string Changes(const Probe &after)
{
    const Probe fresh(after.nulls);
    std::string changed;
    if (std::memcmp(after.bytes, fresh.bytes, sizeof(fresh.bytes)) != 0) {
        changed += " bytes";
    }
    if (after.length != fresh.length || after.width != fresh.width ||
        after.height != fresh.height) {
        changed += " length/width/height";
    }
    if (after.offset != fresh.offset || after.size != fresh.size ||
        after.snOffset != fresh.snOffset) {
        changed += " offset/size/snOffset";
    }
    if (after.gain != fresh.gain || after.gainCount != fresh.gainCount) {
        changed += " gain";
    }
    if (after.text != fresh.text) {
        changed += " text";
    }
    if (std::memcmp(&after.sn, &fresh.sn, sizeof(fresh.sn)) != 0 ||
        std::memcmp(&after.fuseid, &fresh.fuseid, sizeof(fresh.fuseid)) != 0) {
        changed += " records";
    }
    return changed;
}

constexpr int64_t kNoResult = INT64_MIN;  // what a row of a void operation reports
constexpr auto kOtpType = static_cast<HalCamera::sensor_otp_e>(1);
constexpr auto kMiscType = static_cast<HalCamera::sensor_otp_misc_e>(1);

int64_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Does the module object keep the base's answer (so the plug-in must give it too)?
enum class InModule { kKept, kReplaced };

struct DefaultRow {
    int slot;
    const char *name;
    int64_t expected;
    InModule inModule;
    int64_t (*call)(ISensorSpec &, Probe &);
};

// The base defaults, from the host's slot table. Accessors of base members are checked with the
// base state below; the pure slots and the destructors have no default.
const DefaultRow
    kDefaults[] =
        {
            {0, "SetOTP(const void*)", 0, InModule::kReplaced,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.SetOTP(p.Bytes()); }},
            {1, "SetOTP(const void*, unsigned)", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.SetOTP(p.Bytes(), 0); }},
            {2, "GetOTP(void*)", 0, InModule::kReplaced,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetOTP(p.Bytes()); }},
            {3, "GetOTP(void*, unsigned)", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetOTP(p.Bytes(), 0); }},
            {4, "GetVcmOtpInfo", -1, InModule::kReplaced,
             [](ISensorSpec &s, Probe &p) -> int64_t {
                 return s.GetVcmOtpInfo(p.As<HalCamera::vxa_af_otp>(), 0);
             }},
            {5, "GetOtpInfo", -1, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetOtpInfo(kOtpType, p.Bytes()); }},
            {6, "SetOtpInfo", -1, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t {
                 return s.SetOtpInfo(kOtpType, p.Bytes(), sizeof(p.bytes));
             }},
            {8, "GetPdafOtp", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t {
                 return s.GetPdafOtp(p.Bytes(), p.Out(p.length), p.Out(p.width), p.Out(p.height));
             }},
            {9, "GetPdafSpcOtp", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetPdafSpcOtp(p.Bytes()); }},
            {11, "GetAfCodeOtp4Corvane", -1, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t {
                 return s.GetAfCodeOtp4Corvane(p.As<HalCamera::AfCodeOtp4Corvane>());
             }},
            {13, "GetOTPTestResult()", 0, InModule::kReplaced,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOTPTestResult(); }},
            {14, "GetOTPTestResult(unsigned)", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOTPTestResult(4); }},
            {15, "GetOtpFlag()", 1, InModule::kReplaced,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOtpFlag(); }},
            {16, "GetOtpFlag(unsigned)", 1, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOtpFlag(4); }},
            // The length of the returned string: empty.
            {17, "GetSubSensorName", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t {
                 return static_cast<int64_t>(s.GetSubSensorName().size());
             }},
            {20, "GetSubSensorPosition", 0xFFFF, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetSubSensorPosition(); }},
            {21, "SetOisIcNum", kNoResult, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t {
                 s.SetOisIcNum();
                 return kNoResult;
             }},
            {22, "GetOrientation", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOrientation(); }},
            {23, "GetOisSupportFlag", 0, InModule::kReplaced,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOisSupportFlag(); }},
            {24, "GetDefaultGyroGain", kNoResult, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t {
                 s.GetDefaultGyroGain(p.Out(p.gain), p.gainCount);
                 return kNoResult;
             }},
            {25, "GetOisDriverIcType", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOisDriverIcType(); }},
            {27, "GetPdafSpcmOtp", -1, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetPdafSpcmOtp(p.Bytes(), 16); }},
            {28, "GetPdafDccOtp", -1, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetPdafDccOtp(p.Bytes(), 16); }},
            {29, "GetPdafSlopeOtp", -1, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetPdafSlopeOtp(p.Bytes(), 16); }},
            {30, "GetDepthOTP", -1, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetDepthOTP(p.Bytes(), 16); }},
            {32, "GetSN(_CameraSn*)", -1, InModule::kReplaced,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetSN(p.Out(p.sn)); }},
            {33, "GetSN(_CameraSn*, unsigned)", -1, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetSN(p.Out(p.sn), 0); }},
            {34, "GetVaSN", -1, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetVaSN(p.Out(p.sn)); }},
            {37, "GetModuleType", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetModuleType(); }},
            {39, "GetSharedGyroVendor", 15, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetSharedGyroVendor(); }},
            {40, "SetSharedGyroMode", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.SetSharedGyroMode(3); }},
            {41, "GetSharedGyroPos", 1, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetSharedGyroPos(); }},
            {42, "GetOisDownloadFwFlag", 0, InModule::kReplaced,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetOisDownloadFwFlag(); }},
            {45, "CheckSensorValid", 1, InModule::kKept,
             [](ISensorSpec &s, Probe &p)
                 -> int64_t { return s.CheckSensorValid(p.nulls ? nullptr : "IMX_SUNNY"); }},
            {46, "IsIndependentDevice", 0, InModule::kReplaced,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.IsIndependentDevice(); }},
            {47, "IsSupportFreqAdapt", 0, InModule::kReplaced,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.IsSupportFreqAdapt(); }},
            {51, "GetChipId", 0xFFFF, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetChipId(); }},
            {52, "IsPublishedCamera", 1, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.IsPublishedCamera(); }},
            {53, "IsNeedMipiSwitch", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.IsNeedMipiSwitch(1, 2); }},
            {54, "IsNeedFpcCheck", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.IsNeedFpcCheck(); }},
            {55, "IsNeedChangeSensorName", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.IsNeedChangeSensorName(); }},
            {58, "UpdateSensorName4PQ", kNoResult, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t {
                 s.UpdateSensorName4PQ(p.text);
                 return kNoResult;
             }},
            {59, "UpdateSensorNameByModulecode", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t {
                 return s.UpdateSensorNameByModulecode(p.text);
             }},
            {60, "NeedCheckSn", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.NeedCheckSn(); }},
            {61, "CheckSn", 1, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.CheckSn(p.sn); }},
            {62, "GetTofLatinErrStatus", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t {
                 return s.GetTofLatinErrStatus(p.Bytes(), 16);
             }},
            // The bits of +0.0f: 0.
            {63, "GetSensorTemperature", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t {
                 return FloatBits(s.GetSensorTemperature(p.Bytes(), 16));
             }},
            {64, "GetCurrent", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.GetCurrent(p.Bytes(), 16); }},
            {65, "NeedSkipMatchId", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.NeedSkipMatchId(); }},
            {66, "IsAgingMod", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.IsAgingMod(); }},
            {67, "OemOtpSupport", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.OemOtpSupport(); }},
            // 0x8000000A read back as the unsigned word.
            {68, "GetFuseIdInfo", 0x8000000A, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t {
                 return static_cast<uint32_t>(s.GetFuseIdInfo(p.Out(p.offset), p.Out(p.size)));
             }},
            {69, "VendorCodeIndex", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.VendorCodeIndex(); }},
            {70, "GetSnOffset", 0x8000000A, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t {
                 return static_cast<uint32_t>(s.GetSnOffset(p.Out(p.snOffset)));
             }},
            {71, "GetE2promStatus", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetE2promStatus(); }},
            {72, "GetGoldenOtpPath", kNoResult, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t {
                 s.GetGoldenOtpPath(p.text);
                 return kNoResult;
             }},
            {73, "GetDesignOtpSize", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetDesignOtpSize(); }},
            {74, "GetOtpMiscInfo", -1, InModule::kKept,
             [](ISensorSpec &s, Probe &p)
                 -> int64_t { return s.GetOtpMiscInfo(kMiscType, p.As<HalCamera::misc_otp_t>()); }},
            {75, "GetTofDriverIcType", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetTofDriverIcType(); }},
            {76, "GetVcmUpdateFwFlag", 0, InModule::kKept,
             [](ISensorSpec &s, Probe &) -> int64_t { return s.GetVcmUpdateFwFlag(); }},
            {77, "GetVcmFwParams", -1, InModule::kKept,
             [](ISensorSpec &s, Probe &p)
                 -> int64_t { return s.GetVcmFwParams(p.Ref<HalCamera::VcmCfgParams>()); }},
            {78, "GetVcmFwPath", kNoResult, InModule::kKept,
             [](ISensorSpec &s, Probe &p) -> int64_t {
                 s.GetVcmFwPath(p.text);
                 return kNoResult;
             }},
            {79, "SaveOtpRawInfo", 0, InModule::kReplaced,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.SaveOtpRawInfo(p.Bytes(), 16); }},
            {80, "SaveOtpFuseid", 0, InModule::kReplaced,
             [](ISensorSpec &s, Probe &p) -> int64_t { return s.SaveOtpFuseid(p.Bytes(), 16); }},
            {81, "GetFuseidData", 0, InModule::kReplaced,
             [](ISensorSpec &s,
                Probe &p) -> int64_t { return s.GetFuseidData(p.Bytes(), p.fuseid); }},
};

// Slots of the base's own members (tested with the base state), its pure slots, the destructors.
constexpr int kAccessorSlots[] = {18, 19, 26, 31, 35, 36, 38, 43, 44, 48, 49};
constexpr int kPureSlots[] = {7, 10, 12, 50, 56, 57, 84};
constexpr int kDestructorSlots[] = {82, 83};

TEST(BaseDefaults, TableCoversEverySlotOnce)
{
    std::multiset<int> slots;
    for (const DefaultRow &row : kDefaults) {
        slots.insert(row.slot);
    }
    slots.insert(std::begin(kAccessorSlots), std::end(kAccessorSlots));
    slots.insert(std::begin(kPureSlots), std::end(kPureSlots));
    slots.insert(std::begin(kDestructorSlots), std::end(kDestructorSlots));
    for (int slot = 0; slot < HalCamera::kSensorSpecSlotCount; ++slot) {
        EXPECT_EQ(slots.count(slot), 1U) << "slot " << slot;
    }
    EXPECT_EQ(slots.size(), 85U);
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
            Probe probe(nulls);
            EXPECT_EQ(row.call(object, probe), row.expected)
                << "slot " << row.slot << " " << row.name << (nulls ? " (null pointers)" : "");
            EXPECT_EQ(Changes(probe), "") << "slot " << row.slot << " " << row.name;
        }
    }
    const auto records = hilog_standin::TakeRecords();
    hilog_standin::StopCapture();
    EXPECT_TRUE(records.empty()) << boundary_test::Describe(records);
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
                                 << boundary_test::Describe(records);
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
    EXPECT_TRUE(records.empty()) << boundary_test::Describe(records);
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
        "IMX_SUNNY",
        std::string("IMX\0_SUNNY", 10),  // an embedded NUL: copied as std::string, not as C text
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
