// HiLog stand-in for workstations: renders each record as one readable line on stderr, or keeps
// it for whoever asked to capture records.
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "hilog_capture.h"
#include "hilog_print_dict.h"

namespace hilog_standin {
namespace {

// Guards the three variables below; each function that reads or changes them takes it first,
// because threads may log while another starts or ends a capture.
std::mutex gMutex;
bool gCapturing = false;
bool gStderrEcho = true;
std::vector<Record> gRecords;

// Any level outside 3 to 7 shows as '?', so the record is still printed.
char LevelLetter(int level)
{
    switch (level) {
        case 3:
            return 'D';
        case 4:
            return 'I';
        case 5:
            return 'W';
        case 6:
            return 'E';
        case 7:
            return 'F';
        default:
            return '?';
    }
}

// The line as the terminal gets it: a control byte of the plug-in's text (a name it was handed,
// an ESC sequence) as \ooo in octal and a backslash doubled, so that a record is one line and
// drives no terminal. Bytes from 0x80 up pass: the records are UTF-8 text.
std::string Escaped(const std::string &line)
{
    std::string out;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            char octal[5];
            std::snprintf(octal, sizeof(octal), "\\%03o", byte);
            out += octal;
        } else {
            out += c;
        }
    }
    return out;
}

// Measures first, then prints into a buffer of that size, so no message is cut. With
// "T:%{public}d" and 42 the plain format is "T:%d", needed is 4, the buffer gets 5 bytes for the
// terminator, and the resize takes it back to 4.
std::string Render(const char *hilogFormat, va_list args)
{
    if (hilogFormat == nullptr) {
        return {};
    }
    const std::string plain = PlainFormat(hilogFormat);
    // vsnprintf uses up the va_list it is given, so the measuring call gets a copy and args stays
    // fresh for the second one.
    va_list probe;
    va_copy(probe, args);
    const int needed = std::vsnprintf(nullptr, 0, plain.c_str(), probe);
    va_end(probe);
    // On a conversion error the format itself, without its arguments, stands in for the message.
    if (needed < 0) {
        return plain;
    }
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), plain.c_str(), args);
    text.resize(static_cast<size_t>(needed));
    return text;
}

int PrintDict(int type, int level, unsigned int domain, const char *tag, const void *dict,
              const char *fmt, va_list args)
{
    Record record;
    record.type = type;
    record.level = level;
    record.domain = domain;
    record.tag = tag != nullptr ? tag : "";
    if (dict != nullptr) {
        record.hasDict = true;
        const auto *words = static_cast<const uint32_t *>(dict);
        record.dictWords[0] = words[0];
        record.dictWords[1] = words[1];
    }
    record.formatAddress = fmt;
    record.format = fmt != nullptr ? fmt : "";
    record.text = Render(fmt, args);

    std::lock_guard<std::mutex> lock(gMutex);
    if (gCapturing) {
        gRecords.push_back(std::move(record));
        return 0;
    }
    if (gStderrEcho) {
        const std::string line =
            Escaped(ReadableLine(level, domain, record.tag, record.text)) + "\n";
        std::fputs(line.c_str(), stderr);
    }
    return 0;
}

}  // namespace

std::string ReadableLine(int level, unsigned int domain, const std::string &tag,
                         const std::string &text)
{
    std::string message = text;
    while (!message.empty() && message.back() == '\n') {
        message.pop_back();
    }
    // The longest head is 13 characters, as in "I 0xFFFFFFFF/", so it fits; the tag has no fixed
    // length and is appended as a string.
    char head[32];
    std::snprintf(head, sizeof(head), "%c 0x%X/", LevelLetter(level), domain);
    return head + tag + ": " + message;
}

std::string PlainFormat(const char *hilogFormat)
{
    std::string plain;
    if (hilogFormat == nullptr) {
        return plain;
    }
    for (const char *p = hilogFormat; *p != '\0'; ++p) {
        plain.push_back(*p);
        if (*p == '%' && p[1] == '{') {
            const char *close = p + 2;
            while (*close != '\0' && *close != '}') {
                ++close;
            }
            // A brace that is never closed leaves p where it was, so the rest is copied unchanged.
            // With "%{public}s" p lands on '}' and the loop goes on at 's', giving "%s".
            if (*close == '}') {
                p = close;  // drop "{...}", keep the conversion that follows
            }
        }
    }
    return plain;
}

void StartCapture()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gCapturing = true;
    gRecords.clear();
}

// Drops whatever was not collected, so TakeRecords() has to come before this call.
void StopCapture()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gCapturing = false;
    gRecords.clear();
}

// Swapping empties the store under the lock and leaves capturing as it was, so later records start
// a new batch.
std::vector<Record> TakeRecords()
{
    std::lock_guard<std::mutex> lock(gMutex);
    std::vector<Record> taken;
    taken.swap(gRecords);
    return taken;
}

void SetStderrEcho(bool enabled)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gStderrEcho = enabled;
}

}  // namespace hilog_standin

extern "C" __attribute__((visibility("default"))) int HiLogPrintDict(int type, int level,
                                                                     unsigned int domain,
                                                                     const char *tag,
                                                                     const void *dict,
                                                                     const char *fmt, ...)
{
    // A C function, as HiLog's is: a record it cannot keep (no memory) is dropped, and nothing
    // is thrown into the caller.
    va_list args;
    va_start(args, fmt);
    // Stays -1 if PrintDict throws; va_end below runs in either case.
    int result = -1;
    try {
        result = hilog_standin::PrintDict(type, level, domain, tag, dict, fmt, args);
    } catch (...) {
    }
    va_end(args);
    return result;
}
