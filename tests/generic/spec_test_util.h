// What the OTP service tests share: a module object that exposes its state and lets a test
// describe the module's layout through the two hooks, and the log records it emits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hilog_capture.h"
#include "module/k402mbqnv_spec.h"

namespace cam_test {

inline constexpr char kGenericTag[] = "SensorSpec";
inline constexpr char kModuleTag[] = "CK402MBQNV_Spec";
inline constexpr int kLevelError = 6;
inline constexpr int kLevelWarn = 5;
inline constexpr int kLevelInfo = 4;
inline constexpr int kLevelDebug = 3;

// The real module class, with its state in reach and hooks that answer as a test says. A hook
// left unset keeps the module's own answer (the base default: failure).
class TestSpec : public HalCamera::K402MBQNV_Spec {
public:
    using K402MBQNV_Spec::moduleSensorIndex;
    using K402MBQNV_Spec::otpData;
    using K402MBQNV_Spec::otpFlag;
    using K402MBQNV_Spec::otpRetryFlag;
    using K402MBQNV_Spec::otpTestResult;
    using K402MBQNV_Spec::primaryOtpLength;
    using K402MBQNV_Spec::secondaryOtpLength;
    using K402MBQNV_Spec::testRecordFormats;

    struct SnOffsetHook {
        int32_t result;
        bool writes;  // false: the output is left as the caller set it
        uint8_t offset;
    };
    struct FuseIdHook {
        int32_t result;
        bool writes;
        unsigned int offset;
        unsigned int length;
    };

    std::optional<SnOffsetHook> snOffsetHook;
    std::optional<FuseIdHook> fuseIdHook;
    // When set, GetOTP hands out these 57432 bytes instead of the stored image.
    const uint8_t *otpSource = nullptr;

    int32_t GetSnOffset(unsigned char *offset) override;
    int32_t GetFuseIdInfo(unsigned int *offset, unsigned int *length) override;
    int32_t GetOTP(void *otp) override;
};

// Keeps the records emitted between construction and destruction instead of printing them.
class RecordCapture {
public:
    RecordCapture();
    ~RecordCapture();
    RecordCapture(const RecordCapture &) = delete;
    RecordCapture &operator=(const RecordCapture &) = delete;

    std::vector<hilog_standin::Record> Take() { return hilog_standin::TakeRecords(); }
};

// A record as a test expects it: level, tag, format as written, and the rendered text after
// the task number ("T:<task> ").
struct ExpectedRecord {
    int level;
    const char *tag;
    const char *format;
    std::string body;
};

// Empty when `actual` matches, else what differs (for the failure message).
std::string RecordMismatch(const hilog_standin::Record &actual, const ExpectedRecord &expected);

// The rendered text without its leading "T:<task> ", where <task> must be the caller's thread
// (the task number of the stand-in); empty optional when the prefix is not there.
std::optional<std::string> BodyOf(const hilog_standin::Record &record);

std::vector<uint8_t> Bytes(const uint8_t *data, size_t size);

}  // namespace cam_test
