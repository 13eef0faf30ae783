// Slot positions of ISensorSpec and IImagingParam, checked the way the host uses them: by
// position. The host is built against its own copy of the headers and calls vtable entries by
// index, so a reordered or inserted declaration would still compile here and break there.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "host_calls.h"
#include "module/k402mbqnv_param.h"
#include "module/k402mbqnv_spec.h"
#include "otp_images.h"
#include "plugin.h"
#include "plugin_image.h"
#include "records.h"

namespace {

using HalCamera::_CameraSn;
using HalCamera::_OtpDebugInfo;
using HalCamera::AfCodeOtp4Corvane;
using HalCamera::IImagingParam;
using HalCamera::ISensorSpec;
using HalCamera::misc_otp_t;
using HalCamera::sensor_otp_e;
using HalCamera::sensor_otp_misc_e;
using HalCamera::VcmCfgParams;
using HalCamera::vxa_af_otp;

// ---- (a) slot numbers decoded from pointers to virtual members --------------------------------

// An Itanium pointer to member function is two words. x86-64: ptr = 1 + byte offset of the slot
// in the vtable, adj = this adjustment (0 for these single-inheritance interfaces). AArch64 uses
// the ARM variant: ptr = byte offset, adj = 2 * this adjustment + 1 (the 1 marks "virtual").
struct MemberPointerWords {
    ptrdiff_t ptr;
    ptrdiff_t adj;
};

constexpr int kNotAVirtualSlot = -1;

template <typename Class, typename Fn>
int DecodeSlot(Fn Class::*member)
{
    static_assert(sizeof(member) == sizeof(MemberPointerWords), "Itanium member pointer");
    MemberPointerWords words;
    std::memcpy(&words, &member, sizeof(words));
#if defined(__aarch64__)
    if (words.adj != 1) {
        return kNotAVirtualSlot;
    }
    const ptrdiff_t offset = words.ptr;
#elif defined(__x86_64__)
    if ((words.ptr & 1) == 0 || words.adj != 0) {
        return kNotAVirtualSlot;
    }
    const ptrdiff_t offset = words.ptr - 1;
#else
#error "member pointer layout known for x86-64 and AArch64 only"
#endif
    if (offset < 0 || offset % static_cast<ptrdiff_t>(sizeof(void *)) != 0) {
        return kNotAVirtualSlot;
    }
    return static_cast<int>(offset / static_cast<ptrdiff_t>(sizeof(void *)));
}

// The explicit function type picks one overload and fails to compile if a signature drifts.
template <typename Fn>
int SpecSlot(Fn ISensorSpec::*member)
{
    return DecodeSlot(member);
}

template <typename Fn>
int ParamSlot(Fn IImagingParam::*member)
{
    return DecodeSlot(member);
}

// This test's column of the host-call table: where this build declares the row's operation.
struct DeclaredSlot {
    const char *name;  // of the host-call table's row
    int declared;
};

// Result kinds of the member types below (int32 status, uint32 length, bool predicate, ...) are
// the ones of the host's header.
using i32 = int32_t;
using u32 = uint32_t;
using uchar = unsigned char;
using ushort = unsigned short;

// The host-call table is the host's slot table: a row a slot, in slot order, each name once.
TEST(HostCallTable, ListsEverySlotInOrder)
{
    std::set<std::string> names;
    for (int slot = 0; slot < HalCamera::kSensorSpecSlotCount; ++slot) {
        EXPECT_EQ(cam_test::kSpecSlotCalls[slot].slot, slot);
        EXPECT_TRUE(names.insert(cam_test::kSpecSlotCalls[slot].name).second);
    }
    for (int slot = 0; slot < HalCamera::kImagingParamSlotCount; ++slot) {
        EXPECT_EQ(cam_test::kParamSlotCalls[slot].slot, slot);
        EXPECT_TRUE(names.insert(cam_test::kParamSlotCalls[slot].name).second);
    }
}

// Each row's declared slot is its slot in the host-call table, and every row of that table with
// a call has one here (the destructors, without, are checked below).
template <typename Interface, size_t kRows, size_t kSlots>
void ExpectDeclaredAtTheHostSlots(const DeclaredSlot (&rows)[kRows],
                                  const cam_test::SlotCall<Interface> (&hostCalls)[kSlots])
{
    std::set<std::string> listed;
    for (const DeclaredSlot &row : rows) {
        const auto host =
            std::find_if(std::begin(hostCalls), std::end(hostCalls),
                         [&](const auto &call) { return call.name == std::string(row.name); });
        ASSERT_NE(host, std::end(hostCalls)) << row.name;
        EXPECT_EQ(row.declared, host->slot) << row.name;
        EXPECT_TRUE(listed.insert(row.name).second) << "listed twice: " << row.name;
    }
    for (const auto &host : hostCalls) {
        EXPECT_EQ(listed.count(host.name), host.call != nullptr ? 1U : 0U) << host.name;
    }
}

TEST(SensorSpecSlots, EveryNamedOperationSitsAtTheHostSlot)
{
    // One slot a row.
    // clang-format off
    const DeclaredSlot rows[] = {
        {"SetOTP(const void*)", SpecSlot<i32(const void *)>(&ISensorSpec::SetOTP)},
        {"SetOTP(const void*, unsigned)", SpecSlot<i32(const void *, unsigned)>(&ISensorSpec::SetOTP)},
        {"GetOTP(void*)", SpecSlot<i32(void *)>(&ISensorSpec::GetOTP)},
        {"GetOTP(void*, unsigned)", SpecSlot<i32(void *, unsigned)>(&ISensorSpec::GetOTP)},
        {"GetVcmOtpInfo", SpecSlot<i32(vxa_af_otp *, int)>(&ISensorSpec::GetVcmOtpInfo)},
        {"GetOtpInfo", SpecSlot<i32(sensor_otp_e, void *)>(&ISensorSpec::GetOtpInfo)},
        {"SetOtpInfo", SpecSlot<i32(sensor_otp_e, void *, unsigned)>(&ISensorSpec::SetOtpInfo)},
        {"GetOtpDebugInfo", SpecSlot<i32(_OtpDebugInfo &)>(&ISensorSpec::GetOtpDebugInfo)},
        {"GetPdafOtp", SpecSlot<i32(void *, int *, ushort *, ushort *)>(&ISensorSpec::GetPdafOtp)},
        {"GetPdafSpcOtp", SpecSlot<i32(void *)>(&ISensorSpec::GetPdafSpcOtp)},
        {"GetOTPLength()", SpecSlot<u32()>(&ISensorSpec::GetOTPLength)},
        {"GetAfCodeOtp4Corvane", SpecSlot<i32(AfCodeOtp4Corvane *)>(&ISensorSpec::GetAfCodeOtp4Corvane)},
        {"GetOTPLength(unsigned)", SpecSlot<u32(unsigned)>(&ISensorSpec::GetOTPLength)},
        {"GetOTPTestResult()", SpecSlot<i32()>(&ISensorSpec::GetOTPTestResult)},
        {"GetOTPTestResult(unsigned)", SpecSlot<i32(unsigned)>(&ISensorSpec::GetOTPTestResult)},
        {"GetOtpFlag()", SpecSlot<i32()>(&ISensorSpec::GetOtpFlag)},
        {"GetOtpFlag(unsigned)", SpecSlot<i32(unsigned)>(&ISensorSpec::GetOtpFlag)},
        {"GetSubSensorName", SpecSlot<std::string()>(&ISensorSpec::GetSubSensorName)},
        {"GetSensorIndex", SpecSlot<i32()>(&ISensorSpec::GetSensorIndex)},
        {"SetSensorIndex", SpecSlot<void(int)>(&ISensorSpec::SetSensorIndex)},
        {"GetSubSensorPosition", SpecSlot<u32()>(&ISensorSpec::GetSubSensorPosition)},
        {"SetOisIcNum", SpecSlot<void()>(&ISensorSpec::SetOisIcNum)},
        {"GetOrientation", SpecSlot<i32()>(&ISensorSpec::GetOrientation)},
        {"GetOisSupportFlag", SpecSlot<i32()>(&ISensorSpec::GetOisSupportFlag)},
        {"GetDefaultGyroGain", SpecSlot<void(const float **, unsigned &)>(&ISensorSpec::GetDefaultGyroGain)},
        {"GetOisDriverIcType", SpecSlot<i32()>(&ISensorSpec::GetOisDriverIcType)},
        {"SetOtpUseCaseType", SpecSlot<void(uchar)>(&ISensorSpec::SetOtpUseCaseType)},
        {"GetPdafSpcmOtp", SpecSlot<i32(uchar *, int)>(&ISensorSpec::GetPdafSpcmOtp)},
        {"GetPdafDccOtp", SpecSlot<i32(uchar *, int)>(&ISensorSpec::GetPdafDccOtp)},
        {"GetPdafSlopeOtp", SpecSlot<i32(uchar *, int)>(&ISensorSpec::GetPdafSlopeOtp)},
        {"GetDepthOTP", SpecSlot<i32(uchar *, int)>(&ISensorSpec::GetDepthOTP)},
        {"GetTorchBrightness", SpecSlot<i32()>(&ISensorSpec::GetTorchBrightness)},
        {"GetSN(_CameraSn*)", SpecSlot<i32(_CameraSn *)>(&ISensorSpec::GetSN)},
        {"GetSN(_CameraSn*, unsigned)", SpecSlot<i32(_CameraSn *, unsigned)>(&ISensorSpec::GetSN)},
        {"GetVaSN", SpecSlot<i32(_CameraSn *)>(&ISensorSpec::GetVaSN)},
        {"IsFactoryVersion", SpecSlot<bool()>(&ISensorSpec::IsFactoryVersion)},
        {"SetFactoryVersion", SpecSlot<void(bool)>(&ISensorSpec::SetFactoryVersion)},
        {"GetModuleType", SpecSlot<i32()>(&ISensorSpec::GetModuleType)},
        {"SetVersion", SpecSlot<void(int)>(&ISensorSpec::SetVersion)},
        {"GetSharedGyroVendor", SpecSlot<i32()>(&ISensorSpec::GetSharedGyroVendor)},
        {"SetSharedGyroMode", SpecSlot<i32(uchar)>(&ISensorSpec::SetSharedGyroMode)},
        {"GetSharedGyroPos", SpecSlot<i32()>(&ISensorSpec::GetSharedGyroPos)},
        {"GetOisDownloadFwFlag", SpecSlot<i32()>(&ISensorSpec::GetOisDownloadFwFlag)},
        {"SetFPGA", SpecSlot<void(bool)>(&ISensorSpec::SetFPGA)},
        {"IsFPGA", SpecSlot<bool()>(&ISensorSpec::IsFPGA)},
        {"CheckSensorValid", SpecSlot<i32(const char *)>(&ISensorSpec::CheckSensorValid)},
        {"IsIndependentDevice", SpecSlot<i32()>(&ISensorSpec::IsIndependentDevice)},
        {"IsSupportFreqAdapt", SpecSlot<i32()>(&ISensorSpec::IsSupportFreqAdapt)},
        {"SetSensorName", SpecSlot<void(std::string)>(&ISensorSpec::SetSensorName)},
        {"GetSensorName", SpecSlot<void(std::string &)>(&ISensorSpec::GetSensorName)},
        {"GetSensorType", SpecSlot<signed char()>(&ISensorSpec::GetSensorType)},
        {"GetChipId", SpecSlot<u32()>(&ISensorSpec::GetChipId)},
        {"IsPublishedCamera", SpecSlot<i32()>(&ISensorSpec::IsPublishedCamera)},
        {"IsNeedMipiSwitch", SpecSlot<i32(int, int)>(&ISensorSpec::IsNeedMipiSwitch)},
        {"IsNeedFpcCheck", SpecSlot<i32()>(&ISensorSpec::IsNeedFpcCheck)},
        {"IsNeedChangeSensorName", SpecSlot<i32()>(&ISensorSpec::IsNeedChangeSensorName)},
        {"GetOtpValue(vector<char>&)", SpecSlot<void(std::vector<char> &, const std::string &)>(&ISensorSpec::GetOtpValue)},
        {"GetOtpValue(vector<unsigned char>&)", SpecSlot<void(std::vector<uchar> &, const std::string &)>(&ISensorSpec::GetOtpValue)},
        {"UpdateSensorName4PQ", SpecSlot<void(std::string &)>(&ISensorSpec::UpdateSensorName4PQ)},
        {"UpdateSensorNameByModulecode", SpecSlot<i32(std::string &)>(&ISensorSpec::UpdateSensorNameByModulecode)},
        {"NeedCheckSn", SpecSlot<i32()>(&ISensorSpec::NeedCheckSn)},
        {"CheckSn", SpecSlot<i32(_CameraSn &)>(&ISensorSpec::CheckSn)},
        {"GetTofLatinErrStatus", SpecSlot<i32(const uchar *, unsigned)>(&ISensorSpec::GetTofLatinErrStatus)},
        {"GetSensorTemperature", SpecSlot<float(const uchar *, unsigned)>(&ISensorSpec::GetSensorTemperature)},
        {"GetCurrent", SpecSlot<i32(const uchar *, unsigned)>(&ISensorSpec::GetCurrent)},
        {"NeedSkipMatchId", SpecSlot<i32()>(&ISensorSpec::NeedSkipMatchId)},
        {"IsAgingMod", SpecSlot<i32()>(&ISensorSpec::IsAgingMod)},
        {"OemOtpSupport", SpecSlot<i32()>(&ISensorSpec::OemOtpSupport)},
        {"GetFuseIdInfo", SpecSlot<i32(unsigned *, unsigned *)>(&ISensorSpec::GetFuseIdInfo)},
        {"VendorCodeIndex", SpecSlot<i32()>(&ISensorSpec::VendorCodeIndex)},
        {"GetSnOffset", SpecSlot<i32(uchar *)>(&ISensorSpec::GetSnOffset)},
        {"GetE2promStatus", SpecSlot<i32()>(&ISensorSpec::GetE2promStatus)},
        {"GetGoldenOtpPath", SpecSlot<void(std::string &)>(&ISensorSpec::GetGoldenOtpPath)},
        {"GetDesignOtpSize", SpecSlot<i32()>(&ISensorSpec::GetDesignOtpSize)},
        {"GetOtpMiscInfo", SpecSlot<i32(sensor_otp_misc_e, misc_otp_t *)>(&ISensorSpec::GetOtpMiscInfo)},
        {"GetTofDriverIcType", SpecSlot<i32()>(&ISensorSpec::GetTofDriverIcType)},
        {"GetVcmUpdateFwFlag", SpecSlot<i32()>(&ISensorSpec::GetVcmUpdateFwFlag)},
        {"GetVcmFwParams", SpecSlot<i32(VcmCfgParams &)>(&ISensorSpec::GetVcmFwParams)},
        {"GetVcmFwPath", SpecSlot<void(std::string &)>(&ISensorSpec::GetVcmFwPath)},
        {"SaveOtpRawInfo", SpecSlot<i32(uchar *, int)>(&ISensorSpec::SaveOtpRawInfo)},
        {"SaveOtpFuseid", SpecSlot<i32(uchar *, int)>(&ISensorSpec::SaveOtpFuseid)},
        {"GetFuseidData", SpecSlot<i32(const void *, camerafuseid_t &)>(&ISensorSpec::GetFuseidData)},
        {"GetTime", SpecSlot<i32(char *, int)>(&ISensorSpec::GetTime)},
    };
    // clang-format on
    ExpectDeclaredAtTheHostSlots(rows, cam_test::kSpecSlotCalls);
}

TEST(ImagingParamSlots, EveryNamedOperationSitsAtTheHostSlot)
{
    // One slot a row.
    // clang-format off
    const DeclaredSlot rows[] = {
        {"HasPQSetting", ParamSlot<i32()>(&IImagingParam::HasPQSetting)},
        {"GetLcdSetting", ParamSlot<void(void **)>(&IImagingParam::GetLcdSetting)},
        {"GetFlashSetting", ParamSlot<void(void **)>(&IImagingParam::GetFlashSetting)},
        {"GetFlashSoftLightSetting", ParamSlot<void(void **)>(&IImagingParam::GetFlashSoftLightSetting)},
        {"GetFlashIRLedSetting", ParamSlot<void(void **)>(&IImagingParam::GetFlashIRLedSetting)},
    };
    // clang-format on
    ExpectDeclaredAtTheHostSlots(rows, cam_test::kParamSlotCalls);
}

// ---- (b) calls through the raw vtable of the plug-in's objects -------------------------------

void *const *VtableOf(const void *object) { return *static_cast<void *const *const *>(object); }

// A member called through a plain function type: on both ABIs `this` is the first argument, and
// a class result (std::string) comes back through the same hidden pointer (rdi on x86-64, x8 on
// AArch64) as for a member.
template <typename Fn>
Fn Slot(const void *object, int slot)
{
    return reinterpret_cast<Fn>(VtableOf(object)[slot]);
}

// Vtable symbols of the plug-in (hidden, so only in .symtab). Before the slots come the offset to
// the top of the object and the type-info pointer: two words.
constexpr const char *kSpecVtableSymbol = "_ZTVN9HalCamera14K402MBQNV_SpecE";
constexpr const char *kParamVtableSymbol = "_ZTVN9HalCamera15K402MBQNV_ParamE";
constexpr const char *kFlashRecordSymbol = "_ZN9HalCamera21g_chromatixCK402MBQNVE";
constexpr size_t kVtableHeaderWords = 2;

class PluginVtable : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(cam_test::PluginResident()) << "the objects would not be fresh";
        plugin_ = std::make_unique<cam_test::Plugin>();
        ASSERT_TRUE(plugin_->Loaded()) << plugin_->Error();
        spec_ = plugin_->Spec();
        param_ = plugin_->Param();
        ASSERT_NE(spec_, nullptr);
        ASSERT_NE(param_, nullptr);
    }
    void TearDown() override
    {
        spec_.reset();
        param_.reset();
        plugin_.reset();
    }

    std::unique_ptr<cam_test::Plugin> plugin_;
    std::shared_ptr<ISensorSpec> spec_;
    std::shared_ptr<IImagingParam> param_;
};

TEST_F(PluginVtable, ObjectsPointIntoVtablesOf85And7Slots)
{
    const auto image = cam_test::ElfImage::Load(cam_test::PluginPath());
    ASSERT_TRUE(image.has_value());
    if (const std::string stripped = cam_test::WithoutSymtab(*image); !stripped.empty()) {
        GTEST_SKIP() << stripped;
    }
    const auto bias = cam_test::LoadBias(reinterpret_cast<const void *>(plugin_->getSpec));
    ASSERT_TRUE(bias.has_value());
    struct VtableRow {
        const char *symbol;
        const void *object;
        size_t slots;  // the interface's slot count, the host's header
    };
    const VtableRow rows[] = {
        {kSpecVtableSymbol, spec_.get(), 85},
        {kParamVtableSymbol, param_.get(), 7},
    };
    for (const VtableRow &row : rows) {
        SCOPED_TRACE(row.symbol);
        const auto symbol = cam_test::FindSymtabSymbol(*image, row.symbol);
        ASSERT_TRUE(symbol.has_value());
        // 85 slots: 87 words = 696 bytes; 7 slots: 9 words = 72 bytes.
        EXPECT_PRED2(cam_test::SymbolSizeFits, symbol->size,
                     (kVtableHeaderWords + row.slots) * sizeof(void *));
        const auto vtable = reinterpret_cast<uintptr_t>(VtableOf(row.object));
        EXPECT_EQ(vtable, *bias + symbol->value + kVtableHeaderWords * sizeof(void *));
        const auto *words = static_cast<void *const *>(VtableOf(row.object));
        EXPECT_EQ(words[-2], nullptr) << "offset to top";
        EXPECT_EQ(words[-1], nullptr) << "no type information in this library";
    }
    EXPECT_EQ(HalCamera::kSensorSpecSlotCount, 85);
    EXPECT_EQ(HalCamera::kImagingParamSlotCount, 7);

    // The destructor pair of the singleton: two distinct functions of the plug-in. Calling them
    // would destroy the singleton; the test-made objects below show which is which.
    Dl_info pluginInfo;
    ASSERT_NE(dladdr(reinterpret_cast<const void *>(plugin_->getSpec), &pluginInfo), 0);
    for (int slot : {82, 83}) {
        Dl_info info;
        ASSERT_NE(dladdr(VtableOf(spec_.get())[slot], &info), 0) << slot;
        EXPECT_EQ(info.dli_fbase, pluginInfo.dli_fbase) << slot;
    }
    EXPECT_NE(VtableOf(spec_.get())[82], VtableOf(spec_.get())[83]);
}

using SpecNoArgs = int32_t (*)(ISensorSpec *);
using SpecNoArgsUnsigned = uint32_t (*)(ISensorSpec *);

TEST_F(PluginVtable, ArgumentlessSlotsGiveTheirAnswers)
{
    struct Row {
        int slot;
        int64_t expected;
        bool unsignedResult;
    };
    // Answers of the fresh module object, chosen where they tell neighbours apart.
    const Row rows[] = {
        {10, 57432, true},   // GetOTPLength(): the module's image size
        {13, -1, false},     // GetOTPTestResult(): no image stored yet (slot 14 answers 0)
        {15, 0, false},      // GetOtpFlag(): module, no image yet (slot 16 answers 1)
        {18, -1, false},     // GetSensorIndex(): module, unassigned
        {20, 0xFFFF, true},  // GetSubSensorPosition()
        {39, 15, false},     // GetSharedGyroVendor()
        {41, 1, false},      // GetSharedGyroPos()
        {46, 1, false},      // IsIndependentDevice(): module (the base says 0)
        {47, 1, false},      // IsSupportFreqAdapt(): module (the base says 0)
        {51, 0xFFFF, true},  // GetChipId()
        {52, 1, false},      // IsPublishedCamera()
    };
    for (const Row &row : rows) {
        const int64_t answer =
            row.unsignedResult
                ? int64_t{Slot<SpecNoArgsUnsigned>(spec_.get(), row.slot)(spec_.get())}
                : int64_t{Slot<SpecNoArgs>(spec_.get(), row.slot)(spec_.get())};
        EXPECT_EQ(answer, row.expected) << "slot " << row.slot;
    }
    // bool predicates
    EXPECT_TRUE(Slot<bool (*)(ISensorSpec *)>(spec_.get(), 35)(spec_.get()));   // IsFactoryVersion
    EXPECT_FALSE(Slot<bool (*)(ISensorSpec *)>(spec_.get(), 44)(spec_.get()));  // IsFPGA
    // GetSubSensorName: a class result through the hidden result pointer.
    EXPECT_EQ(Slot<std::string (*)(ISensorSpec *)>(spec_.get(), 17)(spec_.get()), std::string());
    // GetSensorTemperature: a float result, +0.0.
    const float temperature = Slot<float (*)(ISensorSpec *, const unsigned char *, unsigned)>(
        spec_.get(), 63)(spec_.get(), nullptr, 0);
    uint32_t bits = 1;
    std::memcpy(&bits, &temperature, sizeof(bits));
    EXPECT_EQ(bits, 0U);
}

TEST_F(PluginVtable, SlotsWithArgumentsGiveTheirAnswers)
{
    ISensorSpec *s = spec_.get();
    using LengthOf = uint32_t (*)(ISensorSpec *, unsigned);
    EXPECT_EQ(Slot<LengthOf>(s, 12)(s, 0), 57432U);  // OTP type 0: the image
    EXPECT_EQ(Slot<LengthOf>(s, 12)(s, 4), 0U);      // OTP type 4: no secondary OTP
    using WithType = int32_t (*)(ISensorSpec *, unsigned);
    EXPECT_EQ(Slot<WithType>(s, 14)(s, 0), 0);  // GetOTPTestResult(unsigned): base default
    EXPECT_EQ(Slot<WithType>(s, 16)(s, 0), 1);  // GetOtpFlag(unsigned): base default
    using Vcm = int32_t (*)(ISensorSpec *, vxa_af_otp *, int);
    EXPECT_EQ(Slot<Vcm>(s, 4)(s, nullptr, 0), 0);  // GetVcmOtpInfo: module (the base says -1)
    using OtpInfo = int32_t (*)(ISensorSpec *, sensor_otp_e, void *);
    EXPECT_EQ(Slot<OtpInfo>(s, 5)(s, static_cast<sensor_otp_e>(0), nullptr), -1);
    using Check = int32_t (*)(ISensorSpec *, const char *);
    EXPECT_EQ(Slot<Check>(s, 45)(s, "any"), 1);  // CheckSensorValid

    // The two layout hooks: 0x8000000A, outputs untouched.
    unsigned offset = 0x11111111;
    unsigned length = 0x22222222;
    using FuseInfo = int32_t (*)(ISensorSpec *, unsigned *, unsigned *);
    EXPECT_EQ(static_cast<uint32_t>(Slot<FuseInfo>(s, 68)(s, &offset, &length)), 0x8000000AU);
    EXPECT_EQ(offset, 0x11111111U);
    EXPECT_EQ(length, 0x22222222U);
    unsigned char snOffset = 0x33;
    using SnOffset = int32_t (*)(ISensorSpec *, unsigned char *);
    EXPECT_EQ(static_cast<uint32_t>(Slot<SnOffset>(s, 70)(s, &snOffset)), 0x8000000AU);
    EXPECT_EQ(snOffset, 0x33);
}

TEST_F(PluginVtable, SetterAndGetterSlotsWorkInPairs)
{
    ISensorSpec *s = spec_.get();
    // 19 SetSensorIndex, 18 GetSensorIndex
    Slot<void (*)(ISensorSpec *, int)>(s, 19)(s, 7);
    EXPECT_EQ(Slot<SpecNoArgs>(s, 18)(s), 7);

    // 48 SetSensorName takes its string by value (a caller-made copy, passed by address), 49
    // GetSensorName fills a reference, 50 GetSensorType reads the maker suffix back.
    Slot<void (*)(ISensorSpec *, std::string)>(s, 48)(s, std::string("ABC_SUNNY"));
    std::string name = "previous";
    Slot<void (*)(ISensorSpec *, std::string &)>(s, 49)(s, name);
    EXPECT_EQ(name, "ABC_SUNNY");
    EXPECT_EQ(Slot<signed char (*)(ISensorSpec *)>(s, 50)(s), 3);  // "_SUNNY" -> 3

    // 0 SetOTP, 15 GetOtpFlag, 2 GetOTP
    const cam_test::Image image = cam_test::PatternImage(0x5C);
    EXPECT_EQ(Slot<int32_t (*)(ISensorSpec *, const void *)>(s, 0)(s, image.data()), 0);
    EXPECT_EQ(Slot<SpecNoArgs>(s, 15)(s), 1);
    cam_test::Image back(cam_test::kImageSize, 0xEE);
    EXPECT_EQ(Slot<int32_t (*)(ISensorSpec *, void *)>(s, 2)(s, back.data()), 0);
    EXPECT_EQ(back, image);
}

TEST_F(PluginVtable, TimeSlotRendersTheLocalTime)
{
    ISensorSpec *s = spec_.get();
    using GetTime = int32_t (*)(ISensorSpec *, char *, int);
    char text[32];
    std::memset(text, 'x', sizeof(text));
    ASSERT_EQ(Slot<GetTime>(s, 84)(s, text, sizeof(text)), 0);
    // "YYYY-MM-DD hh:mm:ss": 19 characters, digits except at 4, 7, 10, 13 and 16.
    ASSERT_EQ(strnlen(text, sizeof(text)), 19U);
    for (size_t i = 0; i < 19; ++i) {
        const char separator = i == 4 || i == 7     ? '-'
                               : i == 10            ? ' '
                               : i == 13 || i == 16 ? ':'
                                                    : 0;
        if (separator != 0) {
            EXPECT_EQ(text[i], separator) << text;
        } else {
            EXPECT_TRUE(text[i] >= '0' && text[i] <= '9') << text;
        }
    }
    EXPECT_EQ(Slot<GetTime>(s, 84)(s, nullptr, 32), -1);
}

TEST_F(PluginVtable, ImagingParamSlotsGiveTheirAnswers)
{
    IImagingParam *p = param_.get();
    EXPECT_EQ(Slot<int32_t (*)(IImagingParam *)>(p, 0)(p), 1);  // HasPQSetting

    // 1 GetLcdSetting, 3 GetFlashSoftLightSetting, 4 GetFlashIRLedSetting: no record.
    using Getter = void (*)(IImagingParam *, void **);
    int marker = 0;
    for (int slot : {1, 3, 4}) {
        void *setting = nullptr;
        Slot<Getter>(p, slot)(p, &setting);
        EXPECT_EQ(setting, nullptr) << slot;
        setting = &marker;
        Slot<Getter>(p, slot)(p, &setting);
        EXPECT_EQ(setting, &marker) << slot;
    }

    const auto image = cam_test::ElfImage::Load(cam_test::PluginPath());
    ASSERT_TRUE(image.has_value());
    if (const std::string stripped = cam_test::WithoutSymtab(*image); !stripped.empty()) {
        GTEST_SKIP() << stripped;
    }
    const auto record = cam_test::FindSymtabSymbol(*image, kFlashRecordSymbol);
    ASSERT_TRUE(record.has_value());
    const auto bias = cam_test::LoadBias(reinterpret_cast<const void *>(plugin_->getParam));
    ASSERT_TRUE(bias.has_value());
    void *flash = nullptr;
    Slot<Getter>(p, 2)(p, &flash);  // GetFlashSetting: the address of g_chromatixCK402MBQNV
    EXPECT_EQ(reinterpret_cast<uintptr_t>(flash), *bias + record->value);
}

// ---- destructor slots, on objects the test makes from the static archive ----------------------

// Counts destructions and frees, so that the deleting destructor can be told from the complete
// one. A Tracked object made with new lives in storage of its class's own, which its operator
// delete only counts: a slot that frees where it must not cannot corrupt the heap. (Forwarding
// to the global operator new instead breaks g++ -Os: once inlined, that new no longer pairs
// with this delete, and -Wmismatched-new-delete rejects it.)
struct Destructions {
    int destroyed = 0;
    int freed = 0;
};
Destructions gDestructions;

template <typename Concrete>
class Tracked final : public Concrete {
public:
    ~Tracked() override { ++gDestructions.destroyed; }
    // One object at a time; the class is final, so the size is always its own.
    static void *operator new(std::size_t /*size*/)
    {
        alignas(Tracked) static unsigned char storage[sizeof(Tracked)];
        return storage;
    }
    static void operator delete(void * /*object*/) { ++gDestructions.freed; }
};

using TrackedSpec = Tracked<HalCamera::K402MBQNV_Spec>;
using TrackedParam = Tracked<HalCamera::K402MBQNV_Param>;

template <typename Interface, typename Concrete>
void ExpectDestructorSlots(int completeSlot, int deletingSlot, bool emitsRecord)
{
    using Destructor = void (*)(Interface *);
    hilog_standin::StartCapture();

    // Complete-object destructor: destroys, frees nothing.
    gDestructions = Destructions{};
    void *storage = ::operator new(sizeof(Concrete));
    Interface *inPlace = ::new (storage) Concrete;
    hilog_standin::TakeRecords();
    Slot<Destructor>(inPlace, completeSlot)(inPlace);
    EXPECT_EQ(gDestructions.destroyed, 1) << "slot " << completeSlot;
    EXPECT_EQ(gDestructions.freed, 0) << "slot " << completeSlot;
    auto records = hilog_standin::TakeRecords();
    EXPECT_EQ(cam_test::RecordsOfSite(records, cam_test::sites::kSpecDestroyed).size(),
              emitsRecord ? 1U : 0U)
        << cam_test::Describe(records);
    ::operator delete(storage);

    // Deleting destructor: destroys, then frees through operator delete.
    gDestructions = Destructions{};
    Interface *onHeap = new Concrete;
    hilog_standin::TakeRecords();
    Slot<Destructor>(onHeap, deletingSlot)(onHeap);
    EXPECT_EQ(gDestructions.destroyed, 1) << "slot " << deletingSlot;
    EXPECT_EQ(gDestructions.freed, 1) << "slot " << deletingSlot;
    records = hilog_standin::TakeRecords();
    EXPECT_EQ(cam_test::RecordsOfSite(records, cam_test::sites::kSpecDestroyed).size(),
              emitsRecord ? 1U : 0U)
        << cam_test::Describe(records);

    hilog_standin::StopCapture();
}

TEST(DestructorSlots, SensorSpecDestroysAt82AndDeletesAt83)
{
    ExpectDestructorSlots<ISensorSpec, TrackedSpec>(82, 83, /*emitsRecord=*/true);
}

TEST(DestructorSlots, ImagingParamDestroysAt5AndDeletesAt6)
{
    ExpectDestructorSlots<IImagingParam, TrackedParam>(5, 6, /*emitsRecord=*/false);
}

TEST(DestructorSlots, DeletingSlotOfAModuleObjectEmitsItsDestructorRecord)
{
    // A plain module object, as the library makes it: slot 83 runs ~K402MBQNV_Spec and frees.
    ISensorSpec *object = new HalCamera::K402MBQNV_Spec;
    hilog_standin::StartCapture();
    Slot<void (*)(ISensorSpec *)>(object, 83)(object);
    const auto records = hilog_standin::TakeRecords();
    hilog_standin::StopCapture();
    EXPECT_EQ(
        cam_test::RecordsMismatch(records, cam_test::Expected(cam_test::sites::kSpecDestroyed)),
        "");
}

}  // namespace
