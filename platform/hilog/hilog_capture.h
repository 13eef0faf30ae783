// Workstation-only interface of the HiLog stand-in: tests and camhost collect the records that
// the plug-in emits instead of reading them from stderr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hilog_standin {

struct Record {
    int type = 0;
    int level = 0;
    unsigned int domain = 0;
    std::string tag;                      // "" when the caller passed a null tag
    bool hasDict = false;                 // false when the caller passed a null dictionary
    uint32_t dictWords[2] = {0, 0};       // build-id word, format offset
    const char *formatAddress = nullptr;  // where the format lives in the caller's image
    std::string format;                   // the format as passed ("" for null)
    std::string text;                     // the rendered message, "{public}" flags removed
};

// From StartCapture() on, records are kept (and not printed) until StopCapture().
void StartCapture();
void StopCapture();
// Hands out the records kept so far and forgets them.
std::vector<Record> TakeRecords();

// Printing to stderr (the default when not capturing) can be turned off, for quiet tools.
void SetStderrEcho(bool enabled);

// The line the stand-in prints for a record: level letter, domain in hex, tag, and the message
// without its trailing newlines, e.g. "I 0xD002BA5/SensorSpec: T:4824 GetSensorType<94>: ...".
// The text as it is; the stand-in's own echo on stderr escapes control bytes (\ooo) and
// backslashes, and a tool that prints the line does the same its own way.
std::string ReadableLine(int level, unsigned int domain, const std::string &tag,
                         const std::string &text);

// The format with its privacy flags ("{public}", "{private}") removed: what printf understands.
std::string PlainFormat(const char *hilogFormat);

}  // namespace hilog_standin
