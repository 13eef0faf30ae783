#include "tools/camhost/report_fields.h"

#include <cstdio>

namespace camhost {
namespace {

std::string Format(const char *format, unsigned int value)
{
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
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
    while (length > 1 && bytes[length - 1] == 0) {
        --length;
    }
    return HexString(bytes, length);
}

}  // namespace camhost
