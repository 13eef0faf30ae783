// The formats and arguments the bounds-checked prints are tested with, each with what the real
// library's engine makes of it: the result and every byte of the buffer. The stand-in's own suite
// checks it against these rows; beside the real library, it is compared with that library byte
// for byte, and the real library is checked against the rows too.
#ifndef CAM_TESTS_PLATFORM_FORMAT_CASES_H
#define CAM_TESTS_PLATFORM_FORMAT_CASES_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

namespace format_cases {

// One argument of a row's print, passed as the type it names.
struct Argument {
    enum Type {
        kNone,
        kInt,
        kLong,
        kLongLong,
        kSize,
        kDouble,
        kLongDouble,
        kString,
        kWideString,
        kPointer,  // the address in integer
        kTarget,   // the int a write-back would store into
    };
    Type type = kNone;
    long long integer = 0;
    long double floating = 0;
    const char *string = nullptr;
    const wchar_t *wide = nullptr;
};

constexpr Argument Int(int value) { return {Argument::kInt, value}; }
constexpr Argument Long(long value) { return {Argument::kLong, value}; }
constexpr Argument LongLong(long long value) { return {Argument::kLongLong, value}; }
constexpr Argument Size(long long value) { return {Argument::kSize, value}; }
constexpr Argument Double(double value) { return {Argument::kDouble, 0, value}; }
constexpr Argument LongDouble(long double value) { return {Argument::kLongDouble, 0, value}; }
constexpr Argument String(const char *value) { return {Argument::kString, 0, 0, value}; }
constexpr Argument WideString(const wchar_t *value)
{
    return {Argument::kWideString, 0, 0, {}, value};
}
constexpr Argument Pointer(uintptr_t address)
{
    return {Argument::kPointer, static_cast<long long>(address)};
}
constexpr Argument kTarget = {Argument::kTarget};

constexpr size_t kMaxArguments = 3;
// vsnprintf_truncated_s returns size - 1 for a text cut to size - 1 characters; snprintf_s(buf,
// size, size - 1, ...) gives the same buffer and -1.
constexpr int kCut = -2;

// Where the real library's result is undefined behaviour, the row holds the stand-in's own.
enum class Real { kSame, kUndefined };

struct FormatCase {
    const char *name;
    const char *format;
    Argument arguments[kMaxArguments];
    int result;        // of vsnprintf_truncated_s(buf, size, ...): the length, -1 or kCut
    const char *text;  // the buffer's string; after it the terminator, then untouched bytes
    size_t size = 64;
    // What an error leaves after the emptied first byte: the text written before it was met.
    const char *leftover = "";
    Real real = Real::kSame;
};

constexpr FormatCase kFormatCases[] = {
    // Refused: what the engine has no rule for. The buffer is only emptied.
    {"Positional", "%1$d", {Int(42)}, -1, ""},
    {"GroupingFlag", "%'d", {Int(42)}, -1, ""},
    {"HexFloat", "%a", {Double(1.5)}, -1, ""},
    {"ErrnoText", "%m", {Int(42)}, -1, ""},
    {"SecondPrecision", "%.5.3d", {Int(42)}, -1, ""},
    {"WidthAboveLimit", "%214748370d", {Int(42)}, -1, ""},
    {"StarWidthAboveLimit", "%*d", {Int(214748361), Int(42)}, -1, ""},
    {"StarPrecisionAboveLimit", "%.*d", {Int(214748361), Int(42)}, -1, ""},
    // A fault right after a text that filled the buffer exactly: the text stays written.
    {"FaultAfterFullBuffer", "abcde%", {}, -1, "", 5, "bcde"},
    {"FaultAfterConversion", "%s%", {String("abc")}, -1, "", 64, "bc"},
    // A width or precision up to 214748369 written, 214748360 from '*' (cut to 7 characters).
    {"LargestWrittenWidth", "%214748369d", {Int(42)}, kCut, "       ", 8},
    {"LargestStarWidth", "%*d", {Int(214748360), Int(42)}, kCut, "       ", 8},
    {"LargestStarPrecision", "%.*d", {Int(214748360), Int(42)}, kCut, "0000000", 8},

    // Flags, width and precision of integers.
    {"Plain", "%d", {Int(-42)}, 3, "-42"},
    {"Width", "%5d", {Int(42)}, 5, "   42"},
    {"LeftFlag", "%-5d", {Int(42)}, 5, "42   "},
    {"FlagAfterWidth", "%5-d", {Int(42)}, 5, "42   "},  // a flag after the width still counts
    {"NegativeStarWidth", "%*d", {Int(-5), Int(42)}, 5, "42   "},  // '-' and the magnitude
    {"ZeroFlag", "%05d", {Int(-42)}, 5, "-0042"},
    {"ZeroFlagAfterSpace", "% 05d", {Int(42)}, 5, " 0042"},
    {"ZeroFlagAfterPlus", "%+05d", {Int(42)}, 5, "+0042"},
    {"ZeroFlagWithLeft", "%-05d", {Int(42)}, 5, "42   "},
    {"ZeroFlagWithPrecision", "%05.3d", {Int(42)}, 5, "  042"},
    {"PlusOnZero", "%+d", {Int(0)}, 2, "+0"},
    {"Precision", "%.3d", {Int(-7)}, 4, "-007"},
    {"PrecisionZeroOfZero", "%.0d", {Int(0)}, 0, ""},
    {"NegativeStarPrecision", "%.*d", {Int(-1), Int(7)}, 1, "7"},
    {"Unsigned", "%u", {Int(-1)}, 10, "4294967295"},
    {"Octal", "%#o", {Int(8)}, 3, "010"},
    {"OctalZero", "%#.0o", {Int(0)}, 1, "0"},
    {"Hex", "%#x", {Int(42)}, 4, "0x2a"},
    {"HexZero", "%#x", {Int(0)}, 1, "0"},
    {"UpperHex", "%#X", {Int(255)}, 4, "0XFF"},

    // Sizes: each reads its own type and keeps only its own bits.
    {"SizeHh", "%hhd", {Int(300)}, 2, "44"},
    {"SizeHhNegative", "%hhd", {Int(255)}, 2, "-1"},
    {"SizeHhUnsigned", "%hhx", {Int(0x1ff)}, 2, "ff"},
    {"SizeH", "%hd", {Int(70000)}, 4, "4464"},
    {"SizeHUnsigned", "%hu", {Int(-1)}, 5, "65535"},
    {"SizeL", "%ld", {Long(1L << 40)}, 13, "1099511627776"},
    {"SizeLUnsigned", "%lu", {Long(-1)}, 20, "18446744073709551615"},
    {"SizeLl", "%lld", {LongLong(-1)}, 2, "-1"},
    {"SizeQ", "%qd", {LongLong(1LL << 40)}, 13, "1099511627776"},
    {"SizeZ", "%zu", {Size(1LL << 40)}, 13, "1099511627776"},
    {"SizeUpperZ", "%Zd", {Size(-1)}, 2, "-1"},
    {"SizeJ", "%jd", {LongLong(-1)}, 2, "-1"},
    {"SizeT", "%td", {Long(-1)}, 2, "-1"},
    {"SizeN", "%Nd", {Int(42)}, 2, "42"},
    // w is a size of its own (a wide character or string), not C23's wN: no digits may follow.
    {"WideSizeOnInteger", "%wd", {Int(42)}, 2, "42"},
    {"ExactWidthSize", "%w32d", {Int(42)}, -1, ""},
    // I is 64 bits unless I32 says otherwise; an I that starts no size stands for itself.
    {"SizeI", "%Id", {LongLong(1LL << 40)}, 13, "1099511627776"},
    {"SizeI64", "%I64x", {LongLong(1LL << 40)}, 11, "10000000000"},
    {"SizeI32", "%I32d", {Int(-1)}, 2, "-1"},
    {"LoneI", "%Is", {Int(42)}, 2, "Is"},

    // Pointers: "0x" and lower-case hex digits, or "(nil)".
    {"Pointer", "%p", {Pointer(0x1234)}, 6, "0x1234"},
    {"PointerLeft", "%-8p", {Pointer(0x1234)}, 8, "0x1234  "},
    {"PointerZeroFlag", "%010p", {Pointer(0x1234)}, 10, "0x00001234"},
    {"NullPointer", "%5p", {Pointer(0)}, 5, "(nil)"},

    // Characters and strings, narrow and wide.
    {"Char", "%-3c", {Int('a')}, 3, "a  "},
    {"CharZeroFlag", "%03c", {Int('a')}, 3, "  a"},
    {"WideChar", "%lc", {Int(L'a')}, 1, "a"},
    {"UpperC", "%C", {Int(L'a')}, 1, "a"},
    {"UpperCNarrow", "%hC", {Int('a')}, 1, "a"},
    {"String", "%6s", {String("abcd")}, 6, "  abcd"},
    {"StringLeft", "%-6s", {String("abcd")}, 6, "abcd  "},
    {"StringPrecision", "%.2s", {String("abcd")}, 2, "ab"},
    {"StringPrecisionZero", "%.0s", {String("abcd")}, 0, ""},
    {"StringNegativeStarPrecision", "%.*s", {Int(-1), String("abcd")}, 4, "abcd"},
    // A null string prints as "(null)", cut to the precision like any other.
    {"NullString", "%.3s", {String(nullptr)}, 3, "(nu"},
    {"WideString", "%ls", {WideString(L"ab")}, 2, "ab"},
    {"WideStringPrecision", "%.1ls", {WideString(L"ab")}, 1, "a"},
    // In the C locale a wide character beyond ASCII has no narrow form: a conversion error.
    {"WideCharBeyondAscii", "%lc", {Int(0x20ac)}, -1, ""},
    {"UpperS", "%-4S", {WideString(L"ab")}, 4, "ab  "},
    {"UpperSNarrow", "%hS", {String("ab")}, 2, "ab"},
    {"NullWideString", "%S", {WideString(nullptr)}, 6, "(null)"},

    // Floating point: the directive goes to the C library as written.
    {"Float", "%5.1f", {Double(1.5)}, 5, "  1.5"},
    {"FloatLeft", "%-10.2e", {Double(1.5)}, 10, "1.50e+00  "},
    {"FloatStarWidth", "%*f", {Int(-9), Double(1.5)}, 9, "1.500000 "},
    {"FloatStars", "%*.*f", {Int(6), Int(2), Double(1.5)}, 6, "  1.50"},
    // A '*' precision below zero is none: the default 6.
    {"FloatNegativeStarPrecision", "%.*f", {Int(-1), Double(1.5)}, 8, "1.500000"},
    {"FloatG", "%+G", {Double(1e-5)}, 6, "+1E-05"},
    {"LongDouble", "%Lf", {LongDouble(1.5L)}, 8, "1.500000"},
    // A precision that leaves no room for the integer part (309 digits and 40 more, 4932 and 40
    // for a long double, within 214748360) prints nothing; the rest goes on.
    {"FloatPrecisionWithoutRoom", "%.*f|", {Int(214748012), Double(1.5)}, 1, "|"},
    {"LongDoublePrecisionWithoutRoom", "%.214743389Lf|", {LongDouble(1.5L)}, 1, "|"},
    // The engine reads a double for ll and hands "%llf" to the C library, which reads a long
    // double: the stand-in prints the double.
    {"LongLongFloat", "%llf", {Double(1.5)}, 8, "1.500000", 64, "", Real::kUndefined},
    // w then f: a double. Debian 12's C library does not know the size w: it prints the
    // directive. "16n" is text, no write-back.
    {"WideSizeOnFloat", "%wf16n", {Double(1.5), kTarget}, 6, "%wf16n"},
    // As written, however long (the '0' flag 69 times, width 5).
    {"LongFloatDirective",
     "%0000000000000000000000000000000000000000000000000000000000000000000005.1f",
     {Double(1.5)},
     5,
     "001.5"},

    // Text around conversions.
    {"Percent", "100%%", {}, 4, "100%"},
    {"TextAndConversions", "<%s|%d>", {String("ab"), Int(7)}, 6, "<ab|7>"},
};

// Failure messages name the row by its format.
inline void PrintTo(const FormatCase &row, std::ostream *os) { *os << '"' << row.format << '"'; }

// Passes a row's arguments to print(args...): '*' fields and a value, then what follows it.
template <size_t kLeft, typename Print, typename... Passed>
int Pass(const Print &print, const Argument *next, const Argument *end, int *target,
         Passed... passed)
{
    if (next == end || next->type == Argument::kNone) {
        return print(passed...);
    }
    if constexpr (kLeft > 1) {
        if (next + 1 != end && next[1].type != Argument::kNone) {
            // Before the last: a '*' field's int, a string or a double (then the target).
            switch (next->type) {
                case Argument::kString:
                    return Pass<kLeft - 1>(print, next + 1, end, target, passed..., next->string);
                case Argument::kDouble:
                    return Pass<kLeft - 1>(print, next + 1, end, target, passed...,
                                           static_cast<double>(next->floating));
                default:
                    return Pass<kLeft - 1>(print, next + 1, end, target, passed...,
                                           static_cast<int>(next->integer));
            }
        }
    }
    switch (next->type) {
        case Argument::kInt:
            return print(passed..., static_cast<int>(next->integer));
        case Argument::kLong:
            return print(passed..., static_cast<long>(next->integer));
        case Argument::kLongLong:
            return print(passed..., next->integer);
        case Argument::kSize:
            return print(passed..., static_cast<size_t>(next->integer));
        case Argument::kDouble:
            return print(passed..., static_cast<double>(next->floating));
        case Argument::kLongDouble:
            return print(passed..., next->floating);
        case Argument::kString:
            return print(passed..., next->string);
        case Argument::kWideString:
            return print(passed..., next->wide);
        case Argument::kPointer:
            return print(passed...,
                         reinterpret_cast<const void *>(static_cast<uintptr_t>(next->integer)));
        default:
            return print(passed..., target);
    }
}

// Calls print(args...) with the row's arguments; a write-back would store into target.
template <typename Print>
int PrintRow(const FormatCase &row, int *target, const Print &print)
{
    return Pass<kMaxArguments>(print, row.arguments, row.arguments + kMaxArguments, target);
}

// The two prints as print(buf, size, format, args...): snprintf_s with the count one below the
// size, so that the size is the limit, and vsnprintf_truncated_s.
template <int (*kPrint)(char *, size_t, size_t, const char *, ...)>
auto SnprintfS()
{
    return [](char *buf, size_t size, const char *format, auto... args) {
        // Called through a pointer: a row without arguments is no format-security fault.
        int (*print)(char *, size_t, size_t, const char *, ...) = kPrint;
        return print(buf, size, size - 1, format, args...);
    };
}

template <int (*kPrint)(char *, size_t, const char *, va_list)>
int VsnprintfTruncatedS(char *strDest, size_t destMax, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int len = kPrint(strDest, destMax, format, args);
    va_end(args);
    return len;
}

// A print's buffer lies at the start of an arena larger than any row's size.
constexpr size_t kArena = 128;
constexpr char kUntouched = '@';
constexpr int kTargetValue = 12345;

// A print's result and the arena up to its last touched byte, as readable text.
inline std::string Shown(int result, const char *arena, int target)
{
    size_t touched = kArena;
    while (touched > 0 && arena[touched - 1] == kUntouched) {
        --touched;
    }
    std::string shown = std::to_string(result) + " \"";
    for (size_t i = 0; i < touched; ++i) {
        const auto c = static_cast<unsigned char>(arena[i]);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped,
                      c == 0                  ? "\\0"
                      : c < 0x20 || c >= 0x7f ? "\\x%02x"
                                              : "%c",
                      c);
        shown += escaped;
    }
    shown += '"';
    return target == kTargetValue ? shown : shown + ", written through the target";
}

// Prints the row with print(buf, size, format, args...) and shows what came of it.
template <typename Print>
std::string Rendered(const FormatCase &row, const Print &print)
{
    char arena[kArena];
    std::memset(arena, kUntouched, kArena);
    int target = kTargetValue;
    const int result = PrintRow(
        row, &target, [&](auto... args) { return print(arena, row.size, row.format, args...); });
    return Shown(result, arena, target);
}

// What the row expects, shown the same way; a cut text gives cutResult.
inline std::string Expected(const FormatCase &row, int cutResult)
{
    char arena[kArena];
    std::memset(arena, kUntouched, kArena);
    const size_t length = std::strlen(row.text);
    std::memcpy(arena, row.text, length + 1);
    std::memcpy(arena + length + 1, row.leftover, std::strlen(row.leftover));
    return Shown(row.result == kCut ? cutResult : row.result, arena, kTargetValue);
}

}  // namespace format_cases

#endif  // CAM_TESTS_PLATFORM_FORMAT_CASES_H
