// The records a test sees, and what it expects of them: capture, the task prefix, the rendered
// text of a site of the table in expected_records.h, and the comparison.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "expected_records.h"
#include "hilog_capture.h"
#include "interfaces/ISensorSpec.h"

namespace cam_test {

// Kernel thread id of the calling thread: the stand-in task runtime's task number.
unsigned int KernelTid();

// "T:<task> ": how every record of the calling thread begins.
std::string TaskPrefix();

// Keeps the records emitted between construction and destruction instead of printing them.
class RecordCapture {
public:
    RecordCapture();
    ~RecordCapture();
    RecordCapture(const RecordCapture &) = delete;
    RecordCapture &operator=(const RecordCapture &) = delete;

    std::vector<hilog_standin::Record> Take() { return hilog_standin::TakeRecords(); }
};

// Records emitted while `action` runs (capturing is left on afterwards).
std::vector<hilog_standin::Record> RecordsOf(const std::function<void()> &action);

// The records whose format is exactly `site`'s.
std::vector<hilog_standin::Record> RecordsOfSite(const std::vector<hilog_standin::Record> &records,
                                                 const RecordSite &site);

// Every record as one line, for failure messages.
std::string Describe(const std::vector<hilog_standin::Record> &records);

// printf of a format whose HiLog privacy flags ("%{public}u") are already dropped.
std::string RenderPlain(const char *plainFormat, ...);

// `site`'s format after "T:%{public}u ", without the privacy flags.
std::string PlainBodyFormat(const RecordSite &site);

// The text of `site`'s record after "T:<task> ": the function name (for a site that takes it),
// then `args`, rendered as HiLog renders them.
template <typename... Args>
std::string RecordBody(const RecordSite &site, Args... args)
{
    const std::string format = PlainBodyFormat(site);
    return site.function != nullptr ? RenderPlain(format.c_str(), site.function, args...)
                                    : RenderPlain(format.c_str(), args...);
}

// A record as a test expects it: level, tag, format as written, and the text after the task
// number of the calling thread.
struct ExpectedRecord {
    int level;
    const char *tag;
    const char *format;
    std::string body;
};

template <typename... Args>
ExpectedRecord Expected(const RecordSite &site, Args... args)
{
    return {site.level, site.tag, site.format, RecordBody(site, args...)};
}

// The rendered text without its leading "T:<task> ", where <task> must be the calling thread;
// empty optional when the prefix is not there.
std::optional<std::string> BodyOf(const hilog_standin::Record &record);

// Empty when `actual` matches, else what differs (for the failure message).
std::string RecordMismatch(const hilog_standin::Record &actual, const ExpectedRecord &expected);

// Empty when `records` is exactly the one expected record (or none, for no expectation), else
// what differs.
std::string RecordsMismatch(const std::vector<hilog_standin::Record> &records,
                            const std::optional<ExpectedRecord> &expected);

// One operation of each kind the log tests need, all without lasting effect on the object.
void EmitSpecInfo(HalCamera::ISensorSpec &spec);      // SetSensorIndex: info, module file
void EmitSpecError(HalCamera::ISensorSpec &spec);     // GetOTP(nullptr): error, module file
void EmitGenericWarn(HalCamera::ISensorSpec &spec);   // GetSensorType, no suffix: warning
void EmitGenericError(HalCamera::ISensorSpec &spec);  // GetOTPLength(1): error

}  // namespace cam_test
