/*
 * Gives tests a module object whose answers they can script, and the means to compare the log
 * records it emits. Each override looks first at what the test has set on the object and otherwise
 * calls the real module class, so scripted and genuine answers can be mixed. A captured record
 * goes through RecordMismatch, which has BodyOf strip the thread prefix before the text is
 * compared.
 */
#include "spec_test_util.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "otp_images.h"

namespace cam_test {

int32_t TestSpec::GetSnOffset(unsigned char *offset)
{
    if (!snOffsetHook) {
        return K402MBQNV_Spec::GetSnOffset(offset);
    }
    // Independent of the result, so a test can script success with the output untouched, or
    // failure with it written.
    if (snOffsetHook->writes) {
        *offset = snOffsetHook->offset;
    }
    return snOffsetHook->result;
}

int32_t TestSpec::GetFuseIdInfo(unsigned int *offset, unsigned int *length)
{
    if (!fuseIdHook) {
        return K402MBQNV_Spec::GetFuseIdInfo(offset, length);
    }
    if (fuseIdHook->writes) {
        *offset = fuseIdHook->offset;
        *length = fuseIdHook->length;
    }
    return fuseIdHook->result;
}

int32_t TestSpec::GetOTP(void *otp)
{
    // A null destination goes to the real class even when a source is set, because memcpy must not
    // receive null.
    if (otpSource == nullptr || otp == nullptr) {
        return K402MBQNV_Spec::GetOTP(otp);
    }
    std::memcpy(otp, otpSource, kImageSize);
    return 0;
}

RecordCapture::RecordCapture() { hilog_standin::StartCapture(); }

RecordCapture::~RecordCapture() { hilog_standin::StopCapture(); }

std::optional<std::string> BodyOf(const hilog_standin::Record &record)
{
    // Uses the thread that runs the check, so a record emitted on another thread yields no body.
    // The trailing blank stops task 12 from matching "T:123 ".
    const std::string prefix = "T:" + std::to_string(syscall(SYS_gettid)) + " ";
    if (record.text.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    return record.text.substr(prefix.size());
}

std::string RecordMismatch(const hilog_standin::Record &actual, const ExpectedRecord &expected)
{
    std::string why;
    if (actual.level != expected.level) {
        why += "level " + std::to_string(actual.level) + "; ";
    }
    if (actual.tag != expected.tag) {
        why += "tag \"" + actual.tag + "\"; ";
    }
    if (actual.format != expected.format) {
        why += "format \"" + actual.format + "\"; ";
    }
    const std::optional<std::string> body = BodyOf(actual);
    if (!body || *body != expected.body) {
        why += "text \"" + actual.text + "\"; ";
    }
    return why;
}

std::vector<uint8_t> Bytes(const uint8_t *data, size_t size)
{
    return std::vector<uint8_t>(data, data + size);
}

}  // namespace cam_test
