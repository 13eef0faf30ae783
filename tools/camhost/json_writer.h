// A small JSON writer: nested objects and arrays, indented or on one line, strings escaped so
// that any byte sequence (a sensor name, a record text) comes out as valid JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace camhost {

// kIndented: two-space indentation, for people. kOneLine: the same text without its line
// breaks and indentation, for JSON Lines. Either way the document ends in a newline.
enum class JsonLayout { kIndented, kOneLine };

class JsonWriter {
public:
    explicit JsonWriter(std::string &out, JsonLayout layout = JsonLayout::kIndented)
        : out_(out), layout_(layout)
    {
    }

    void BeginObject();
    void EndObject();
    // A compact array keeps its values on one line: for short lists of numbers.
    void BeginArray(bool compact = false);
    void EndArray();
    // Inside an object: the key of the value (or container) that follows.
    void Key(std::string_view key);

    void String(std::string_view text);
    void Number(int64_t value);
    void Bool(bool value);
    void Null();

    // Key and value in one, for the common case.
    void Field(std::string_view key, std::string_view text);
    void Field(std::string_view key, const char *text) { Field(key, std::string_view(text)); }
    template <typename T,
              std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    void Field(std::string_view key, T value)
    {
        Key(key);
        Number(static_cast<int64_t>(value));
    }
    void Field(std::string_view key, bool value);

private:
    void BeforeValue();
    void NewLine();

    struct Level {
        bool isObject;
        bool compact;
        int count;
    };
    std::string &out_;
    JsonLayout layout_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

// The length of the valid UTF-8 sequence of two to four bytes at `at`, or 0 when the byte
// there starts none (an ASCII byte included).
size_t Utf8SequenceLength(std::string_view text, size_t at);

// Whether the text is valid UTF-8 throughout (JsonQuote keeps it as it is).
bool IsUtf8(std::string_view text);

// The text as a JSON string literal, quotes included. Bytes that are not valid UTF-8 are kept
// as the code points U+0080..U+00FF, so that nothing is lost or rejected.
std::string JsonQuote(std::string_view text);

}  // namespace camhost
