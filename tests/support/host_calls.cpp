/*
 * Drives the slots of the two host interfaces with fixed arguments and reports which caller-owned
 * values a call has altered. A probe is built with known patterns, Outputs() photographs it, a
 * table row calls its slot with the probe's fields as arguments, and a second photograph goes to
 * ChangedOutputs() with the first. Rows bring results of different types down to one int64_t, with
 * kNoResult where there is nothing to answer. The probe is shared, changing state: the
 * SetSensorName row moves its long name away, and written outputs stay written, so a call that
 * needs the starting patterns needs a new probe. The lookups find a row by name, and its call must
 * be tested for null before use, because the destructor rows have none.
 */
#include "host_calls.h"

#include <cstring>
#include <utility>

#include "otp_images.h"

namespace cam_test {
namespace {

using HalCamera::IImagingParam;
using HalCamera::ISensorSpec;

// Starting value of each byte in the output buffer and the three output structures. A write shows
// up only where it leaves a byte different from this one.
constexpr uint8_t kFill = 0xA5;
// The probe's gain pointer starts at this array, and the address is what Outputs() compares; the
// two numbers are not looked at. It has static storage, so the address is the same for each probe.
const float kGainSentinel[2] = {1.5F, 2.5F};
// The host's enumeration is reached by a cast from the plain number; the GetOtpInfo and SetOtpInfo
// rows both pass this value.
constexpr auto kOtpType = static_cast<HalCamera::sensor_otp_e>(1);
constexpr auto kMiscType = static_cast<HalCamera::sensor_otp_misc_e>(1);

// Copies the whole object representation, padding included, so two results are equal only if the
// padding is equal too. That holds for untouched probes because their constructor fills the
// structures with memset rather than member by member.
template <typename T>
std::string BytesOf(const T &object)
{
    // The explicit size keeps zero bytes inside the object; building the string from the pointer
    // alone would stop at the first one.
    return std::string(reinterpret_cast<const char *>(&object), sizeof(object));
}

// A pointer output: the caller's own value, or where it points now.
std::string PointerText(const void *pointer, const void *callersOwn)
{
    // The caller's own address becomes a fixed text because it may differ from probe to probe, as
    // it does for the address of the member `marker`; printed as a number, it would make two
    // untouched probes look different. Another address is printed in decimal, and null typically
    // comes out as "0".
    return pointer == callersOwn ? "the caller's"
                                 : std::to_string(reinterpret_cast<uintptr_t>(pointer));
}

// Carries a float through the int64_t result without rounding: 1.5F becomes 0x3FC00000, or
// 1069547520, where a plain conversion would give 1. Comparing bits also tells 0.0F from -0.0F and
// lets a NaN equal itself.
int64_t FloatBits(float value)
{
    uint32_t bits = 0;
    // The copy reads the float's bits without breaking the aliasing rules, which a cast pointer
    // would do. It needs float to be as wide as uint32_t.
    std::memcpy(&bits, &value, sizeof(bits));
    // Widening from an unsigned word keeps the result non-negative even when the sign bit is set:
    // -1.0F gives 0xBF800000, or 3212836864.
    return bits;
}

}  // namespace

// Null mode changes only what the argument helpers hand out. The fields are filled in the same way
// in both modes, so Outputs() can still be taken and shows writes made through references. The
// remaining fields take their starting values from the initializers in the class.
HostProbe::HostProbe(bool passNulls)
    : nullPointers(passNulls), image(PatternImage(7)), bytes(kImageSize, kFill), gain(kGainSentinel)
{
    // These three structures have no initializer, so they hold indeterminate bytes until this
    // point. Filling them whole gives the padding a known value as well, which BytesOf() relies
    // on.
    std::memset(&sn, kFill, sizeof(sn));
    std::memset(&fuseid, kFill, sizeof(fuseid));
    std::memset(&debugInfo, kFill, sizeof(debugInfo));
}

// Reads the fields directly and not through Out() or Bytes(), so the map has the same keys in null
// mode. Pointer outputs are recorded by where they point; a change to the pointed-to data alone
// does not show.
HostProbe::Snapshot HostProbe::Outputs() const
{
    // Buffers are copied by range so that zero bytes and a changed length both count. Related
    // numbers share one entry: an untouched "gain" reads "the caller's 1515870810" and an
    // untouched "pdaf" reads "1515870810 23130x23130", so a change to either part reports the
    // whole name.
    return {
        {"image", std::string(image.begin(), image.end())},
        {"bytes", std::string(bytes.begin(), bytes.end())},
        {"sn", BytesOf(sn)},
        {"fuseid", BytesOf(fuseid)},
        {"debugInfo", BytesOf(debugInfo)},
        {"text", text},
        {"chars", std::string(chars.begin(), chars.end())},
        {"uchars", std::string(uchars.begin(), uchars.end())},
        {"setting", PointerText(setting, &marker)},
        {"gain", PointerText(gain, kGainSentinel) + " " + std::to_string(gainCount)},
        {"offset", std::to_string(offset) + " " + std::to_string(length)},
        {"snOffset", std::to_string(snOffset)},
        {"pdaf",
         std::to_string(pdafLength) + " " + std::to_string(width) + "x" + std::to_string(height)},
    };
}

// Returns the names separated by single spaces in the map's sorted order, not in the order
// Outputs() lists them: if `text` and `sn` changed, the answer is "sn text". A test can therefore
// compare it with one fixed string.
std::string ChangedOutputs(const HostProbe::Snapshot &before, const HostProbe::Snapshot &after)
{
    std::string changed;
    // Only names in `after` are visited, so one found in `before` alone is not reported. Two
    // results of Outputs() have the same names, and the case does not arise for them.
    for (const auto &[name, value] : after) {
        const auto was = before.find(name);
        // The end test must come first, since the iterator may not be dereferenced when the name
        // is missing. A name without an earlier value counts as changed.
        if (was == before.end() || was->second != value) {
            changed += (changed.empty() ? "" : " ") + name;
        }
    }
    return changed;
}

// One slot a row, as the host's header lists them.
// clang-format off
const SpecSlotCall kSpecSlotCalls[HalCamera::kSensorSpecSlotCount] = {
    {0, "SetOTP(const void*)", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.SetOTP(p.Image()); }},
    {1, "SetOTP(const void*, unsigned)", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.SetOTP(p.Image(), 0); }},
    {2, "GetOTP(void*)", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetOTP(p.Bytes()); }},
    {3, "GetOTP(void*, unsigned)", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetOTP(p.Bytes(), 0); }},
    {4, "GetVcmOtpInfo", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetVcmOtpInfo(p.Opaque<HalCamera::vxa_af_otp>(), 0); }},
    {5, "GetOtpInfo", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetOtpInfo(kOtpType, p.Bytes()); }},
    {6, "SetOtpInfo", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.SetOtpInfo(kOtpType, p.Bytes(), 16); }},
    {7, "GetOtpDebugInfo", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetOtpDebugInfo(p.debugInfo); }},
    {8, "GetPdafOtp", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetPdafOtp(p.Bytes(), p.Out(p.pdafLength), p.Out(p.width), p.Out(p.height)); }},
    {9, "GetPdafSpcOtp", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetPdafSpcOtp(p.Bytes()); }},
    {10, "GetOTPLength()", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetOTPLength(); }},
    {11, "GetAfCodeOtp4Corvane", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetAfCodeOtp4Corvane(p.Opaque<HalCamera::AfCodeOtp4Corvane>()); }},
    // Type 1 is neither the primary (0) nor the secondary (4) type.
    {12, "GetOTPLength(unsigned)", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetOTPLength(1); }},
    {13, "GetOTPTestResult()", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetOTPTestResult(); }},
    {14, "GetOTPTestResult(unsigned)", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetOTPTestResult(4); }},
    {15, "GetOtpFlag()", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetOtpFlag(); }},
    {16, "GetOtpFlag(unsigned)", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetOtpFlag(4); }},
    // The length of the returned string.
    {17, "GetSubSensorName", [](ISensorSpec &s, HostProbe &) -> int64_t { return static_cast<int64_t>(s.GetSubSensorName().size()); }},
    {18, "GetSensorIndex", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetSensorIndex(); }},
    {19, "SetSensorIndex", [](ISensorSpec &s, HostProbe &) -> int64_t { s.SetSensorIndex(3); return s.GetSensorIndex(); }},
    {20, "GetSubSensorPosition", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetSubSensorPosition(); }},
    {21, "SetOisIcNum", [](ISensorSpec &s, HostProbe &) -> int64_t { s.SetOisIcNum(); return kNoResult; }},
    {22, "GetOrientation", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetOrientation(); }},
    {23, "GetOisSupportFlag", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetOisSupportFlag(); }},
    {24, "GetDefaultGyroGain", [](ISensorSpec &s, HostProbe &p) -> int64_t { s.GetDefaultGyroGain(p.Out(p.gain), p.gainCount); return kNoResult; }},
    {25, "GetOisDriverIcType", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetOisDriverIcType(); }},
    {26, "SetOtpUseCaseType", [](ISensorSpec &s, HostProbe &) -> int64_t { s.SetOtpUseCaseType(2); return kNoResult; }},
    {27, "GetPdafSpcmOtp", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetPdafSpcmOtp(p.Bytes(), 16); }},
    {28, "GetPdafDccOtp", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetPdafDccOtp(p.Bytes(), 16); }},
    {29, "GetPdafSlopeOtp", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetPdafSlopeOtp(p.Bytes(), 16); }},
    {30, "GetDepthOTP", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetDepthOTP(p.Bytes(), 16); }},
    {31, "GetTorchBrightness", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetTorchBrightness(); }},
    {32, "GetSN(_CameraSn*)", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetSN(p.Out(p.sn)); }},
    {33, "GetSN(_CameraSn*, unsigned)", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetSN(p.Out(p.sn), 0); }},
    {34, "GetVaSN", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetVaSN(p.Out(p.sn)); }},
    {35, "IsFactoryVersion", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.IsFactoryVersion(); }},
    {36, "SetFactoryVersion", [](ISensorSpec &s, HostProbe &) -> int64_t { s.SetFactoryVersion(false); return s.IsFactoryVersion(); }},
    {37, "GetModuleType", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetModuleType(); }},
    {38, "SetVersion", [](ISensorSpec &s, HostProbe &) -> int64_t { s.SetVersion(2); return kNoResult; }},
    {39, "GetSharedGyroVendor", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetSharedGyroVendor(); }},
    {40, "SetSharedGyroMode", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.SetSharedGyroMode(3); }},
    {41, "GetSharedGyroPos", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetSharedGyroPos(); }},
    {42, "GetOisDownloadFwFlag", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetOisDownloadFwFlag(); }},
    {43, "SetFPGA", [](ISensorSpec &s, HostProbe &) -> int64_t { s.SetFPGA(true); return s.IsFPGA(); }},
    {44, "IsFPGA", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.IsFPGA(); }},
    {45, "CheckSensorValid", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.CheckSensorValid(p.Name()); }},
    {46, "IsIndependentDevice", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.IsIndependentDevice(); }},
    {47, "IsSupportFreqAdapt", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.IsSupportFreqAdapt(); }},
    // The argument is the caller's copy, moved in.
    {48, "SetSensorName", [](ISensorSpec &s, HostProbe &p) -> int64_t { s.SetSensorName(std::move(p.longName)); return kNoResult; }},
    {49, "GetSensorName", [](ISensorSpec &s, HostProbe &p) -> int64_t { s.GetSensorName(p.text); return kNoResult; }},
    {50, "GetSensorType", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetSensorType(); }},
    {51, "GetChipId", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetChipId(); }},
    {52, "IsPublishedCamera", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.IsPublishedCamera(); }},
    {53, "IsNeedMipiSwitch", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.IsNeedMipiSwitch(1, 2); }},
    {54, "IsNeedFpcCheck", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.IsNeedFpcCheck(); }},
    {55, "IsNeedChangeSensorName", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.IsNeedChangeSensorName(); }},
    {56, "GetOtpValue(vector<char>&)", [](ISensorSpec &s, HostProbe &p) -> int64_t { s.GetOtpValue(p.chars, p.awbKey); return kNoResult; }},
    {57, "GetOtpValue(vector<unsigned char>&)", [](ISensorSpec &s, HostProbe &p) -> int64_t { s.GetOtpValue(p.uchars, p.fuseidKey); return kNoResult; }},
    {58, "UpdateSensorName4PQ", [](ISensorSpec &s, HostProbe &p) -> int64_t { s.UpdateSensorName4PQ(p.text); return kNoResult; }},
    {59, "UpdateSensorNameByModulecode", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.UpdateSensorNameByModulecode(p.text); }},
    {60, "NeedCheckSn", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.NeedCheckSn(); }},
    {61, "CheckSn", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.CheckSn(p.sn); }},
    {62, "GetTofLatinErrStatus", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetTofLatinErrStatus(p.Bytes(), 16); }},
    // The bits of the float result.
    {63, "GetSensorTemperature", [](ISensorSpec &s, HostProbe &p) -> int64_t { return FloatBits(s.GetSensorTemperature(p.Bytes(), 16)); }},
    {64, "GetCurrent", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetCurrent(p.Bytes(), 16); }},
    {65, "NeedSkipMatchId", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.NeedSkipMatchId(); }},
    {66, "IsAgingMod", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.IsAgingMod(); }},
    {67, "OemOtpSupport", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.OemOtpSupport(); }},
    // The result read back as the unsigned word (0x8000000A, not a negative number).
    {68, "GetFuseIdInfo", [](ISensorSpec &s, HostProbe &p) -> int64_t { return static_cast<uint32_t>(s.GetFuseIdInfo(p.Out(p.offset), p.Out(p.length))); }},
    {69, "VendorCodeIndex", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.VendorCodeIndex(); }},
    {70, "GetSnOffset", [](ISensorSpec &s, HostProbe &p) -> int64_t { return static_cast<uint32_t>(s.GetSnOffset(p.Out(p.snOffset))); }},
    {71, "GetE2promStatus", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetE2promStatus(); }},
    {72, "GetGoldenOtpPath", [](ISensorSpec &s, HostProbe &p) -> int64_t { s.GetGoldenOtpPath(p.text); return kNoResult; }},
    {73, "GetDesignOtpSize", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetDesignOtpSize(); }},
    {74, "GetOtpMiscInfo", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetOtpMiscInfo(kMiscType, p.Opaque<HalCamera::misc_otp_t>()); }},
    {75, "GetTofDriverIcType", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetTofDriverIcType(); }},
    {76, "GetVcmUpdateFwFlag", [](ISensorSpec &s, HostProbe &) -> int64_t { return s.GetVcmUpdateFwFlag(); }},
    {77, "GetVcmFwParams", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetVcmFwParams(p.OpaqueRef<HalCamera::VcmCfgParams>()); }},
    {78, "GetVcmFwPath", [](ISensorSpec &s, HostProbe &p) -> int64_t { s.GetVcmFwPath(p.text); return kNoResult; }},
    {79, "SaveOtpRawInfo", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.SaveOtpRawInfo(p.Image(), 16); }},
    {80, "SaveOtpFuseid", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.SaveOtpFuseid(p.Image(), 100); }},
    {81, "GetFuseidData", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetFuseidData(p.Image(), p.fuseid); }},
    {82, "~ISensorSpec (complete object)", nullptr},
    {83, "~ISensorSpec (deleting)", nullptr},
    {84, "GetTime", [](ISensorSpec &s, HostProbe &p) -> int64_t { return s.GetTime(p.nullPointers ? nullptr : p.time, sizeof(p.time)); }},
};

// The setting rows pass the address of the probe's `setting` pointer, or null in null mode, and
// answer kNoResult; what the slot did is seen in the "setting" entry of Outputs(). Each row's
// number equals its index. The array size comes from the host's slot count: a surplus row does not
// compile, but a lacking one leaves a zeroed row whose null name the lookup below cannot compare.
const ParamSlotCall kParamSlotCalls[HalCamera::kImagingParamSlotCount] = {
    {0, "HasPQSetting", [](IImagingParam &s, HostProbe &) -> int64_t { return s.HasPQSetting(); }},
    {1, "GetLcdSetting", [](IImagingParam &s, HostProbe &p) -> int64_t { s.GetLcdSetting(p.Out(p.setting)); return kNoResult; }},
    {2, "GetFlashSetting", [](IImagingParam &s, HostProbe &p) -> int64_t { s.GetFlashSetting(p.Out(p.setting)); return kNoResult; }},
    {3, "GetFlashSoftLightSetting", [](IImagingParam &s, HostProbe &p) -> int64_t { s.GetFlashSoftLightSetting(p.Out(p.setting)); return kNoResult; }},
    {4, "GetFlashIRLedSetting", [](IImagingParam &s, HostProbe &p) -> int64_t { s.GetFlashIRLedSetting(p.Out(p.setting)); return kNoResult; }},
    {5, "~IImagingParam (complete object)", nullptr},
    {6, "~IImagingParam (deleting)", nullptr},
};
// clang-format on

const SpecSlotCall *FindSpecSlotCall(const std::string &name)
{
    // The row is bound by reference because its address is returned; a copy would be gone after
    // the loop. The result points into the static table, so it stays valid and is not the caller's
    // to free.
    for (const SpecSlotCall &row : kSpecSlotCalls) {
        // Compares the full text, so an overloaded operation must be named with its parameters:
        // "SetOTP(const void*)" finds slot 0, while "SetOTP" finds nothing. The first match wins,
        // so names have to be unique within the table.
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

// Works like the lookup above on the smaller table. A destructor's name is found too, so a result
// that is not null may still have a null `call`.
const ParamSlotCall *FindParamSlotCall(const std::string &name)
{
    for (const ParamSlotCall &row : kParamSlotCalls) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace cam_test
