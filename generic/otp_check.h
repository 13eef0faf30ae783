// How the module judges an OTP image (GetOTPTestResult), in the facts that its hosts rely on as
// well: which images carry a checksum, how the checksum is taken, and the verdicts. camhost
// repairs and reports checksums by these same definitions.
#pragma once

#include <cstdint>

namespace HalCamera {

// 'N' at kOtpModuleIdOffset: only these images carry a checksum; any other module id passes.
inline constexpr uint8_t kOtpChecksummedModuleId = 0x4E;
// The sum of the bytes of the checksum range, modulo 0xFFFF (not 0x10000: a stored 0xFFFF never
// matches), is the big-endian word at kOtpChecksumOffset.
inline constexpr uint32_t kOtpChecksumModulus = 65535;

// Verdicts of GetOTPTestResult, kept in otpTestResult.
enum OtpTestResult : int32_t {
    OTP_TEST_UNCHECKED = -1,     // not judged yet; also the answer to the first failed checksum
    OTP_TEST_PASS = 0,           // module id is not 0x4E, or the checksum matches
    OTP_TEST_CHECKSUM_FAIL = 4,  // the checksum failed again after the one retry
};

}  // namespace HalCamera
