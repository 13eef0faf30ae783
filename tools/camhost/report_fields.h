// How the reports show the plug-in's fields: numbers in hex, byte fields in hex and as text.
// Shared by the report of one image and the batch's rows and summary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/camhost/host_facts.h"
#include "tools/camhost/json_writer.h"

namespace camhost {

std::string Hex8(uint8_t value);    // "0x4E"
std::string Hex16(uint16_t value);  // "0x010B"
std::string Hex32(uint32_t value);  // "0x0000ABCD"
// Two lower-case hex digits a byte, nothing between them.
std::string HexString(const uint8_t *bytes, size_t count);

// A byte field read as text: trailing zero bytes are padding; anything else that is not
// printable ASCII shows as '.'.
struct FieldText {
    std::string text;
    bool printable = true;
};
FieldText TextOf(const uint8_t *bytes, size_t count);

// The bytes of the serial number that GetSN filled (snLen, at most the record's size).
size_t SerialLength(const PluginAnswers &answers);

// A serial number as the batch shows it: its text when every byte is printable (zero padding
// dropped), else its bytes in hex up to the last one that is not zero.
std::string SerialShown(const uint8_t *bytes, size_t count);

// Text from outside (a file name, the sensor name, a plug-in's record) as the text outputs and
// every message show it, as `ls -b` shows a name but for spaces, which stay: a control character
// (C0, DEL, C1) or a byte that is not UTF-8 as a C escape (\n, \r, \t, ...) or \ooo in octal, a
// backslash doubled, the rest as it is. So such text never breaks a line or reaches the terminal
// as a control sequence, and no two names look alike. JSON and CSV keep the bytes instead.
enum class Backslash { kDoubled, kKept };
std::string EscapedText(std::string_view text, Backslash backslash = Backslash::kDoubled);

// "camhost: MESSAGE\n", the message escaped: how every problem reaches stderr. Messages are
// composed with the bytes as they are, and escaped only here; a backslash stays as it is, since
// the names a message quotes from a plug-in file come escaped already ("_h\x0Alog_").
std::string ProblemLine(std::string_view message);
// The problem line on stderr; the exit status of trouble (kExitTrouble), to return.
int Trouble(std::string_view message);

// A path in JSON: the string under `key`; when the path is not UTF-8 (its string then holds
// each stray byte as the code point of the same number, as JsonQuote does), also its bytes in
// hex under `key` + "Hex", so that it is not taken for a UTF-8 name that looks the same.
void PathField(JsonWriter &json, std::string_view key, std::string_view path);

// `key`: the number, or null when there is none.
template <typename T>
void OptionalNumber(JsonWriter &json, const char *key, const std::optional<T> &value)
{
    json.Key(key);
    if (value) {
        json.Number(*value);
    } else {
        json.Null();
    }
}

}  // namespace camhost
