/*
 * Builds JSON text by appending to a string that the caller owns. A stack of open containers
 * (levels_) decides commas, line breaks and indentation: each value passes through BeforeValue,
 * which separates it from its predecessor, and Key does the same for object members. Calls must
 * nest properly, with a Key before each value in an object, as nothing here checks the order.
 * JsonQuote escapes keys and strings, using Utf8SequenceLength to tell real UTF-8 from stray
 * bytes.
 */
#include "tools/camhost/json_writer.h"

#include <cstdio>

namespace camhost {
namespace {

// The buffer fits a backslash, the u, four hex digits and the terminator, so code points up to
// 0xFFFF; JsonQuote passes single bytes only.
void AppendEscape(std::string &out, unsigned int codePoint)
{
    char escape[8];
    std::snprintf(escape, sizeof(escape), "\\u%04x", codePoint);
    out += escape;
}

// The two-character escapes JSON defines; nullptr for every other byte.
const char *ShortEscape(unsigned char c)
{
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        default:
            return nullptr;
    }
}

}  // namespace

// `at` must lie inside the text, as the lead byte is read before any length check. The lead byte
// gives the length and the top bits, and each continuation byte adds six more: C3 A9 gives 3, then
// 3 * 64 + 0x29 = 0xE9, so 2 is returned.
size_t Utf8SequenceLength(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    uint32_t minimum = 0;
    uint32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07U;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0U) != 0x80U) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3FU);
    }
    // Refuses surrogates (ED A0 80 would be 0xD800) and overlong forms: E0 80 AF decodes to 0x2F,
    // below the 0x800 that needs three bytes.
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    return codePoint < minimum || codePoint > 0x10FFFF || surrogate ? 0 : length;
}

bool IsUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
        } else if (const size_t length = Utf8SequenceLength(text, i); length != 0) {
            i += length;
        } else {
            return false;
        }
    }
    return true;
}

std::string JsonQuote(std::string_view text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (const char *escape = ShortEscape(c)) {
            out += escape;
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            AppendEscape(out, c);
            ++i;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (const size_t length = Utf8SequenceLength(text, i); length != 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Only this one byte is consumed, so a valid sequence right after a stray byte is
            // still recognised.
            AppendEscape(out, c);
            ++i;
        }
    }
    out.push_back('"');
    return out;
}

void JsonWriter::NewLine()
{
    if (layout_ == JsonLayout::kOneLine) {
        return;
    }
    out_.push_back('\n');
    out_.append(levels_.size() * 2, ' ');
}

// A value after a key is already separated and counted by Key, so only the flag is cleared. A
// top-level value has no level and needs no separator.
void JsonWriter::BeforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) {
        return;
    }
    Level &level = levels_.back();
    if (level.count++ > 0) {
        out_ += level.compact ? ", " : ",";
    }
    if (!level.compact) {
        NewLine();
    }
}

void JsonWriter::Key(std::string_view key)
{
    if (levels_.back().count++ > 0) {
        out_.push_back(',');
    }
    NewLine();
    out_ += JsonQuote(key);
    out_ += ": ";
    afterKey_ = true;
}

void JsonWriter::BeginObject()
{
    // Called before the push, so that the comma and the count go to the enclosing container and
    // not to the new one.
    BeforeValue();
    out_.push_back('{');
    levels_.push_back({true, false, 0});
}

void JsonWriter::EndObject()
{
    // Read before the pop, which discards the level. Popping before NewLine puts the closing brace
    // at the parent's indentation; an empty object stays {}.
    const bool empty = levels_.back().count == 0;
    levels_.pop_back();
    if (!empty) {
        NewLine();
    }
    out_.push_back('}');
    // Closing the outermost object ends the document, so one-line objects written one after
    // another each get their own line.
    if (levels_.empty()) {
        out_.push_back('\n');
    }
}

void JsonWriter::BeginArray(bool compact)
{
    BeforeValue();
    out_.push_back('[');
    levels_.push_back({false, compact, 0});
}

void JsonWriter::EndArray()
{
    const bool breakLine = levels_.back().count > 0 && !levels_.back().compact;
    levels_.pop_back();
    if (breakLine) {
        NewLine();
    }
    out_.push_back(']');
}

void JsonWriter::String(std::string_view text)
{
    BeforeValue();
    out_ += JsonQuote(text);
}

void JsonWriter::Number(int64_t value)
{
    BeforeValue();
    out_ += std::to_string(value);
}

void JsonWriter::Bool(bool value)
{
    BeforeValue();
    out_ += value ? "true" : "false";
}

void JsonWriter::Null()
{
    BeforeValue();
    out_ += "null";
}

void JsonWriter::Field(std::string_view key, std::string_view text)
{
    Key(key);
    String(text);
}

void JsonWriter::Field(std::string_view key, bool value)
{
    Key(key);
    Bool(value);
}

}  // namespace camhost
