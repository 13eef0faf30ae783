#include "module/k402mbqnv_spec.h"

#include <memory>

#include "generic/byte_sum.h"
#include "interfaces/module_entry.h"
#include "log/hal_log.h"
#include "securec.h"

HAL_LOG_FILE("CK402MBQNV_Spec");

namespace HalCamera {

K402MBQNV_Spec::K402MBQNV_Spec()
    : testRecordFormats{kFactoryRecordFormatTexts[0], kFactoryRecordFormatTexts[1],
                        kFactoryRecordFormatTexts[2], kFactoryRecordFormatTexts[3],
                        kFactoryRecordFormatTexts[4], kFactoryRecordFormatTexts[5],
                        kFactoryRecordFormatTexts[6]}
{
    primaryOtpLength = kOtpImageSize;
    if (memset_s(otpData, sizeof(otpData), 0, sizeof(otpData)) != EOK) {
        HAL_LOGE("T:%{public}u K402MBQNV_Spec<59>: %{public}s memset_s failed\n", "K402MBQNV_Spec");
    }
    HAL_LOGD("T:%{public}u K402MBQNV_Spec<61>: %{public}s", "K402MBQNV_Spec");
}

K402MBQNV_Spec::~K402MBQNV_Spec()
{
    HAL_LOGD("T:%{public}u ~K402MBQNV_Spec<66>: %{public}s", "~K402MBQNV_Spec");
}

int32_t K402MBQNV_Spec::SetOTP(const void *otp)
{
    if (otp == nullptr) {
        HAL_LOGE("T:%{public}u SetOTP<88>: %{public}s input otpData is nullptr pointer\n",
                 "SetOTP");
        return -1;
    }
    // With the sizes fixed, only a source overlapping the image itself makes the copy fail, and
    // the failed copy clears the image: no image is stored then, whatever was stored before.
    if (memcpy_s(otpData, sizeof(otpData), otp, kOtpImageSize) != EOK) {
        HAL_LOGE("T:%{public}u SetOTP<92>: %{public}s memcpy_s failed\n", "SetOTP");
        otpFlag = 0;
        return -1;
    }
    otpFlag = 1;
    return 0;
}

int32_t K402MBQNV_Spec::GetOTP(void *otp)
{
    if (otp == nullptr) {
        HAL_LOGE("T:%{public}u GetOTP<101>: %{public}s input otpData is nullptr pointer\n",
                 "GetOTP");
        return -1;
    }
    // Fails only for a destination overlapping the image itself.
    if (memcpy_s(otp, kOtpImageSize, otpData, sizeof(otpData)) != EOK) {
        HAL_LOGE("T:%{public}u GetOTP<105>: %{public}s memcpy_s failed\n", "GetOTP");
        return -1;
    }
    return 0;
}

int32_t K402MBQNV_Spec::GetVcmOtpInfo(vxa_af_otp *, int) { return 0; }

int32_t K402MBQNV_Spec::GetOTPTestResult()
{
    if (otpTestResult != OTP_TEST_UNCHECKED) {
        return otpTestResult;
    }
    // An image that was never stored gets no verdict: the all-zero image would pass and the
    // pass would be cached for the real image stored later.
    if (otpFlag == 0) {
        HAL_LOGE("T:%{public}u GetOTPTestResult<142>: %{public}s otpData is no init\n",
                 "GetOTPTestResult");
        return OTP_TEST_UNCHECKED;
    }
    const uint8_t moduleId = otpData[kOtpModuleIdOffset];
    if (moduleId != kOtpChecksummedModuleId) {
        HAL_LOGI(
            "T:%{public}u GetOTPTestResult<148>: %{public}s OTP module_id=0x%{public}x,"
            "vendor_id=0x%{public}x\n",
            "GetOTPTestResult", static_cast<unsigned int>(moduleId),
            static_cast<unsigned int>(otpData[kOtpVendorIdOffset]));
        otpTestResult = OTP_TEST_PASS;
        return otpTestResult;
    }
    static_assert(kOtpChecksumRangeLength <= kByteSumMaxCount, "the sum must fit 32 bits");
    const uint32_t computed = SumBytes(otpData, kOtpChecksumRangeLength) % kOtpChecksumModulus;
    const uint32_t stored =
        static_cast<uint32_t>(otpData[kOtpChecksumOffset]) << 8 | otpData[kOtpChecksumOffset + 1];
    if (computed == stored) {
        otpTestResult = OTP_TEST_PASS;
        HAL_LOGI("T:%{public}u GetOTPTestResult<184>: %{public}s OTP checksum SUCC\n",
                 "GetOTPTestResult");
        return otpTestResult;
    }
    otpTestResult = OTP_TEST_CHECKSUM_FAIL;
    if (otpRetryFlag == 1) {
        // The first failure in the object's life: let the host re-read the module and try again.
        otpRetryFlag = 0;
        moduleSensorIndex = -1;
        otpTestResult = OTP_TEST_UNCHECKED;
    }
    HAL_LOGE("T:%{public}u GetOTPTestResult<179>: %{public}s OTP checksum is fail\n",
             "GetOTPTestResult");
    return otpTestResult;
}

int32_t K402MBQNV_Spec::GetOtpFlag() { return otpFlag; }

int32_t K402MBQNV_Spec::GetSensorIndex() { return moduleSensorIndex; }

void K402MBQNV_Spec::SetSensorIndex(int nIndex)
{
    // Stored before the record (which carries the argument, not the member): with the record
    // gated off the call is then a store, a load and a compare, and with it on a tail call.
    moduleSensorIndex = nIndex;
    HAL_LOGI("T:%{public}u SetSensorIndex<81>: %{public}s nIndex = %{public}d\n", "SetSensorIndex",
             nIndex);
}

int32_t K402MBQNV_Spec::GetOisSupportFlag() { return oisSupportFlag; }

int32_t K402MBQNV_Spec::GetSN(_CameraSn *sn)
{
    if (otpFlag == 0) {
        HAL_LOGE("T:%{public}u GetSN<114>: %{public}s otpData is no init\n", "GetSN");
        return -1;
    }
    if (sn == nullptr) {
        return -1;
    }
    // The fill cannot fail for a non-null record of its own size; the copy fails only for a
    // record overlapping the image's serial number. Either way the record is not the answer.
    if (memset_s(sn, sizeof(*sn), 0, sizeof(*sn)) != EOK) {
        HAL_LOGE("T:%{public}u GetSN<123>: %{public}s memset_s failed\n", "GetSN");
        return -1;
    }
    if (memcpy_s(sn->sn, kOtpSerialNumberLength, otpData + kOtpSerialNumberOffset,
                 kOtpSerialNumberLength) != EOK) {
        HAL_LOGE("T:%{public}u GetSN<127>: %{public}s memcpy_s failed\n", "GetSN");
        return -1;
    }
    sn->snLen = kOtpSerialNumberLength;
    return 0;
}

int32_t K402MBQNV_Spec::GetOisDownloadFwFlag() { return oisDownloadFwFlag; }

int32_t K402MBQNV_Spec::IsIndependentDevice() { return 1; }

int32_t K402MBQNV_Spec::IsSupportFreqAdapt() { return 1; }

// Created at load, after this file's factory record texts; the library keeps this owner until
// unload, the host gets further owners through GetSpec.
std::shared_ptr<ISensorSpec> g_sensorSpec = std::make_shared<K402MBQNV_Spec>();

}  // namespace HalCamera

extern "C" CAM_EXPORT void GetSpec(std::shared_ptr<HalCamera::ISensorSpec> &spec) noexcept
{
    spec = HalCamera::g_sensorSpec;
}
