// The sensor-specification interface as the host sees it. The host calls these by their slot in
// the virtual table: the declaration order below is the ABI, overloads included. Never reorder,
// insert or remove a declaration; the slot number is written beside each one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camera_records.h"

namespace HalCamera {

// Gives the host one abstract table through which it hands over and reads back a module's OTP
// image and asks for what is derived from it, such as serial numbers, white balance or a maker
// code. It holds no data, so all state lives in the implementing classes, and results come back
// through caller-supplied records, buffers and strings or as plain return values.
// SensorSpecification implements part of the table and works on the image by calling other entries
// of it on the same object: GetOTP for the bytes, GetSnOffset and GetFuseIdInfo for their layout.
// An override of those three therefore changes more than its own slot.
class ISensorSpec {
public:
    // clang-format off: one slot a line, numbered, like the slot table
    virtual int32_t SetOTP(const void *otp) = 0;                                      // 0
    virtual int32_t SetOTP(const void *otp, unsigned int otpType) = 0;                // 1
    virtual int32_t GetOTP(void *otp) = 0;                                            // 2
    // Neither GetOTP overload is told how large the destination is, so an implementation cannot
    // detect a short buffer. The caller must provide the room beforehand; GetOTPLength is the
    // matching size query.
    virtual int32_t GetOTP(void *otp, unsigned int otpType) = 0;                      // 3
    virtual int32_t GetVcmOtpInfo(vxa_af_otp *vcmOtp, int vcmIndex) = 0;              // 4
    // The enum is declared with a fixed int32_t base, which lets it be passed by value here
    // although its enumerators are not defined. The record behind info is untyped and carries no
    // size, unlike in SetOtpInfo, so type alone must tell both sides its layout.
    virtual int32_t GetOtpInfo(sensor_otp_e type, void *info) = 0;                    // 5
    virtual int32_t SetOtpInfo(sensor_otp_e type, void *info, unsigned int len) = 0;  // 6
    // SensorSpecification answers -1 on failure. The record's last 32 bytes are left as the caller
    // had them, so clear them first if they will be read.
    virtual int32_t GetOtpDebugInfo(_OtpDebugInfo &info) = 0;                         // 7
    virtual int32_t GetPdafOtp(void *pdaf, int *len, unsigned short *width,
                               unsigned short *height) = 0;                          // 8
    virtual int32_t GetPdafSpcOtp(void *spc) = 0;                                    // 9
    virtual uint32_t GetOTPLength() = 0;                                             // 10
    // Sits between the two GetOTPLength overloads. Grouping those by name would move this entry
    // from 11 to 12 and break callers of both slots.
    virtual int32_t GetAfCodeOtp4Corvane(AfCodeOtp4Corvane *afCode) = 0;             // 11
    virtual uint32_t GetOTPLength(unsigned int otpType) = 0;                         // 12
    // A first checksum mismatch answers -1, the same value as "not judged yet"; only a mismatch
    // after the retry gives 4. The sum is taken modulo 65535, so bytes adding up to 65535 need a
    // stored word of 0.
    virtual int32_t GetOTPTestResult() = 0;                                          // 13
    virtual int32_t GetOTPTestResult(unsigned int otpType) = 0;                      // 14
    virtual int32_t GetOtpFlag() = 0;                                                // 15
    virtual int32_t GetOtpFlag(unsigned int otpType) = 0;                            // 16
    // A std::string returned by value is built in storage the caller passes as a hidden argument,
    // so a call by position must use this exact signature and the same standard library layout.
    virtual std::string GetSubSensorName() = 0;                                      // 17
    virtual int32_t GetSensorIndex() = 0;                                            // 18
    virtual void SetSensorIndex(int nIndex) = 0;                                     // 19
    virtual uint32_t GetSubSensorPosition() = 0;                                     // 20
    virtual void SetOisIcNum() = 0;                                                  // 21
    virtual int32_t GetOrientation() = 0;                                            // 22
    virtual int32_t GetOisSupportFlag() = 0;                                         // 23
    virtual void GetDefaultGyroGain(const float **gain, unsigned int &count) = 0;    // 24
    virtual int32_t GetOisDriverIcType() = 0;                                        // 25
    virtual void SetOtpUseCaseType(unsigned char type) = 0;                          // 26
    // Slots 27 to 30 share one signature. A wrong slot among them still compiles and runs, but
    // yields another block's data.
    virtual int32_t GetPdafSpcmOtp(unsigned char *buf, int len) = 0;                 // 27
    virtual int32_t GetPdafDccOtp(unsigned char *buf, int len) = 0;                  // 28
    virtual int32_t GetPdafSlopeOtp(unsigned char *buf, int len) = 0;                // 29
    virtual int32_t GetDepthOTP(unsigned char *buf, int len) = 0;                    // 30
    virtual int32_t GetTorchBrightness() = 0;                                        // 31
    // The serial array has room for 40 bytes and snLen says how many count, so read by snLen and
    // not up to a terminator.
    virtual int32_t GetSN(_CameraSn *sn) = 0;                                        // 32
    virtual int32_t GetSN(_CameraSn *sn, unsigned int otpType) = 0;                  // 33
    virtual int32_t GetVaSN(_CameraSn *sn) = 0;                                      // 34
    virtual bool IsFactoryVersion() = 0;                                             // 35
    virtual void SetFactoryVersion(bool isFactory) = 0;                              // 36
    virtual int32_t GetModuleType() = 0;                                             // 37
    virtual void SetVersion(int version) = 0;                                        // 38
    virtual int32_t GetSharedGyroVendor() = 0;                                       // 39
    virtual int32_t SetSharedGyroMode(unsigned char mode) = 0;                       // 40
    virtual int32_t GetSharedGyroPos() = 0;                                          // 41
    virtual int32_t GetOisDownloadFwFlag() = 0;                                      // 42
    virtual void SetFPGA(bool isFpga) = 0;                                           // 43
    virtual bool IsFPGA() = 0;                                                       // 44
    virtual int32_t CheckSensorValid(const char *sensorName) = 0;                    // 45
    virtual int32_t IsIndependentDevice() = 0;                                       // 46
    virtual int32_t IsSupportFreqAdapt() = 0;                                        // 47
    virtual void SetSensorName(std::string name) = 0;                                // 48
    virtual void GetSensorName(std::string &name) = 0;                               // 49
    // Explicitly signed because plain char is unsigned on some targets, where -1 for an unknown
    // maker would read as 255. A sensor name containing "_SUNNY" or "_M01" gives 3.
    virtual signed char GetSensorType() = 0;                                         // 50
    virtual uint32_t GetChipId() = 0;                                                // 51
    virtual int32_t IsPublishedCamera() = 0;                                         // 52
    virtual int32_t IsNeedMipiSwitch(int sensorIndex, int mipiIndex) = 0;            // 53
    virtual int32_t IsNeedFpcCheck() = 0;                                            // 54
    virtual int32_t IsNeedChangeSensorName() = 0;                                    // 55
    // The element type picks the slot, and in SensorSpecification each slot knows one key: "awb"
    // here, "fuseid" in the next. Asking for "fuseid" here leaves value empty.
    virtual void GetOtpValue(std::vector<char> &value, const std::string &key) = 0;  // 56
    virtual void GetOtpValue(std::vector<unsigned char> &value,
                             const std::string &key) = 0;                                   // 57
    virtual void UpdateSensorName4PQ(std::string &name) = 0;                                // 58
    virtual int32_t UpdateSensorNameByModulecode(std::string &name) = 0;                    // 59
    virtual int32_t NeedCheckSn() = 0;                                                      // 60
    virtual int32_t CheckSn(_CameraSn &sn) = 0;                                             // 61
    virtual int32_t GetTofLatinErrStatus(const unsigned char *data, unsigned int len) = 0;  // 62
    // On the common 64-bit ABIs a float comes back in a floating-point register, so calling this
    // slot through an integer-returning type reads an unrelated value.
    virtual float GetSensorTemperature(const unsigned char *data, unsigned int len) = 0;    // 63
    virtual int32_t GetCurrent(const unsigned char *data, unsigned int len) = 0;            // 64
    virtual int32_t NeedSkipMatchId() = 0;                                                  // 65
    virtual int32_t IsAgingMod() = 0;                                                       // 66
    virtual int32_t OemOtpSupport() = 0;                                                    // 67
    virtual int32_t GetFuseIdInfo(unsigned int *offset, unsigned int *length) = 0;          // 68
    virtual int32_t VendorCodeIndex() = 0;                                                  // 69
    virtual int32_t GetSnOffset(unsigned char *offset) = 0;                                 // 70
    virtual int32_t GetE2promStatus() = 0;                                                  // 71
    virtual void GetGoldenOtpPath(std::string &path) = 0;                                   // 72
    virtual int32_t GetDesignOtpSize() = 0;                                                 // 73
    virtual int32_t GetOtpMiscInfo(sensor_otp_misc_e type, misc_otp_t *info) = 0;           // 74
    virtual int32_t GetTofDriverIcType() = 0;                                               // 75
    virtual int32_t GetVcmUpdateFwFlag() = 0;                                               // 76
    virtual int32_t GetVcmFwParams(VcmCfgParams &params) = 0;                               // 77
    virtual void GetVcmFwPath(std::string &path) = 0;                                       // 78
    // Failure is 0x80000000, the lowest int32_t, in this and the other capture operations, so a
    // comparison with -1 misses it.
    virtual int32_t SaveOtpRawInfo(unsigned char *data, int len) = 0;                       // 79
    virtual int32_t SaveOtpFuseid(unsigned char *data, int len) = 0;                        // 80
    virtual int32_t GetFuseidData(const void *otp, camerafuseid_t &record) = 0;             // 81
    // One declaration fills two slots under the Itanium C++ ABI, which is why GetTime lands on 84
    // and the table has 85 slots for 84 declarations. Making it non-virtual would pull GetTime
    // down to 82.
    virtual ~ISensorSpec() = default;                 // 82 complete, 83 deleting
    virtual int32_t GetTime(char *buf, int len) = 0;  // 84
    // clang-format on
};

// Slots of the table above, for code that calls by position.
inline constexpr int kSensorSpecSlotCount = 85;

}  // namespace HalCamera
