/*
 * Captures log records, reduces them to their body and compares them with what a test expects.
 * PlainBodyFormat and RenderPlain produce the expected text without the task prefix, and BodyOf
 * takes that prefix off the actual text, so the two can be compared directly. The prefix is made
 * from the thread that does the comparing, so records must be compared on the thread that emitted
 * them.
 */
#include "records.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace cam_test {
namespace {

constexpr char kTaskFormat[] = "T:%{public}u ";
constexpr char kPrivacyFlag[] = "{public}";

}  // namespace

unsigned int KernelTid() { return static_cast<unsigned int>(syscall(SYS_gettid)); }

std::string TaskPrefix() { return "T:" + std::to_string(KernelTid()) + " "; }

RecordCapture::RecordCapture() { hilog_standin::StartCapture(); }

RecordCapture::~RecordCapture() { hilog_standin::StopCapture(); }

std::vector<hilog_standin::Record> RecordsOf(const std::function<void()> &action)
{
    // If the action throws, nothing is taken and capturing stays on.
    hilog_standin::StartCapture();
    action();
    return hilog_standin::TakeRecords();
}

std::vector<hilog_standin::Record> RecordsOfSite(const std::vector<hilog_standin::Record> &records,
                                                 const RecordSite &site)
{
    std::vector<hilog_standin::Record> matching;
    for (const hilog_standin::Record &record : records) {
        // Compares the text, so sites that share one format string also share their records here.
        if (record.format == site.format) {
            matching.push_back(record);
        }
    }
    return matching;
}

std::string Describe(const std::vector<hilog_standin::Record> &records)
{
    std::string text;
    for (const hilog_standin::Record &record : records) {
        text += "  [" + std::to_string(record.level) + " " + record.tag + "] " + record.text;
        // A text that brings its own newline gets no second one; back() is valid because the
        // prefix was just appended.
        if (text.back() != '\n') {
            text += '\n';
        }
    }
    return text.empty() ? "  (no records)\n" : text;
}

std::string RenderPlain(const char *plainFormat, ...)
{
    va_list args;
    va_start(args, plainFormat);
    va_list again;
    // The measuring call uses up args, so the second pass needs its own copy, made before that
    // call.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, plainFormat, args);
    va_end(args);
    std::string text;
    // An encoding error gives a negative length and, like an empty result, returns "".
    if (length > 0) {
        // One byte more for the terminator vsnprintf writes: a length of 3 needs 4 bytes, and the
        // string is then cut back to 3.
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), plainFormat, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

std::string PlainBodyFormat(const RecordSite &site)
{
    std::string format = site.format;
    // sizeof counts the terminator, hence the - 1. A format without the task part is kept whole.
    if (format.compare(0, sizeof(kTaskFormat) - 1, kTaskFormat) == 0) {
        format.erase(0, sizeof(kTaskFormat) - 1);
    }
    for (size_t at = format.find(kPrivacyFlag); at != std::string::npos;
         at = format.find(kPrivacyFlag, at)) {
        // Turns "%{public}s: %{public}d" into "%s: %d"; the search goes on from where the flag
        // stood.
        format.erase(at, sizeof(kPrivacyFlag) - 1);
    }
    return format;
}

std::optional<std::string> BodyOf(const hilog_standin::Record &record)
{
    const std::string prefix = TaskPrefix();
    // A text shorter than the prefix, or one from another thread, fails here too.
    if (record.text.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    return record.text.substr(prefix.size());
}

std::string RecordMismatch(const hilog_standin::Record &actual, const ExpectedRecord &expected)
{
    // Differences are gathered rather than stopping at the first, so one failure message shows
    // them all.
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
    // A missing prefix counts as a text mismatch, which is why the message quotes the whole text.
    if (!body || *body != expected.body) {
        why += "text \"" + actual.text + "\" (expected \"" + expected.body + "\"); ";
    }
    return why;
}

std::string RecordsMismatch(const std::vector<hilog_standin::Record> &records,
                            const std::optional<ExpectedRecord> &expected)
{
    const size_t count = expected.has_value() ? 1 : 0;
    // Checked first, so that records[0] below exists whenever a record is expected.
    if (records.size() != count) {
        return std::to_string(records.size()) + " records, not " + std::to_string(count) + ":\n" +
               Describe(records);
    }
    return expected.has_value() ? RecordMismatch(records[0], *expected) : std::string();
}

// Passes back the index just read, so the call logs without choosing a new value.
void EmitSpecInfo(HalCamera::ISensorSpec &spec) { spec.SetSensorIndex(spec.GetSensorIndex()); }

void EmitSpecError(HalCamera::ISensorSpec &spec) { (void)spec.GetOTP(nullptr); }

void EmitGenericWarn(HalCamera::ISensorSpec &spec)
{
    spec.SetSensorName("no_maker");
    (void)spec.GetSensorType();
}

void EmitGenericError(HalCamera::ISensorSpec &spec) { (void)spec.GetOTPLength(1U); }

}  // namespace cam_test
