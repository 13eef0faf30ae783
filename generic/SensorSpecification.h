// The generic OTP layer every module of this kind shares. It reads the image only through the
// object's own GetOTP and learns the module's layout only through the hooks GetSnOffset and
// GetFuseIdInfo, so a module class changes its behaviour by overriding those.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/SensorSpecificationBase.h"
#include "generic/otp_layout.h"

namespace HalCamera {

// Result of the capture operations for every failure.
inline constexpr int32_t kCaptureFailure = static_cast<int32_t>(0x80000000U);

class SensorSpecification : public SensorSpecificationBase {
public:
    SensorSpecification() = default;
    ~SensorSpecification() override;

    // 0 once `info` is filled; -1 when no scratch copy of the image could be had or the header
    // copy failed.
    int32_t GetOtpDebugInfo(_OtpDebugInfo &info) override;
    uint32_t GetOTPLength() override;
    // 0 selects the primary length, 4 the secondary one; any other type has no length (0).
    uint32_t GetOTPLength(unsigned int otpType) override;
    // Maker type code from a suffix in the sensor name, or -1 when it names no known maker (or
    // the table could not be built).
    signed char GetSensorType() noexcept override;
    // "awb": the six white-balance bytes as stored; any other key leaves `value` empty.
    void GetOtpValue(std::vector<char> &value, const std::string &key) noexcept override;
    // "fuseid": the 30 serial-number bytes; any other key leaves `value` empty.
    void GetOtpValue(std::vector<unsigned char> &value, const std::string &key) noexcept override;
    int32_t SaveOtpRawInfo(unsigned char *data, int len) override;
    int32_t SaveOtpFuseid(unsigned char *data, int len) override;
    int32_t GetFuseidData(const void *otp, camerafuseid_t &record) override;
    // Local time as "YYYY-MM-DD hh:mm:ss" into `buf` of `len` bytes; 0, or -1 when it fails.
    int32_t GetTime(char *buf, int len) override;

protected:
    uint8_t otpData[kOtpImageSize] = {};  // the module's OTP image, as the host stored it
};

}  // namespace HalCamera
