// Every record the plug-in emits, as the host receives it: the one table of levels, tags,
// domains and formats that the tests compare against. A format is copied letter for letter
// from its HAL_LOG statement; the number in angle brackets is part of the fixed text.
#pragma once

#include <cstdint>

namespace cam_test {

// HiLog level numbers.
inline constexpr int kLevelDebug = 3;
inline constexpr int kLevelInfo = 4;
inline constexpr int kLevelWarn = 5;
inline constexpr int kLevelError = 6;

// One tag per emitting source file.
inline constexpr char kModuleTag[] = "CK402MBQNV_Spec";  // module/k402mbqnv_spec.cpp
inline constexpr char kGenericTag[] = "SensorSpec";      // generic/SensorSpecification.cpp

// A file's records alternate between the two domains: its 1st, 3rd, ... record takes the first.
inline constexpr uint32_t kDomainFirst = 0xD002BA0;
inline constexpr uint32_t kDomainSecond = 0xD002BA5;

// One log statement of the plug-in.
struct RecordSite {
    int level;
    const char *tag;
    const char *format;
    // What the "%{public}s" right after "Function<n>: " receives (the emitting function's name),
    // or null for a format without one.
    const char *function;
};

namespace sites {

// One site a row, in source order.
// clang-format off
// module/k402mbqnv_spec.cpp: a newline at the end, except the constructor and destructor traces.
inline constexpr RecordSite kSpecFillFailed{kLevelError, kModuleTag, "T:%{public}u K402MBQNV_Spec<59>: %{public}s memset_s failed\n", "K402MBQNV_Spec"};
inline constexpr RecordSite kSpecConstructed{kLevelDebug, kModuleTag, "T:%{public}u K402MBQNV_Spec<61>: %{public}s", "K402MBQNV_Spec"};
inline constexpr RecordSite kSpecDestroyed{kLevelDebug, kModuleTag, "T:%{public}u ~K402MBQNV_Spec<66>: %{public}s", "~K402MBQNV_Spec"};
inline constexpr RecordSite kSetOtpNull{kLevelError, kModuleTag, "T:%{public}u SetOTP<88>: %{public}s input otpData is nullptr pointer\n", "SetOTP"};
inline constexpr RecordSite kSetOtpCopyFailed{kLevelError, kModuleTag, "T:%{public}u SetOTP<92>: %{public}s memcpy_s failed\n", "SetOTP"};
inline constexpr RecordSite kGetOtpNull{kLevelError, kModuleTag, "T:%{public}u GetOTP<101>: %{public}s input otpData is nullptr pointer\n", "GetOTP"};
inline constexpr RecordSite kGetOtpCopyFailed{kLevelError, kModuleTag, "T:%{public}u GetOTP<105>: %{public}s memcpy_s failed\n", "GetOTP"};
inline constexpr RecordSite kTestResultNoImage{kLevelError, kModuleTag, "T:%{public}u GetOTPTestResult<142>: %{public}s otpData is no init\n", "GetOTPTestResult"};
// Arguments: module id, vendor id.
inline constexpr RecordSite kTestResultModuleId{kLevelInfo, kModuleTag, "T:%{public}u GetOTPTestResult<148>: %{public}s OTP module_id=0x%{public}x,vendor_id=0x%{public}x\n", "GetOTPTestResult"};
inline constexpr RecordSite kTestResultChecksumPass{kLevelInfo, kModuleTag, "T:%{public}u GetOTPTestResult<184>: %{public}s OTP checksum SUCC\n", "GetOTPTestResult"};
inline constexpr RecordSite kTestResultChecksumFail{kLevelError, kModuleTag, "T:%{public}u GetOTPTestResult<179>: %{public}s OTP checksum is fail\n", "GetOTPTestResult"};
// Argument: the index.
inline constexpr RecordSite kSensorIndexSet{kLevelInfo, kModuleTag, "T:%{public}u SetSensorIndex<81>: %{public}s nIndex = %{public}d\n", "SetSensorIndex"};
inline constexpr RecordSite kGetSnNoImage{kLevelError, kModuleTag, "T:%{public}u GetSN<114>: %{public}s otpData is no init\n", "GetSN"};
inline constexpr RecordSite kGetSnFillFailed{kLevelError, kModuleTag, "T:%{public}u GetSN<123>: %{public}s memset_s failed\n", "GetSN"};
inline constexpr RecordSite kGetSnCopyFailed{kLevelError, kModuleTag, "T:%{public}u GetSN<127>: %{public}s memcpy_s failed\n", "GetSN"};
// generic/SensorSpecification.cpp: no newline at the end.
// Argument: the copy's result.
inline constexpr RecordSite kDebugInfoCopyFailed{kLevelError, kGenericTag, "T:%{public}u GetOtpDebugInfo<29>: memcpy_s return error(%{public}d)", nullptr};
inline constexpr RecordSite kOtpLengthUnknownType{kLevelError, kGenericTag, "T:%{public}u GetOTPLength<71>: get otp length fail!", nullptr};
// Arguments: the sensor name, the maker type code.
inline constexpr RecordSite kSensorTypeFound{kLevelInfo, kGenericTag, "T:%{public}u GetSensorType<94>: sensorName:%{public}s, moduleType:%{public}d", nullptr};
// Argument: the sensor name.
inline constexpr RecordSite kSensorTypeNotFound{kLevelWarn, kGenericTag, "T:%{public}u GetSensorType<98>: sensorName:%{public}s not detected, check if need support arCore", nullptr};
inline constexpr RecordSite kRawInfoNull{kLevelError, kGenericTag, "T:%{public}u SaveOtpRawInfo<600>: %{public}s invaild args", "SaveOtpRawInfo"};
inline constexpr RecordSite kRawInfoCopyFailed{kLevelError, kGenericTag, "T:%{public}u SaveOtpRawInfo<604>: %{public}s, memcpy_s info failed", "SaveOtpRawInfo"};
inline constexpr RecordSite kFuseidNull{kLevelError, kGenericTag, "T:%{public}u SaveOtpFuseid<614>: %{public}s invaild args", "SaveOtpFuseid"};
inline constexpr RecordSite kFuseidNoOffset{kLevelError, kGenericTag, "T:%{public}u SaveOtpFuseid<620>: %{public}s, GetSnOffset failed", "SaveOtpFuseid"};
inline constexpr RecordSite kFuseidTooShort{kLevelError, kGenericTag, "T:%{public}u SaveOtpFuseid<625>: %{public}s, otpLength error", "SaveOtpFuseid"};
inline constexpr RecordSite kFuseidCopyFailed{kLevelError, kGenericTag, "T:%{public}u SaveOtpFuseid<631>: %{public}s, memcpy_s fuseid module sn failed", "SaveOtpFuseid"};
inline constexpr RecordSite kFuseIdDataNull{kLevelError, kGenericTag, "T:%{public}u GetFuseidData<641>: %{public}s invaild args", "GetFuseidData"};
inline constexpr RecordSite kFuseIdDataNoRegion{kLevelError, kGenericTag, "T:%{public}u GetFuseidData<647>: %{public}s, GetFuseIdInfo failed", "GetFuseidData"};
// Arguments: the region's offset and length.
inline constexpr RecordSite kFuseIdDataOutsideImage{kLevelError, kGenericTag, "T:%{public}u GetFuseidData<650>: %{public}s, fuse id region out of otp(%{public}u, %{public}u)", "GetFuseidData"};
inline constexpr RecordSite kFuseIdDataNoMemory{kLevelError, kGenericTag, "T:%{public}u GetFuseidData<653>: %{public}s failed to malloc", "GetFuseidData"};
// Arguments: 656, the fill's result.
inline constexpr RecordSite kFuseIdDataScratchFillFailed{kLevelError, kGenericTag, "T:%{public}u GetFuseidData<656>: %{public}s(%{public}d):: return error(%{public}d)", "GetFuseidData"};
inline constexpr RecordSite kFuseIdDataCopyFailed{kLevelError, kGenericTag, "T:%{public}u GetFuseidData<659>: %{public}s, memcpy otp info fail", "GetFuseidData"};
// Arguments: 666, the fill's result.
inline constexpr RecordSite kFuseIdDataRecordFillFailed{kLevelError, kGenericTag, "T:%{public}u GetFuseidData<666>: %{public}s(%{public}d):: return error(%{public}d)", "GetFuseidData"};
inline constexpr RecordSite kFuseIdDataTooLong{kLevelError, kGenericTag, "T:%{public}u GetFuseidData<668>: %{public}s memcpy otp fuse id info fail", "GetFuseidData"};
// Argument: the print's result.
inline constexpr RecordSite kTimeRenderFailed{kLevelError, kGenericTag, "T:%{public}u GetTime<171>: snprintf_s return error(%{public}d)", nullptr};
// clang-format on

}  // namespace sites

// Every site above: what `_hilog_` holds, no more and no less.
inline constexpr const RecordSite *kAllRecordSites[] = {
    &sites::kSpecFillFailed,         &sites::kSpecConstructed,
    &sites::kSpecDestroyed,          &sites::kSetOtpNull,
    &sites::kSetOtpCopyFailed,       &sites::kGetOtpNull,
    &sites::kGetOtpCopyFailed,       &sites::kTestResultNoImage,
    &sites::kTestResultModuleId,     &sites::kTestResultChecksumPass,
    &sites::kTestResultChecksumFail, &sites::kSensorIndexSet,
    &sites::kGetSnNoImage,           &sites::kGetSnFillFailed,
    &sites::kGetSnCopyFailed,        &sites::kDebugInfoCopyFailed,
    &sites::kOtpLengthUnknownType,   &sites::kSensorTypeFound,
    &sites::kSensorTypeNotFound,     &sites::kRawInfoNull,
    &sites::kRawInfoCopyFailed,      &sites::kFuseidNull,
    &sites::kFuseidNoOffset,         &sites::kFuseidTooShort,
    &sites::kFuseidCopyFailed,       &sites::kFuseIdDataNull,
    &sites::kFuseIdDataNoRegion,     &sites::kFuseIdDataOutsideImage,
    &sites::kFuseIdDataNoMemory,     &sites::kFuseIdDataScratchFillFailed,
    &sites::kFuseIdDataCopyFailed,   &sites::kFuseIdDataRecordFillFailed,
    &sites::kFuseIdDataTooLong,      &sites::kTimeRenderFailed,
};

}  // namespace cam_test
