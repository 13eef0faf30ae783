/*
 * Turns numbers, raw bytes and outside text into what the reports print. Numbers become
 * fixed-width hex, and a serial number becomes text if it is printable or else hex. Names and
 * messages pass through EscapedText, on which ProblemLine and Trouble build the lines for stderr.
 * Nothing is kept between calls.
 */
#include "tools/camhost/report_fields.h"

#include <cstdio>

#include "tools/camhost/exit_status.h"

namespace camhost {
namespace {

// `format` must take exactly one unsigned int. The longest result of the callers below is 10
// characters, so 32 leaves room.
std::string Format(const char *format, unsigned int value)
{
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// The escapes of `ls -b` that are not octal.
const char *ShortEscape(unsigned char c)
{
    switch (c) {
        case '\\':
            return "\\\\";
        case '\a':
            return "\\a";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\v':
            return "\\v";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            return nullptr;
    }
}

void AppendOctal(std::string &out, unsigned char c)
{
    // Always three digits, so a digit that follows in the text cannot be read as part of the
    // escape: 0x1B gives \033.
    out += '\\';
    out += static_cast<char>('0' + (c >> 6));
    out += static_cast<char>('0' + ((c >> 3) & 7));
    out += static_cast<char>('0' + (c & 7));
}

}  // namespace

std::string Hex8(uint8_t value) { return Format("0x%02X", value); }
std::string Hex16(uint16_t value) { return Format("0x%04X", value); }
std::string Hex32(uint32_t value) { return Format("0x%08X", value); }

// Without a printf per byte: a batch row carries dozens of these bytes.
std::string HexString(const uint8_t *bytes, size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(2 * count, '0');
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return out;
}

FieldText TextOf(const uint8_t *bytes, size_t count)
{
    // Only zeros at the end are dropped; one in the middle shows as '.' and clears `printable`. An
    // all-zero field gives empty text that still counts as printable, which is why SerialShown
    // also tests for empty.
    while (count > 0 && bytes[count - 1] == 0) {
        --count;
    }
    FieldText field;
    for (size_t i = 0; i < count; ++i) {
        const bool printable = bytes[i] >= 0x20 && bytes[i] < 0x7F;
        field.printable = field.printable && printable;
        field.text.push_back(printable ? static_cast<char>(bytes[i]) : '.');
    }
    return field;
}

size_t SerialLength(const PluginAnswers &answers)
{
    // Capped so that a reader using this length stays within the array, whatever snLen says.
    return answers.sn.snLen <= sizeof(answers.sn.sn) ? answers.sn.snLen : sizeof(answers.sn.sn);
}

std::string SerialShown(const uint8_t *bytes, size_t count)
{
    const FieldText text = TextOf(bytes, count);
    if (text.printable && !text.text.empty()) {
        return text.text;
    }
    // Trailing zero bytes are padding, in hex as in text; all zero shows as one "00".
    size_t length = count;
    // Bytes 00 1F 00 show as "001f". With a count of 0 the result is empty.
    while (length > 1 && bytes[length - 1] == 0) {
        --length;
    }
    return HexString(bytes, length);
}

std::string EscapedText(std::string_view text, Backslash backslash)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Has to come before ShortEscape, which would double the backslash.
        if (c == '\\' && backslash == Backslash::kKept) {
            out += '\\';
            ++i;
        } else if (const char *escape = ShortEscape(c)) {
            out += escape;
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            AppendOctal(out, c);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const size_t length = Utf8SequenceLength(text, i);
                   length != 0 && !(c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
            out.append(text.substr(i, length));  // a printable character; C1 is 0xC2 0x80..0x9F
            i += length;
        } else {
            // Advances one byte, so the next is judged afresh: the C1 control 0xC2 0x85 comes out
            // as \302\205.
            AppendOctal(out, c);  // not UTF-8, or a C1 control: each of its bytes
            ++i;
        }
    }
    return out;
}

std::string ProblemLine(std::string_view message)
{
    return "camhost: " + EscapedText(message, Backslash::kKept) + "\n";
}

int Trouble(std::string_view message)
{
    std::fputs(ProblemLine(message).c_str(), stderr);
    return kExitTrouble;
}

void PathField(JsonWriter &json, std::string_view key, std::string_view path)
{
    json.Field(key, path);
    if (!IsUtf8(path)) {
        json.Field(std::string(key) + "Hex",
                   HexString(reinterpret_cast<const uint8_t *>(path.data()), path.size()));
    }
}

}  // namespace camhost
