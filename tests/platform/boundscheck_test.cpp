// The bounds-checked functions, row by row of their result tables. Built against our stand-in
// and against the real library alike: where they part, the real library is right. Every buffer
// sits in a patterned arena, so that "untouched", "cleared" and "written past the limit" all show.

#include "securec.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "format_cases.h"

namespace {

constexpr size_t kMax = SECUREC_MEM_MAX_LEN;  // 0x7fffffff
// An int of -1 passed as a size: sign extension makes it the largest size_t.
constexpr size_t kMinusOne = static_cast<size_t>(static_cast<std::ptrdiff_t>(-1));
constexpr size_t kArena = 128;
constexpr size_t kDest = 32;  // destination offset in the arena; sources sit around it

enum class Effect { kUntouched, kCopied, kFilled };

// ---------------------------------------------------------------------------------------------
// memcpy_s

constexpr std::ptrdiff_t kNullSrc = PTRDIFF_MIN;

struct MemcpyCase {
    const char *name;
    bool nullDest;
    size_t destMax;
    std::ptrdiff_t srcOffset;  // source position relative to dest, or kNullSrc
    size_t count;
    errno_t result;
    Effect effect;  // kCopied: from the source; kFilled: with zeros
    size_t bytes;   // how many bytes from dest change
};

constexpr MemcpyCase kMemcpyCases[] = {
    // All valid, source far away: 8 bytes copied.
    {"Copies", false, 16, 64, 8, EOK, Effect::kCopied, 8},
    // destMax == MAX is still valid; only count bytes are touched.
    {"CopiesWithLargestDestMax", false, kMax, 64, 8, EOK, Effect::kCopied, 8},
    // Source ends right where dest starts, or starts right after dest ends: no shared byte.
    {"CopiesFromAdjacentBefore", false, 16, -8, 8, EOK, Effect::kCopied, 8},
    {"CopiesFromAdjacentAfter", false, 16, 8, 8, EOK, Effect::kCopied, 8},
    {"CopiesExactlyDestMax", false, 16, 64, 16, EOK, Effect::kCopied, 16},
    // destMax 0 / MAX + 1 / a negative int: out of range before anything else, even a null dest.
    {"DestMaxZero", false, 0, 64, 8, ERANGE, Effect::kUntouched, 0},
    {"DestMaxAboveMax", false, kMax + 1, 64, 8, ERANGE, Effect::kUntouched, 0},
    {"DestMaxNegativeInt", false, kMinusOne, 64, 8, ERANGE, Effect::kUntouched, 0},
    {"DestMaxZeroBeatsNullDest", true, 0, kNullSrc, 8, ERANGE, Effect::kUntouched, 0},
    // Null dest comes before a count that is too large.
    {"NullDest", true, 16, 64, 8, EINVAL, Effect::kUntouched, 0},
    {"NullDestBeatsCount", true, 16, 64, 17, EINVAL, Effect::kUntouched, 0},
    // Null source: destMax bytes zeroed, even for count 0; before a count that is too large.
    {"NullSrc", false, 16, kNullSrc, 8, EINVAL_AND_RESET, Effect::kFilled, 16},
    {"NullSrcCountZero", false, 16, kNullSrc, 0, EINVAL_AND_RESET, Effect::kFilled, 16},
    {"NullSrcBeatsCount", false, 16, kNullSrc, 17, EINVAL_AND_RESET, Effect::kFilled, 16},
    // count 17 > destMax 16: all 16 bytes zeroed, not one more; before an overlap.
    {"CountAboveDestMax", false, 16, 64, 17, ERANGE_AND_RESET, Effect::kFilled, 16},
    {"CountNegativeInt", false, 16, 64, kMinusOne, ERANGE_AND_RESET, Effect::kFilled, 16},
    {"CountBeatsOverlap", false, 16, 4, 17, ERANGE_AND_RESET, Effect::kFilled, 16},
    // Source 4 after / 4 before dest with count 8: they share 4 bytes; destMax 16 zeroed.
    {"OverlapSrcAfter", false, 16, 4, 8, EOVERLAP_AND_RESET, Effect::kFilled, 16},
    {"OverlapSrcBefore", false, 16, -4, 8, EOVERLAP_AND_RESET, Effect::kFilled, 16},
    // One shared byte is enough: src = dest + 7 with count 8.
    {"OverlapByOneByte", false, 16, 7, 8, EOVERLAP_AND_RESET, Effect::kFilled, 16},
    // Nothing to copy: success, untouched.
    {"CountZero", false, 16, 64, 0, EOK, Effect::kUntouched, 0},
    {"SameAddress", false, 16, 0, 8, EOK, Effect::kUntouched, 0},
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const MemcpyCase &row, std::ostream *os) { *os << row.name; }

class MemcpySTest : public ::testing::TestWithParam<MemcpyCase> {};

TEST_P(MemcpySTest, ResultAndDestination)
{
    const MemcpyCase &c = GetParam();
    unsigned char arena[kArena];
    for (size_t i = 0; i < kArena; ++i) {
        arena[i] = static_cast<unsigned char>(0x80 + i);  // no zero, every byte distinct
    }
    unsigned char before[kArena];
    std::memcpy(before, arena, kArena);

    unsigned char *dest = c.nullDest ? nullptr : arena + kDest;
    const unsigned char *src = c.srcOffset == kNullSrc ? nullptr : arena + kDest + c.srcOffset;
    EXPECT_EQ(memcpy_s(dest, c.destMax, src, c.count), c.result);

    for (size_t i = 0; i < kArena; ++i) {
        unsigned char want = before[i];
        if (i >= kDest && i < kDest + c.bytes) {
            want = c.effect == Effect::kFilled ? 0 : before[i + c.srcOffset];
        }
        EXPECT_EQ(arena[i], want) << "arena byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(boundscheck, MemcpySTest, ::testing::ValuesIn(kMemcpyCases),
                         [](const auto &row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// memset_s

struct MemsetCase {
    const char *name;
    bool nullDest;
    size_t destMax;
    int c;
    size_t count;
    errno_t result;
    size_t bytes;      // how many bytes from dest are set
    unsigned char to;  // to this value
};

constexpr MemsetCase kMemsetCases[] = {
    {"Fills", false, 16, 0x5a, 8, EOK, 8, 0x5a},
    {"FillsExactlyDestMax", false, 16, 0x5a, 16, EOK, 16, 0x5a},
    {"FillsWithLargestDestMax", false, kMax, 0x5a, 8, EOK, 8, 0x5a},
    // Only the low byte of c counts: 0x15a fills with 0x5a, -1 with 0xff.
    {"FillsWithLowByte", false, 16, 0x15a, 8, EOK, 8, 0x5a},
    {"FillsWithMinusOne", false, 16, -1, 8, EOK, 8, 0xff},
    {"DestMaxZero", false, 0, 0x5a, 8, ERANGE, 0, 0},
    {"DestMaxAboveMax", false, kMax + 1, 0x5a, 8, ERANGE, 0, 0},
    {"DestMaxNegativeInt", false, kMinusOne, 0x5a, 8, ERANGE, 0, 0},
    {"DestMaxZeroBeatsNullDest", true, 0, 0x5a, 8, ERANGE, 0, 0},
    {"NullDest", true, 16, 0x5a, 8, EINVAL, 0, 0},
    {"NullDestBeatsCount", true, 16, 0x5a, 17, EINVAL, 0, 0},
    // count above destMax: destMax bytes are still set to c (not to zero).
    {"CountAboveDestMax", false, 16, 0x5a, 17, ERANGE_AND_RESET, 16, 0x5a},
    {"CountNegativeInt", false, 16, 0x5a, kMinusOne, ERANGE_AND_RESET, 16, 0x5a},
    {"CountZero", false, 16, 0x5a, 0, EOK, 0, 0},
};

void PrintTo(const MemsetCase &row, std::ostream *os) { *os << row.name; }

class MemsetSTest : public ::testing::TestWithParam<MemsetCase> {};

TEST_P(MemsetSTest, ResultAndDestination)
{
    const MemsetCase &c = GetParam();
    unsigned char arena[kArena];
    std::memset(arena, 0xa5, kArena);

    EXPECT_EQ(memset_s(c.nullDest ? nullptr : arena + kDest, c.destMax, c.c, c.count), c.result);

    for (size_t i = 0; i < kArena; ++i) {
        const bool set = i >= kDest && i < kDest + c.bytes;
        EXPECT_EQ(arena[i], set ? c.to : 0xa5) << "arena byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(boundscheck, MemsetSTest, ::testing::ValuesIn(kMemsetCases),
                         [](const auto &row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// The two prints. Every format gets the arguments ("abcd", 42); the usual one makes the
// 7-character text "abcd-42".

constexpr char kFmt[] = "%s-%d";
constexpr char kSentinel = '@';
// Width above INT_MAX: the C library reports it as an error.
constexpr char kBadWidth[] = "%2147483648d";

struct PrintCase {
    const char *name;
    bool nullDest;
    size_t destMax;
    size_t count;  // snprintf_s only
    const char *format;
    int result;
    const char *text;  // what the buffer holds as a string; nullptr: untouched
    size_t dirty;      // the buffer from here on must be untouched
};

void PrintTo(const PrintCase &row, std::ostream *os) { *os << row.name; }

// Checks the buffer after a print: the string it starts with and the untouched rest.
void ExpectBuffer(const char *buf, const PrintCase &c)
{
    if (c.text != nullptr) {
        EXPECT_STREQ(buf, c.text);
    }
    const size_t from = c.text == nullptr ? 0 : c.dirty;
    for (size_t i = from; i < kArena; ++i) {
        EXPECT_EQ(buf[i], kSentinel) << "byte " << i;
    }
}

constexpr PrintCase kSnprintfCases[] = {
    // Bad arguments: untouched unless the buffer is usable, then just emptied.
    {"NullFormat", false, 16, 15, nullptr, -1, "", 1},
    {"NullDest", true, 16, 15, kFmt, -1, nullptr, 0},
    {"DestMaxZero", false, 0, 15, kFmt, -1, nullptr, 0},
    {"DestMaxAboveMax", false, kMax + 1, 15, kFmt, -1, nullptr, 0},
    {"DestMaxNegativeInt", false, kMinusOne, 15, kFmt, -1, nullptr, 0},
    // GetTime with len 0: capacity 0 and count -1, nothing written.
    {"DestMaxZeroCountMinusOne", false, 0, kMinusOne, kFmt, -1, nullptr, 0},
    // count MAX is one too many; MAX - 1 is the largest real limit. A count of -1 is no
    // "unlimited" either, even for a text that fits.
    {"CountMax", false, 16, kMax, kFmt, -1, "", 1},
    {"CountMinusOne", false, 16, kMinusOne, kFmt, -1, "", 1},
    {"CountMinusTwo", false, 16, kMinusOne - 1, kFmt, -1, "", 1},
    {"CountMaxMinusOne", false, 16, kMax - 1, kFmt, 7, "abcd-42", 8},
    // destMax > count, text longer than count: cut to count, terminated, and -1.
    {"CutToCount", false, 16, 4, kFmt, -1, "abcd", 5},
    {"CutToCountZero", false, 16, 0, kFmt, -1, "", 1},
    // GetTime with len 19: count 18 keeps 18 characters of a longer text.
    {"CutToCountOneBelowDestMax", false, 7, 6, kFmt, -1, "abcd-4", 7},
    // The format is not read past the cut: a fault there goes unseen.
    {"FaultPastTheCut", false, 16, 4, "abcdefgh%", -1, "abcd", 5},
    // destMax > count, fits: the length.
    {"FitsCount", false, 16, 7, kFmt, 7, "abcd-42", 8},
    {"FitsCountOneBelowDestMax", false, 8, 7, kFmt, 7, "abcd-42", 8},
    {"FitsLargestDestMax", false, kMax, 10, kFmt, 7, "abcd-42", 8},
    {"EmptyText", false, 1, 0, "", 0, "", 1},
    // destMax <= count, 7 characters do not fit in 6: emptied (only destMax bytes touched).
    {"NoRoomInDestMax", false, 7, 7, kFmt, -1, "", 7},
    // destMax <= count, fits in destMax - 1.
    {"FitsDestMax", false, 8, 8, kFmt, 7, "abcd-42", 8},
    // Conversion errors: emptied.
    {"BadWidth", false, 16, 15, kBadWidth, -1, "", 16},
    // "%%n" is a percent sign and an n, not a write-back; "n" after a conversion is text.
    {"PercentN", false, 16, 15, "%%n", 2, "%n", 3},
    {"TextNAfterConversion", false, 16, 15, "%s%%n%dn", 9, "abcd%n42n", 10},
};

class SnprintfSTest : public ::testing::TestWithParam<PrintCase> {};

TEST_P(SnprintfSTest, ResultAndBuffer)
{
    const PrintCase &c = GetParam();
    char arena[kArena];
    std::memset(arena, kSentinel, kArena);
    EXPECT_EQ(snprintf_s(c.nullDest ? nullptr : arena, c.destMax, c.count, c.format, "abcd", 42),
              c.result);
    ExpectBuffer(arena, c);
}

INSTANTIATE_TEST_SUITE_P(boundscheck, SnprintfSTest, ::testing::ValuesIn(kSnprintfCases),
                         [](const auto &row) { return std::string(row.param.name); });

// vsnprintf_truncated_s with its arguments given here.
constexpr auto CallTruncated = format_cases::VsnprintfTruncatedS<vsnprintf_truncated_s>;

constexpr PrintCase kTruncatedCases[] = {
    {"NullFormat", false, 16, 0, nullptr, -1, "", 1},
    {"NullDest", true, 16, 0, kFmt, -1, nullptr, 0},
    {"DestMaxZero", false, 0, 0, kFmt, -1, nullptr, 0},
    {"DestMaxAboveMax", false, kMax + 1, 0, kFmt, -1, nullptr, 0},
    {"DestMaxNegativeInt", false, kMinusOne, 0, kFmt, -1, nullptr, 0},
    // Fits in destMax - 1: 7 characters in 8 bytes.
    {"Fits", false, 8, 0, kFmt, 7, "abcd-42", 8},
    {"FitsLargestDestMax", false, kMax, 0, kFmt, 7, "abcd-42", 8},
    // Does not fit: cut to destMax - 1 characters and that count returned (not an error).
    {"CutByOne", false, 7, 0, kFmt, 6, "abcd-4", 7},
    {"Cut", false, 5, 0, kFmt, 4, "abcd", 5},
    {"CutToNothing", false, 1, 0, kFmt, 0, "", 1},
    // A fault past the cut goes unseen; one before it is an error.
    {"FaultPastTheCut", false, 5, 0, "abcdefgh%", 4, "abcd", 5},
    {"FaultBeforeTheCut", false, 5, 0, "abcd%", -1, "", 5},
    {"BadWidth", false, 16, 0, kBadWidth, -1, "", 16},
    {"PercentN", false, 16, 0, "%%n", 2, "%n", 3},
};

class VsnprintfTruncatedSTest : public ::testing::TestWithParam<PrintCase> {};

TEST_P(VsnprintfTruncatedSTest, ResultAndBuffer)
{
    const PrintCase &c = GetParam();
    char arena[kArena];
    std::memset(arena, kSentinel, kArena);
    EXPECT_EQ(CallTruncated(c.nullDest ? nullptr : arena, c.destMax, c.format, "abcd", 42),
              c.result);
    ExpectBuffer(arena, c);
}

INSTANTIATE_TEST_SUITE_P(boundscheck, VsnprintfTruncatedSTest, ::testing::ValuesIn(kTruncatedCases),
                         [](const auto &row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// %n in any spelling: refused before it could store through its pointer argument.

struct WriteBackFormat {
    const char *name;
    const char *format;
    int stars;  // '*' fields before the pointer, each taking an int argument
};

void PrintTo(const WriteBackFormat &row, std::ostream *os) { *os << '"' << row.format << '"'; }

constexpr WriteBackFormat kWriteBackFormats[] = {
    {"Plain", "%n", 0},
    {"InText", "ab%ncd", 0},
    {"Width", "%5n", 0},
    {"ZeroFlag", "%05n", 0},
    {"SpaceFlag", "% n", 0},
    {"AllFlags", "%-+ #0'I5n", 0},
    {"Precision", "%.3n", 0},
    {"Positional", "%1$n", 0},
    {"Hh", "%hhn", 0},
    {"H", "%hn", 0},
    {"L", "%ln", 0},
    {"Ll", "%lln", 0},
    {"J", "%jn", 0},
    {"Z", "%zn", 0},
    {"UpperZ", "%Zn", 0},
    {"T", "%tn", 0},
    {"Q", "%qn", 0},
    {"UpperL", "%Ln", 0},
    {"W32", "%w32n", 0},
    {"AfterPercentSign", "%%%n", 0},
    {"StarWidth", "%*n", 1},
    {"StarPrecision", "%.*n", 1},
    {"StarsAndLl", "%-*.*lln", 2},
    {"PositionalStar", "%2$*1$n", 1},
};

class WriteBackTest : public ::testing::TestWithParam<WriteBackFormat> {
protected:
    // Passes the '*' arguments (3, 2) the format asks for, then the pointer %n would use.
    template <typename Print>
    void Check(Print print)
    {
        const WriteBackFormat &f = GetParam();
        char buf[16];
        std::memset(buf, kSentinel, sizeof buf);
        int target = 12345;
        int result = 0;
        switch (f.stars) {
            case 0:
                result = print(buf, f.format, &target);
                break;
            case 1:
                result = print(buf, f.format, 3, &target);
                break;
            default:
                result = print(buf, f.format, 3, 2, &target);
                break;
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(buf[0], '\0');
        EXPECT_EQ(target, 12345);
    }
};

TEST_P(WriteBackTest, RefusedBySnprintfS)
{
    Check([](char *buf, const char *format, auto... args) {
        return snprintf_s(buf, 16, 15, format, args...);
    });
}

TEST_P(WriteBackTest, RefusedByVsnprintfTruncatedS)
{
    Check([](char *buf, const char *format, auto... args) {
        return CallTruncated(buf, 16, format, args...);
    });
}

INSTANTIATE_TEST_SUITE_P(boundscheck, WriteBackTest, ::testing::ValuesIn(kWriteBackFormats),
                         [](const auto &row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// How the engine reads and renders each format of the table, through both prints.

using format_cases::FormatCase;

class FormatTest : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override
    {
#ifdef CAM_TEST_REAL_BOUNDSCHECK
        if (GetParam().real == format_cases::Real::kUndefined) {
            GTEST_SKIP() << "the real library's result is undefined for this row";
        }
#endif
    }
};

TEST_P(FormatTest, ReadBySnprintfS)
{
    const FormatCase &row = GetParam();
    EXPECT_EQ(format_cases::Rendered(row, format_cases::SnprintfS<snprintf_s>()),
              format_cases::Expected(row, -1));
}

TEST_P(FormatTest, ReadByVsnprintfTruncatedS)
{
    const FormatCase &row = GetParam();
    EXPECT_EQ(format_cases::Rendered(row, CallTruncated),
              format_cases::Expected(row, static_cast<int>(row.size) - 1));
}

INSTANTIATE_TEST_SUITE_P(boundscheck, FormatTest, ::testing::ValuesIn(format_cases::kFormatCases),
                         [](const auto &row) { return std::string(row.param.name); });

// An integer's precision stops at 512 digits; a string's does not.
TEST(PrecisionTest, IntegersStopAt512Digits)
{
    char buf[700];
    EXPECT_EQ(CallTruncated(buf, sizeof buf, "%.600d", 7), 512);
    EXPECT_EQ(CallTruncated(buf, sizeof buf, "%.600x", 7), 512);
    EXPECT_EQ(CallTruncated(buf, sizeof buf, "%.600s", "ab"), 2);
}

}  // namespace
