// Everything one camhost run learns: what the tool read itself and what the plug-in answered.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "generic/otp_check.h"
#include "interfaces/camera_records.h"
#include "tools/camhost/exit_status.h"
#include "tools/camhost/sample_image.h"

namespace camhost {

// GetOTPTestResult's codes, as the module defines them.
inline constexpr int32_t kVerdictUnchecked = HalCamera::OTP_TEST_UNCHECKED;
inline constexpr int32_t kVerdictAccepted = HalCamera::OTP_TEST_PASS;
inline constexpr int32_t kVerdictChecksumFailure = HalCamera::OTP_TEST_CHECKSUM_FAIL;

inline constexpr size_t kFlashSettingSize = 32;  // the module's flash setting record

// One record the plug-in sent to HiLog.
struct LogRecord {
    int level = 0;  // HiLog's: 3 debug .. 6 error
    uint32_t domain = 0;
    std::string tag;
    std::string text;    // as rendered, trailing newline included when the format has one
    std::string format;  // the format as the plug-in passed it
    std::optional<uint32_t> formatOffset;  // its offset in "_hilog_", from the dictionary words
};

// The plug-in's answers, in the order the host asks.
struct PluginAnswers {
    int32_t setOtpStatus = -1;
    int32_t otpFlag = 0;
    int32_t firstVerdict = kVerdictUnchecked;
    int32_t finalVerdict = kVerdictUnchecked;
    bool retried = false;           // the first answer was -1 and the host asked again
    int32_t sensorIndexAfter = -1;  // a first checksum failure resets it to -1
    int32_t snStatus = -1;
    HalCamera::_CameraSn sn{};
    int32_t debugInfoStatus = -1;
    HalCamera::_OtpDebugInfo debugInfo{};
    std::vector<char> awb;              // GetOtpValue "awb": 6 bytes, big-endian words
    std::vector<unsigned char> fuseid;  // GetOtpValue "fuseid": 30 bytes
    std::string sensorName;             // GetSensorName after SetSensorName
    int sensorType = -1;                // GetSensorType, widened from signed char
    uint32_t otpLength = 0;             // GetOTPLength()
    uint32_t otpLengthType0 = 0;        // GetOTPLength(0)
    uint32_t otpLengthType4 = 0;        // GetOTPLength(4)
    bool hasFlashSetting = false;
    std::array<uint8_t, kFlashSettingSize> flashSetting{};
};

struct HostFacts {
    std::string pluginPath;
    std::optional<uint32_t> pluginBuildIdWord;  // from the file's build-id note
    std::optional<uint32_t> recordBuildIdWord;  // from the records' dictionary
    std::string imagePath;                      // empty: the built-in sample
    size_t imageSize = 0;
    uint8_t moduleId = 0;
    uint8_t vendorId = 0;
    uint16_t storedChecksum = 0;
    uint16_t computedChecksum = 0;  // by the tool, not by the plug-in
    std::string sensorNameSet;
    int32_t sensorIndexSet = 0;
    std::optional<int32_t> logLevel;  // unset: the plug-in's own level
    PluginAnswers answers;
    std::vector<LogRecord> records;
};

// Of one image: accepted, or a finding when rejected, also when even the retry left the image
// unchecked.
inline ExitStatus ExitStatusFor(int32_t verdict)
{
    return verdict == kVerdictAccepted ? kExitAccepted : kExitFinding;
}

// What a batch says of one image. "Not checked": accepted, but the module id carries no
// checksum, so nothing was tested.
enum class ImageVerdict { kAccepted, kNotChecked, kRejected, kBadInput };

inline ImageVerdict VerdictOf(const HostFacts &facts)
{
    if (facts.answers.finalVerdict != kVerdictAccepted) {
        return ImageVerdict::kRejected;
    }
    return facts.moduleId == HalCamera::kOtpChecksummedModuleId ? ImageVerdict::kAccepted
                                                                : ImageVerdict::kNotChecked;
}

inline const char *ImageVerdictName(ImageVerdict verdict)
{
    switch (verdict) {
        case ImageVerdict::kAccepted:
            return "accepted";
        case ImageVerdict::kNotChecked:
            return "not checked";
        case ImageVerdict::kRejected:
            return "rejected";
        case ImageVerdict::kBadInput:
            break;
    }
    return "bad input";
}

}  // namespace camhost
