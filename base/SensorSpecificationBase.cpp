/*
 * Answers sensor queries for a module that overrides nothing. Most operations return a constant
 * and leave output arguments unwritten, so a caller initialises its buffers and does not take them
 * as filled. The others work on a little state: index, name, factory mark and FPGA mark are stored
 * by setters and handed back by getters, which give the class defaults until a setter runs. That
 * state is protected, so derived classes can also use it directly.
 */
#include "base/SensorSpecificationBase.h"

#include <type_traits>
#include <utility>

namespace HalCamera {
namespace {

// 8-bit module code -> module-name code. Codes 0, 10..12 and 15..255 have no module name.
// Keys 1..3 and 5..9 carry the maker type code of the alias "_M0<key>"; key 4 does not (17, not 9).
const std::pair<const uint8_t, _camModuleName> kModuleNames[] = {
    {1, 3}, {2, 6}, {3, 12}, {4, 17}, {5, 10}, {6, 2}, {7, 5}, {8, 11}, {9, 8}, {13, 18}, {14, 18},
};

// The one use case that marks the object.
constexpr unsigned char kOtpUseCaseMarking = 2;

}  // namespace

// Copies the pairs into a map owned by this object. Keys must stay distinct, because the map keeps
// one pair per key; values may repeat, as keys 13 and 14 both give 18.
SensorSpecificationBase::SensorSpecificationBase()
    : moduleNameMap(std::begin(kModuleNames), std::end(kModuleNames))
{
}

SensorSpecificationBase::~SensorSpecificationBase() = default;

// Absent features: fixed answers, arguments never touched.
int32_t SensorSpecificationBase::SetOTP(const void *) { return 0; }
int32_t SensorSpecificationBase::SetOTP(const void *, unsigned int) { return 0; }
int32_t SensorSpecificationBase::GetOTP(void *) { return 0; }
int32_t SensorSpecificationBase::GetOTP(void *, unsigned int) { return 0; }
int32_t SensorSpecificationBase::GetVcmOtpInfo(vxa_af_otp *, int) { return -1; }
int32_t SensorSpecificationBase::GetOtpInfo(sensor_otp_e, void *) { return -1; }
int32_t SensorSpecificationBase::SetOtpInfo(sensor_otp_e, void *, unsigned int) { return -1; }
int32_t SensorSpecificationBase::GetPdafOtp(void *, int *, unsigned short *, unsigned short *)
{
    // The length, width and height are not written even though the result is 0, unlike the -1 of
    // GetVcmOtpInfo.
    return 0;
}
int32_t SensorSpecificationBase::GetPdafSpcOtp(void *) { return 0; }
int32_t SensorSpecificationBase::GetAfCodeOtp4Corvane(AfCodeOtp4Corvane *) { return -1; }
// 0 is the passing verdict, so a module that judges no image passes by default.
int32_t SensorSpecificationBase::GetOTPTestResult() { return 0; }
int32_t SensorSpecificationBase::GetOTPTestResult(unsigned int) { return 0; }
int32_t SensorSpecificationBase::GetOtpFlag() { return 1; }
int32_t SensorSpecificationBase::GetOtpFlag(unsigned int) { return 1; }
std::string SensorSpecificationBase::GetSubSensorName() { return std::string(); }
int32_t SensorSpecificationBase::GetSensorIndex() { return baseSensorIndex; }
void SensorSpecificationBase::SetSensorIndex(int nIndex) { baseSensorIndex = nIndex; }
// This is 65535, not the 0xFFFFFFFF that -1 would become in a uint32_t, so compare against 0xFFFF.
// GetChipId uses the same value.
uint32_t SensorSpecificationBase::GetSubSensorPosition() { return 0xFFFF; }
void SensorSpecificationBase::SetOisIcNum() {}
int32_t SensorSpecificationBase::GetOrientation() { return 0; }
int32_t SensorSpecificationBase::GetOisSupportFlag() { return 0; }
void SensorSpecificationBase::GetDefaultGyroGain(const float **, unsigned int &) {}
int32_t SensorSpecificationBase::GetOisDriverIcType() { return 0; }

void SensorSpecificationBase::SetOtpUseCaseType(unsigned char type)
{
    // Other types are ignored and do not clear the flag: the calls 2, then 0 leave it at 1, and so
    // do 0, then 2.
    if (type == kOtpUseCaseMarking) {
        otpUseCaseFlag = 1;
    }
}

int32_t SensorSpecificationBase::GetPdafSpcmOtp(unsigned char *, int) { return -1; }
int32_t SensorSpecificationBase::GetPdafDccOtp(unsigned char *, int) { return -1; }
int32_t SensorSpecificationBase::GetPdafSlopeOtp(unsigned char *, int) { return -1; }
int32_t SensorSpecificationBase::GetDepthOTP(unsigned char *, int) { return -1; }
int32_t SensorSpecificationBase::GetTorchBrightness() { return torchBrightness; }
int32_t SensorSpecificationBase::GetSN(_CameraSn *) { return -1; }
int32_t SensorSpecificationBase::GetSN(_CameraSn *, unsigned int) { return -1; }
int32_t SensorSpecificationBase::GetVaSN(_CameraSn *) { return -1; }
// True until SetFactoryVersion(false) is called, so an object nobody has configured counts as a
// factory one.
bool SensorSpecificationBase::IsFactoryVersion() { return factoryVersion; }
void SensorSpecificationBase::SetFactoryVersion(bool isFactory) { factoryVersion = isFactory; }
int32_t SensorSpecificationBase::GetModuleType() { return 0; }
void SensorSpecificationBase::SetVersion(int newVersion) { version = newVersion; }
int32_t SensorSpecificationBase::GetSharedGyroVendor() { return 15; }
int32_t SensorSpecificationBase::SetSharedGyroMode(unsigned char) { return 0; }
int32_t SensorSpecificationBase::GetSharedGyroPos() { return 1; }
int32_t SensorSpecificationBase::GetOisDownloadFwFlag() { return 0; }
void SensorSpecificationBase::SetFPGA(bool isFpga) { fpgaMode = isFpga; }
bool SensorSpecificationBase::IsFPGA() { return fpgaMode; }
// The name is not read, so even a null pointer gets 1.
int32_t SensorSpecificationBase::CheckSensorValid(const char *) { return 1; }
int32_t SensorSpecificationBase::IsIndependentDevice() { return 0; }
int32_t SensorSpecificationBase::IsSupportFreqAdapt() { return 0; }
// The by-value argument is already the caller's copy: moving it in allocates nothing.
static_assert(std::is_nothrow_move_assignable_v<std::string>);
// An exception leaving a noexcept function ends the process through std::terminate, so the
// assertion above has to hold. Any allocation for the argument happens while the caller builds it,
// before this body runs.
void SensorSpecificationBase::SetSensorName(std::string name) noexcept
{
    sensorName = std::move(name);
}

void SensorSpecificationBase::GetSensorName(std::string &name) noexcept
{
    try {
        // Copy assignment may allocate when the caller's string has too little capacity. The
        // exception must be caught here, since the function is noexcept, and the caller gets no
        // sign that the name is an old one.
        name = sensorName;
    } catch (...) {
        // No room for the copy: the caller's string keeps what it held (assignment is all or
        // nothing).
    }
}
uint32_t SensorSpecificationBase::GetChipId() { return 0xFFFF; }
int32_t SensorSpecificationBase::IsPublishedCamera() { return 1; }
int32_t SensorSpecificationBase::IsNeedMipiSwitch(int, int) { return 0; }
int32_t SensorSpecificationBase::IsNeedFpcCheck() { return 0; }
// Agrees with the two updaters below, which leave the name as passed. A module that overrides one
// of the three should check that the others still fit.
int32_t SensorSpecificationBase::IsNeedChangeSensorName() { return 0; }
void SensorSpecificationBase::UpdateSensorName4PQ(std::string &) {}
int32_t SensorSpecificationBase::UpdateSensorNameByModulecode(std::string &) { return 0; }
int32_t SensorSpecificationBase::NeedCheckSn() { return 0; }
int32_t SensorSpecificationBase::CheckSn(_CameraSn &) { return 1; }
int32_t SensorSpecificationBase::GetTofLatinErrStatus(const unsigned char *, unsigned int)
{
    return 0;
}
float SensorSpecificationBase::GetSensorTemperature(const unsigned char *, unsigned int)
{
    return 0.0F;
}
int32_t SensorSpecificationBase::GetCurrent(const unsigned char *, unsigned int) { return 0; }
int32_t SensorSpecificationBase::NeedSkipMatchId() { return 0; }
int32_t SensorSpecificationBase::IsAgingMod() { return 0; }
int32_t SensorSpecificationBase::OemOtpSupport() { return 0; }
int32_t SensorSpecificationBase::GetFuseIdInfo(unsigned int *, unsigned int *)
{
    // As an int32_t this is -2147483638, so it is negative but distinct from the -1 other
    // operations return. Neither offset nor length is written.
    return kLayoutHookUnsupported;
}
int32_t SensorSpecificationBase::VendorCodeIndex() { return 0; }
int32_t SensorSpecificationBase::GetSnOffset(unsigned char *) { return kLayoutHookUnsupported; }
int32_t SensorSpecificationBase::GetE2promStatus() { return 0; }
// The string is not cleared: a caller that reuses one still finds its earlier path there.
// GetVcmFwPath behaves the same way.
void SensorSpecificationBase::GetGoldenOtpPath(std::string &) {}
int32_t SensorSpecificationBase::GetDesignOtpSize() { return 0; }
int32_t SensorSpecificationBase::GetOtpMiscInfo(sensor_otp_misc_e, misc_otp_t *) { return -1; }
int32_t SensorSpecificationBase::GetTofDriverIcType() { return 0; }
int32_t SensorSpecificationBase::GetVcmUpdateFwFlag() { return 0; }
int32_t SensorSpecificationBase::GetVcmFwParams(VcmCfgParams &) { return -1; }
void SensorSpecificationBase::GetVcmFwPath(std::string &) {}
// Nothing is stored, here or in SaveOtpFuseid; the 0 does not mean that the bytes were kept.
int32_t SensorSpecificationBase::SaveOtpRawInfo(unsigned char *, int) { return 0; }
int32_t SensorSpecificationBase::SaveOtpFuseid(unsigned char *, int) { return 0; }
int32_t SensorSpecificationBase::GetFuseidData(const void *, camerafuseid_t &) { return 0; }

}  // namespace HalCamera
