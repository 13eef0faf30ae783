// Records the host owns and the plug-in fills, and the host types the plug-in only passes through.
// The layouts are shared with the host byte for byte.
#pragma once

#include <cstdint>

namespace HalCamera {

// Module-name code, the value type of the base class's module-name map.
using _camModuleName = uint32_t;

// Serial number: 40 serial bytes, then how many of them are valid.
struct _CameraSn {
    uint8_t sn[40];
    uint8_t snLen;
};
static_assert(sizeof(_CameraSn) == 41, "host record layout");

// Digest of the image's first 13 bytes. Packed: the 16-bit words sit at odd offsets.
struct __attribute__((packed)) _OtpDebugInfo {
    uint8_t otpHeader[5];  // image bytes 0..4 (3: module id, 4: vendor id)
    uint16_t headerWord;   // image bytes 5..6, big-endian there, host order here
    uint16_t awbWords[3];  // image bytes 7..12, likewise
    uint8_t rest[32];      // left to the caller
};
static_assert(sizeof(_OtpDebugInfo) == 45, "host record layout");

// Defined by the host's headers; the plug-in passes them through without reading them.
enum sensor_otp_e : int32_t;
enum sensor_otp_misc_e : int32_t;
struct misc_otp_t;
struct VcmCfgParams;
struct vxa_af_otp;
struct AfCodeOtp4Corvane;

}  // namespace HalCamera

// Fuse identifier: 80 bytes, then how many of them are valid. Global scope, as the host has it.
struct camerafuseid_t {
    uint8_t fuseid[80];
    uint8_t fuseidLen;
};
static_assert(sizeof(camerafuseid_t) == 81, "host record layout");
