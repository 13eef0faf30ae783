// camhost's JSON strings: every byte sequence (a sensor name, a serial number, a record text)
// must come out as one valid JSON string. Control bytes are escaped, valid UTF-8 is kept, and
// every byte of an invalid sequence becomes the code point of the same number (U+0080..U+00FF).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tools/camhost/json_writer.h"

namespace {

using camhost::JsonQuote;

struct QuoteCase {
    const char *name;
    std::string text;
    const char *json;
};

// clang-format off: input bytes, then the literal JSON expected
const QuoteCase kQuoteCases[] = {
    {"empty", "", R"("")"},
    {"plain ASCII", "ABC_SUNNY 0x4E ~", R"("ABC_SUNNY 0x4E ~")"},
    {"two-character escapes", "\"\\\n\r\t\b\f", R"("\"\\\n\r\t\b\f")"},
    {"NUL and the other control bytes", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
    {"DEL", "\x7f", R"("\u007f")"},
    {"space and slash are plain", " /", R"(" /")"},
    // Valid UTF-8 of each length stays as it is.
    {"two-byte sequence", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
    {"three-byte sequence", "\xe2\x82\xac", "\"\xe2\x82\xac\""},
    {"four-byte sequence", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
    {"largest code point U+10FFFF", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
    // The smallest code point of each length, and either side of the surrogates.
    {"U+0080", "\xc2\x80", "\"\xc2\x80\""},
    {"U+0800", "\xe0\xa0\x80", "\"\xe0\xa0\x80\""},
    {"U+10000", "\xf0\x90\x80\x80", "\"\xf0\x90\x80\x80\""},
    {"U+D7FF and U+E000", "\xed\x9f\xbf\xee\x80\x80", "\"\xed\x9f\xbf\xee\x80\x80\""},
    // Not UTF-8: each byte escaped on its own.
    {"lone continuation byte", "\x80", R"("\u0080")"},
    {"byte 0xFF", "\xff", R"("\u00ff")"},
    {"overlong two-byte form of '/'", "\xc0\xaf", R"("\u00c0\u00af")"},
    {"overlong three-byte form", "\xe0\x80\xaf", R"("\u00e0\u0080\u00af")"},
    // Overlong forms of the largest code point one length shorter.
    {"overlong U+007F", "\xc1\xbf", R"("\u00c1\u00bf")"},
    {"overlong U+07FF", "\xe0\x9f\xbf", R"("\u00e0\u009f\u00bf")"},
    {"overlong U+FFFF", "\xf0\x8f\xbf\xbf", R"("\u00f0\u008f\u00bf\u00bf")"},
    {"surrogate U+D800", "\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},
    {"surrogate U+DFFF", "\xed\xbf\xbf", R"("\u00ed\u00bf\u00bf")"},
    {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},
    {"sequence cut by the end", "\xe2\x82", R"("\u00e2\u0082")"},
    {"lead byte before ASCII",
     "\xc3"
     "A",
     R"("\u00c3A")"},
    {"mixed", std::string("N\x00\xc3\xa9\xff\n", 6), "\"N\\u0000\xc3\xa9\\u00ff\\n\""},
};
// clang-format on

TEST(JsonQuote, EscapesControlAndInvalidBytesAndKeepsUtf8)
{
    for (const QuoteCase &c : kQuoteCases) {
        EXPECT_EQ(JsonQuote(c.text), c.json) << c.name;
    }
    // A sequence cut by the end of the view, though not of the memory behind it.
    const std::string euro = "\xe2\x82\xac";
    EXPECT_EQ(JsonQuote(std::string_view(euro).substr(0, 2)), R"("\u00e2\u0082")");
}

// One document in both layouts: the one-line layout is the indented one without its line
// breaks and indentation, still ending in a newline, so that it is one JSON Lines record.
void WriteDocument(camhost::JsonWriter &json)
{
    json.BeginObject();
    json.Field("sensor\tname", std::string("a\x01\xc3\xa9\xfe", 5));
    json.Key("serial");
    json.BeginArray(/*compact=*/true);
    json.String("\x7f");
    json.Number(-1);
    json.EndArray();
    json.Key("records");
    json.BeginArray();
    json.BeginObject();
    json.Field("text", "line\n");
    json.EndObject();
    json.EndArray();
    json.Key("empty");
    json.BeginObject();
    json.EndObject();
    json.Key("none");
    json.BeginArray();
    json.EndArray();
    json.EndObject();
}

TEST(JsonWriter, KeysAndValuesAreQuotedTheSameWayInBothLayouts)
{
    std::string indented;
    camhost::JsonWriter pretty(indented);
    WriteDocument(pretty);
    EXPECT_EQ(indented,
              "{\n"
              "  \"sensor\\tname\": \"a\\u0001\xc3\xa9\\u00fe\",\n"
              "  \"serial\": [\"\\u007f\", -1],\n"
              "  \"records\": [\n"
              "    {\n"
              "      \"text\": \"line\\n\"\n"
              "    }\n"
              "  ],\n"
              "  \"empty\": {},\n"
              "  \"none\": []\n"
              "}\n");

    std::string line;
    camhost::JsonWriter oneLine(line, camhost::JsonLayout::kOneLine);
    WriteDocument(oneLine);
    EXPECT_EQ(line,
              "{\"sensor\\tname\": \"a\\u0001\xc3\xa9\\u00fe\",\"serial\": [\"\\u007f\", -1],"
              "\"records\": [{\"text\": \"line\\n\"}],\"empty\": {},\"none\": []}\n");
}

}  // namespace
