// Default answers for every ISensorSpec operation, and the state every module of this kind
// carries. A module class overrides only what its module supports.
//
// Nothing may throw into the host. The only operations that allocate are the sensor-name copies
// here and, in the generic layer, GetSensorType's table and GetOtpValue's item: those are
// noexcept and answer with their failure value when an allocation fails. Every other operation
// allocates nothing (scratch copies of the image use the non-throwing forms).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "interfaces/ISensorSpec.h"

namespace HalCamera {

// Result of the two layout hooks when a module does not describe its layout.
inline constexpr int32_t kLayoutHookUnsupported = static_cast<int32_t>(0x8000000AU);

class SensorSpecificationBase : public ISensorSpec {
public:
    SensorSpecificationBase();
    ~SensorSpecificationBase() override;

    int32_t SetOTP(const void *otp) override;
    int32_t SetOTP(const void *otp, unsigned int otpType) override;
    int32_t GetOTP(void *otp) override;
    int32_t GetOTP(void *otp, unsigned int otpType) override;
    int32_t GetVcmOtpInfo(vxa_af_otp *vcmOtp, int vcmIndex) override;
    int32_t GetOtpInfo(sensor_otp_e type, void *info) override;
    int32_t SetOtpInfo(sensor_otp_e type, void *info, unsigned int len) override;
    int32_t GetPdafOtp(void *pdaf, int *len, unsigned short *width,
                       unsigned short *height) override;
    int32_t GetPdafSpcOtp(void *spc) override;
    int32_t GetAfCodeOtp4Corvane(AfCodeOtp4Corvane *afCode) override;
    int32_t GetOTPTestResult() override;
    int32_t GetOTPTestResult(unsigned int otpType) override;
    int32_t GetOtpFlag() override;
    int32_t GetOtpFlag(unsigned int otpType) override;
    std::string GetSubSensorName() override;
    int32_t GetSensorIndex() override;
    void SetSensorIndex(int nIndex) override;
    uint32_t GetSubSensorPosition() override;
    void SetOisIcNum() override;
    int32_t GetOrientation() override;
    int32_t GetOisSupportFlag() override;
    void GetDefaultGyroGain(const float **gain, unsigned int &count) override;
    int32_t GetOisDriverIcType() override;
    void SetOtpUseCaseType(unsigned char type) override;
    int32_t GetPdafSpcmOtp(unsigned char *buf, int len) override;
    int32_t GetPdafDccOtp(unsigned char *buf, int len) override;
    int32_t GetPdafSlopeOtp(unsigned char *buf, int len) override;
    int32_t GetDepthOTP(unsigned char *buf, int len) override;
    int32_t GetTorchBrightness() override;
    int32_t GetSN(_CameraSn *sn) override;
    int32_t GetSN(_CameraSn *sn, unsigned int otpType) override;
    int32_t GetVaSN(_CameraSn *sn) override;
    bool IsFactoryVersion() override;
    void SetFactoryVersion(bool isFactory) override;
    int32_t GetModuleType() override;
    void SetVersion(int newVersion) override;
    int32_t GetSharedGyroVendor() override;
    int32_t SetSharedGyroMode(unsigned char mode) override;
    int32_t GetSharedGyroPos() override;
    int32_t GetOisDownloadFwFlag() override;
    void SetFPGA(bool isFpga) override;
    bool IsFPGA() override;
    int32_t CheckSensorValid(const char *name) override;
    int32_t IsIndependentDevice() override;
    int32_t IsSupportFreqAdapt() override;
    void SetSensorName(std::string name) noexcept override;
    void GetSensorName(std::string &name) noexcept override;
    uint32_t GetChipId() override;
    int32_t IsPublishedCamera() override;
    int32_t IsNeedMipiSwitch(int sensorIndex, int mipiIndex) override;
    int32_t IsNeedFpcCheck() override;
    int32_t IsNeedChangeSensorName() override;
    void UpdateSensorName4PQ(std::string &name) override;
    int32_t UpdateSensorNameByModulecode(std::string &name) override;
    int32_t NeedCheckSn() override;
    int32_t CheckSn(_CameraSn &sn) override;
    int32_t GetTofLatinErrStatus(const unsigned char *data, unsigned int len) override;
    float GetSensorTemperature(const unsigned char *data, unsigned int len) override;
    int32_t GetCurrent(const unsigned char *data, unsigned int len) override;
    int32_t NeedSkipMatchId() override;
    int32_t IsAgingMod() override;
    int32_t OemOtpSupport() override;
    int32_t GetFuseIdInfo(unsigned int *offset, unsigned int *length) override;
    int32_t VendorCodeIndex() override;
    int32_t GetSnOffset(unsigned char *offset) override;
    int32_t GetE2promStatus() override;
    void GetGoldenOtpPath(std::string &path) override;
    int32_t GetDesignOtpSize() override;
    int32_t GetOtpMiscInfo(sensor_otp_misc_e type, misc_otp_t *info) override;
    int32_t GetTofDriverIcType() override;
    int32_t GetVcmUpdateFwFlag() override;
    int32_t GetVcmFwParams(VcmCfgParams &params) override;
    void GetVcmFwPath(std::string &path) override;
    int32_t SaveOtpRawInfo(unsigned char *data, int len) override;
    int32_t SaveOtpFuseid(unsigned char *data, int len) override;
    int32_t GetFuseidData(const void *otp, camerafuseid_t &record) override;

protected:
    // Declaration order is construction order: the map comes first.
    std::unordered_map<uint8_t, _camModuleName> moduleNameMap;  // read by no operation
    uint32_t primaryOtpLength = 0;    // bytes of OTP type 0; the module sets its image size
    uint32_t secondaryOtpLength = 0;  // bytes of OTP type 4
    int32_t torchBrightness = 0;
    bool factoryVersion = true;
    int32_t version = 0;  // written by SetVersion, read by nothing
    bool fpgaMode = false;
    std::string sensorName = "default";  // searched for a maker suffix by GetSensorType
    uint8_t otpUseCaseFlag = 0;          // one way: set by SetOtpUseCaseType(2), never cleared
    int32_t baseSensorIndex = -1;
};

}  // namespace HalCamera
