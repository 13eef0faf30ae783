// The K402MBQNV camera module: keeps its OTP image, judges it, and hands out its serial number.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "generic/SensorSpecification.h"
#include "generic/factory_record.h"
#include "generic/otp_check.h"

namespace HalCamera {

class K402MBQNV_Spec : public SensorSpecification {
public:
    K402MBQNV_Spec();
    ~K402MBQNV_Spec() override;

    // Copies the whole 57432-byte image from `otp`; -1 for a null source or a failed copy.
    int32_t SetOTP(const void *otp) override;
    // Copies the whole image into `otp`, which must have room for 57432 bytes; -1 for null or a
    // failed copy.
    int32_t GetOTP(void *otp) override;
    int32_t GetVcmOtpInfo(vxa_af_otp *vcmOtp, int vcmIndex) override;
    int32_t GetOTPTestResult() override;
    int32_t GetOtpFlag() override;
    int32_t GetSensorIndex() override;
    void SetSensorIndex(int nIndex) override;
    int32_t GetOisSupportFlag() override;
    int32_t GetSN(_CameraSn *sn) override;
    int32_t GetOisDownloadFwFlag() override;
    int32_t IsIndependentDevice() override;
    int32_t IsSupportFreqAdapt() override;

protected:
    // The module's factory record formats, set by the constructor and never changed. Nothing in
    // this library reads them; the object carries them for the producers of factory records
    // outside it, so they must stay although nothing here uses them.
    std::array<std::string_view, kFactoryRecordFormatCount> testRecordFormats;
    int32_t moduleSensorIndex = -1;
    uint8_t otpFlag = 0;  // 1 once an image has been stored; never cleared
    int32_t otpTestResult = OTP_TEST_UNCHECKED;
    uint8_t otpRetryFlag = 1;  // one re-evaluation after the first checksum failure
    uint8_t oisDownloadFwFlag = 0;
    uint8_t oisSupportFlag = 0;
};

}  // namespace HalCamera
