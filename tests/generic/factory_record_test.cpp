// The factory test record formats (this unit's own set of constants and the object's views of
// the same texts) and GetTime.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "generic/factory_record.h"
#include "records.h"
#include "test_spec.h"

// Local time conversion that a test can make fail or answer with a fixed time; otherwise the
// C library's (or the sanitizer runtime's in front of it).
namespace {
// While this is true, the replacement localtime_r below returns null and leaves its result alone.
// It acts on the whole process, so a test sets it just before the one call it concerns and clears
// it right after; left set, it would make FullTime come back empty in later tests.
std::atomic<bool> gFailLocaltime{false};
// Borrowed pointer: the tm it names must stay alive until this is set back to null. Null means no
// fixed time. gFailLocaltime is checked first, so it wins when both are set.
std::atomic<const struct tm *> gFixedLocaltime{nullptr};
}  // namespace

// Defined with C linkage and the library's signature, so calls that bind to this symbol arrive
// here instead of in the C library. With neither switch set it passes the call on unchanged.
extern "C" struct tm *localtime_r(const time_t *timer, struct tm *result) noexcept
{
    if (gFailLocaltime.load()) {
        return nullptr;
    }
    // Loaded once into a local, so the null check and the copy use the same pointer even if
    // another thread clears the switch in between.
    if (const struct tm *fixed = gFixedLocaltime.load()) {
        *result = *fixed;
        return result;
    }
    using Fn = struct tm *(*)(const time_t *, struct tm *);
    // RTLD_NEXT finds the definition that follows this one in the search order; an ordinary lookup
    // could find this function again and recurse without end. The static makes the lookup happen
    // once, on the first call that gets this far.
    static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "localtime_r"));
    return next(timer, result);
}

namespace {

using namespace HalCamera;
using cam_test::RecordMismatch;
using cam_test::TestSpec;

// 19 characters: "testName:" 9, "%s" 2, "*#" 2, "value:" 6. The slicing in
// ComposedOfHeadDirectiveTail relies on this count and on the 83 of kTail.
constexpr char kHead[] = "testName:%s*#value:";
constexpr char kTail[] =
    "*#minThreshold:NA*#maxThreshold:NA*#result:pass*#cycle:NA*#errorCode:NA*#time:%s*#\n";

// ---- the constants -------------------------------------------------------------------------

struct ConstantCase {
    const char *name;
    // An address, not a copy, so building the table reads no string; the text is read only when
    // the test runs.
    const std::string *constant;
    const char *text;
    // Written out apart from text, so an edit made alike to a constant and to its expected text
    // still fails until the length is reconsidered too.
    size_t length;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const ConstantCase &row, std::ostream *os) { *os << row.name; }

const ConstantCase kConstants[] = {
    {"Head", &FACTORY_RECORD_HEAD, "testName:%s*#value:", 19},
    {"Tail", &FACTORY_RECORD_TAIL,
     "*#minThreshold:NA*#maxThreshold:NA*#result:pass*#cycle:NA*#errorCode:NA*#time:%s*#\n", 83},
    // 19 + 2 + 83
    {"Str", &FACTORY_RECORD_FMT_STR,
     "testName:%s*#value:%s*#minThreshold:NA*#maxThreshold:NA*#result:pass*#cycle:NA*#errorCode:"
     "NA*#time:%s*#\n",
     104},
    // 19 + 13 + 83
    {"Date", &FACTORY_RECORD_FMT_DATE,
     "testName:%s*#value:%4d-%02d-%02d*#minThreshold:NA*#maxThreshold:NA*#result:pass*#cycle:NA*#"
     "errorCode:NA*#time:%s*#\n",
     115},
    // 19 + 21 + 83
    {"Hour", &FACTORY_RECORD_FMT_HOUR,
     "testName:%s*#value:%4d-%02d-%02d %02d:00*#minThreshold:NA*#maxThreshold:NA*#result:pass*#"
     "cycle:NA*#errorCode:NA*#time:%s*#\n",
     123},
    {"Hex", &FACTORY_RECORD_FMT_HEX,
     "testName:%s*#value:%x*#minThreshold:NA*#maxThreshold:NA*#result:pass*#cycle:NA*#errorCode:"
     "NA*#time:%s*#\n",
     104},
    {"Uint", &FACTORY_RECORD_FMT_UINT,
     "testName:%s*#value:%u*#minThreshold:NA*#maxThreshold:NA*#result:pass*#cycle:NA*#errorCode:"
     "NA*#time:%s*#\n",
     104},
    {"Aecc", &CAM_AECC_TEXT, "CAMAECC", 7},
};

class FactoryConstant : public ::testing::TestWithParam<ConstantCase> {};

TEST_P(FactoryConstant, TextAndLength)
{
    const ConstantCase &row = GetParam();
    EXPECT_EQ(*row.constant, row.text);
    EXPECT_EQ(row.constant->size(), row.length);
}

// The name becomes part of the test's name, so it must be unique within the table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Constants, FactoryConstant, ::testing::ValuesIn(kConstants),
                         [](const auto &p) { return std::string(p.param.name); });

// The five composed formats: head, the value directive, tail, nothing between.
TEST(FactoryFormats, ComposedOfHeadDirectiveTail)
{
    const std::pair<const std::string *, const char *> composed[] = {
        {&FACTORY_RECORD_FMT_STR, "%s"},
        {&FACTORY_RECORD_FMT_DATE, "%4d-%02d-%02d"},
        {&FACTORY_RECORD_FMT_HOUR, "%4d-%02d-%02d %02d:00"},
        {&FACTORY_RECORD_FMT_HEX, "%x"},
        {&FACTORY_RECORD_FMT_UINT, "%u"},
    };
    for (const auto &[format, directive] : composed) {
        SCOPED_TRACE(directive);
        EXPECT_EQ(format->substr(0, 19), kHead);
        // A format shorter than 83 characters makes the subtraction wrap, and substr then throws,
        // which also fails the test.
        EXPECT_EQ(format->substr(format->size() - 83), kTail);
        // What is left between head and tail. For the date format 115 - 19 - 83 = 13, the length
        // of "%4d-%02d-%02d"; for the hour format 123 - 102 = 21.
        EXPECT_EQ(format->substr(19, format->size() - 19 - 83), directive);
        EXPECT_EQ(format->back(), '\n');
    }
}

// ---- what a producer gets from printf ------------------------------------------------------

template <typename... Args>
std::string Render(const std::string &format, Args... args)
{
    char line[256];
    // snprintf returns the length the full line needs, even when it had to cut it, so a rendered
    // line must stay under 256 characters for the string below to cover only bytes of the buffer.
    // The longest here, Hour9, takes 18 + 16 + 84 = 118. The arguments must match the directives
    // in type and order, since the format is not a literal.
    const int n = std::snprintf(line, sizeof(line), format.c_str(), args...);
    return n < 0 ? std::string() : std::string(line, static_cast<size_t>(n));
}

struct RenderCase {
    const char *name;
    // A plain function pointer, which a lambda without captures converts to. Each row can so pass
    // its own number and types of arguments, and the rendering waits until the test runs.
    std::string (*render)();
    const char *value;  // between "testName:T*#value:" and "*#minThreshold"
};

void PrintTo(const RenderCase &row, std::ostream *os) { *os << row.name; }

const RenderCase kRenderCases[] = {
    {"Str", [] { return Render(FACTORY_RECORD_FMT_STR, "T", "text", "now"); }, "text"},
    // Year blank-padded to four columns.
    {"DateYear999", [] { return Render(FACTORY_RECORD_FMT_DATE, "T", 999, 3, 7, "now"); },
     " 999-03-07"},
    {"DateYear2024", [] { return Render(FACTORY_RECORD_FMT_DATE, "T", 2024, 3, 7, "now"); },
     "2024-03-07"},
    // Minutes are always the fixed text 00.
    {"Hour9", [] { return Render(FACTORY_RECORD_FMT_HOUR, "T", 2024, 3, 7, 9, "now"); },
     "2024-03-07 09:00"},
    {"Hex255", [] { return Render(FACTORY_RECORD_FMT_HEX, "T", 255u, "now"); }, "ff"},
    {"HexLargest", [] { return Render(FACTORY_RECORD_FMT_HEX, "T", 0xDEADBEEFu, "now"); },
     "deadbeef"},
    {"Uint255", [] { return Render(FACTORY_RECORD_FMT_UINT, "T", 255u, "now"); }, "255"},
    {"UintLargest", [] { return Render(FACTORY_RECORD_FMT_UINT, "T", 4294967295u, "now"); },
     "4294967295"},
};

class FactoryRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(FactoryRender, OneLine)
{
    const RenderCase &row = GetParam();
    // Comparing the whole line also pins the argument order: test name first, then the value
    // parts, then the time.
    EXPECT_EQ(row.render(), std::string("testName:T*#value:") + row.value +
                                "*#minThreshold:NA*#maxThreshold:NA*#result:pass*#cycle:NA*#"
                                "errorCode:NA*#time:now*#\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, FactoryRender, ::testing::ValuesIn(kRenderCases),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- the object's views --------------------------------------------------------------------

bool PointsInto(std::string_view view, const std::string &text)
{
    const char *begin = text.data();
    // The + 1 counts the terminating null as part of the text, so an empty view placed at its very
    // end is still found inside.
    return view.data() >= begin && view.data() < begin + text.size() + 1;
}

TEST(FactoryViews, SameTextsOutsideTheUnitConstants)
{
    // In the order of testRecordFormats: index i here, in lengths and in the object must mean the
    // same format.
    const std::string *formats[7] = {&FACTORY_RECORD_HEAD,     &FACTORY_RECORD_TAIL,
                                     &FACTORY_RECORD_FMT_STR,  &FACTORY_RECORD_FMT_DATE,
                                     &FACTORY_RECORD_FMT_HOUR, &FACTORY_RECORD_FMT_HEX,
                                     &FACTORY_RECORD_FMT_UINT};
    const size_t lengths[7] = {19, 83, 104, 115, 123, 104, 104};
    auto spec = std::make_unique<TestSpec>();
    auto other = std::make_unique<TestSpec>();
    ASSERT_EQ(spec->testRecordFormats.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const std::string_view view = spec->testRecordFormats[i];
        EXPECT_EQ(view, *formats[i]);
        EXPECT_EQ(view.size(), lengths[i]);
        // Checked against all seven constants and not just its own, because a view of the tail,
        // say, could equally point into the end of a composed format.
        for (const std::string *constant : formats) {
            EXPECT_FALSE(PointsInto(view, *constant));
        }
        EXPECT_FALSE(PointsInto(view, CAM_AECC_TEXT));
        // Static texts: inside a loaded image (not on the heap, where these long std::string
        // constants keep their characters), and the same storage for every object.
        Dl_info where;
        EXPECT_NE(dladdr(view.data(), &where), 0);
        EXPECT_EQ(view.data(), other->testRecordFormats[i].data());
    }
}

// ---- GetTime -------------------------------------------------------------------------------

constexpr char kFill = '#';
// Must not be smaller than the largest len in kTimeCases, 64, because GetTime is told it may use
// that many bytes.
constexpr size_t kBufferSize = 64;

const cam_test::ExpectedRecord kTimeFailRecord =
    cam_test::Expected(cam_test::sites::kTimeRenderFailed, -1);

// A complete text "YYYY-MM-DD hh:mm:ss" of the current local time, or empty.
std::string FullTime(TestSpec &spec)
{
    char buf[32];
    return spec.GetTime(buf, sizeof(buf)) == 0 ? std::string(buf) : std::string();
}

struct TimeCase {
    const char *name;
    bool nullBuffer;
    int len;
    int result;
    int kept;  // characters of the full text left, terminated; -1: buffer untouched
    // Tells the failures apart: a capacity that is too small returns -1 with one record, a null
    // buffer returns -1 with none.
    bool logs;
};

void PrintTo(const TimeCase &row, std::ostream *os) { *os << row.name; }

constexpr TimeCase kTimeCases[] = {
    {"Large", false, 64, 0, 19, false},
    {"Exact", false, 20, 0, 19, false},
    // One short: the first len - 1 characters, -1 and a record with -1.
    {"OneShort", false, 19, -1, 18, true},
    {"Two", false, 2, -1, 1, true},
    {"One", false, 1, -1, 0, true},
    // A capacity of 0 or less becomes an out-of-range size: nothing written.
    {"Zero", false, 0, -1, -1, true},
    {"MinusOne", false, -1, -1, -1, true},
    {"IntMin", false, INT_MIN, -1, -1, true},
    {"NullBuffer", true, 20, -1, -1, false},
    {"NullBufferZero", true, 0, -1, -1, false},
};

class TimeText : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeText, ResultTextAndRecord)
{
    const TimeCase &row = GetParam();
    auto spec = std::make_unique<TestSpec>();
    char buf[kBufferSize];
    std::memset(buf, kFill, sizeof(buf));
    // Taken before the capture starts, and its counterpart after the records are taken, so that
    // only the call under test can account for the records.
    const std::string before = FullTime(*spec);
    ASSERT_EQ(before.size(), 19u);
    cam_test::RecordCapture capture;

    EXPECT_EQ(spec->GetTime(row.nullBuffer ? nullptr : buf, row.len), row.result);

    const auto records = capture.Take();
    const std::string after = FullTime(*spec);
    ASSERT_EQ(records.size(), row.logs ? 1u : 0u);
    if (row.logs) {
        EXPECT_EQ(RecordMismatch(records[0], kTimeFailRecord), "");
    }
    // The whole buffer must still hold the fill, not just its first byte. For the null rows buf
    // was never handed over, so result and records carry the test there.
    if (row.kept < 0) {
        EXPECT_EQ(std::string(buf, sizeof(buf)), std::string(kBufferSize, kFill));
        return;
    }
    // The clock may tick during the call: the text is that of the moment before or after it.
    const auto kept = static_cast<size_t>(row.kept);
    // strnlen keeps the search inside buf. Were the null missing, text would run on into the fill
    // and match neither time.
    const std::string text(buf, strnlen(buf, sizeof(buf)));
    EXPECT_TRUE(text == before.substr(0, kept) || text == after.substr(0, kept))
        << text << " between " << before << " and " << after;
}

INSTANTIATE_TEST_SUITE_P(Capacities, TimeText, ::testing::ValuesIn(kTimeCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(TimeTextClock, LocalTimeNow)
{
    auto spec = std::make_unique<TestSpec>();
    const time_t now = time(nullptr);
    const std::string text = FullTime(*spec);
    ASSERT_EQ(text.size(), 19u);

    struct tm parsed = {};
    // Takes any character after the seconds. It would make sscanf return 7, so a count of exactly
    // 6 proves that the text ends there.
    char rest = 0;
    ASSERT_EQ(
        std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &parsed.tm_year, &parsed.tm_mon,
                    &parsed.tm_mday, &parsed.tm_hour, &parsed.tm_min, &parsed.tm_sec, &rest),
        6)
        << text;
    // The scan also accepts fields with fewer digits than their width; fixed separator positions
    // pin each field's width.
    for (size_t i : {4, 7}) {
        EXPECT_EQ(text[i], '-');
    }
    EXPECT_EQ(text[10], ' ');
    for (size_t i : {13, 16}) {
        EXPECT_EQ(text[i], ':');
    }
    // struct tm counts years from 1900 and months from 0: 2024-03 becomes 124 and 2.
    parsed.tm_year -= 1900;
    parsed.tm_mon -= 1;
    // Negative lets mktime work out whether daylight saving applies; 0 would put the result an
    // hour off while it is in force.
    parsed.tm_isdst = -1;
    const time_t shown = mktime(&parsed);
    EXPECT_LE(std::abs(static_cast<long>(shown - now)), 5L) << text;
}

TEST(TimeTextClock, FailedConversionLeavesBufferAlone)
{
    auto spec = std::make_unique<TestSpec>();
    char buf[kBufferSize];
    std::memset(buf, kFill, sizeof(buf));
    cam_test::RecordCapture capture;

    gFailLocaltime = true;
    const int result = spec->GetTime(buf, sizeof(buf));
    gFailLocaltime = false;

    // Unlike a buffer that is too small, a failed conversion leaves no record; -1 is the only sign
    // of it.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(std::string(buf, sizeof(buf)), std::string(kBufferSize, kFill));
    EXPECT_TRUE(capture.Take().empty());
}

// Every field padded to its width with zeros, also when the clock shows one digit.
TEST(TimeTextClock, FixedTimesArePaddedWithZeros)
{
    struct Case {
        int year, month, day, hour, minute, second;  // as shown
        const char *text;
    };
    const Case cases[] = {
        {2024, 3, 7, 4, 5, 6, "2024-03-07 04:05:06"},      // every field but the year one digit
        {2009, 1, 1, 0, 0, 0, "2009-01-01 00:00:00"},      // midnight: all zeros
        {999, 12, 31, 23, 59, 59, "0999-12-31 23:59:59"},  // a three-digit year, zero-filled
    };
    auto spec = std::make_unique<TestSpec>();
    for (const Case &c : cases) {
        struct tm fixed = {};
        // May go negative: the year 999 gives -901.
        fixed.tm_year = c.year - 1900;
        fixed.tm_mon = c.month - 1;
        fixed.tm_mday = c.day;
        fixed.tm_hour = c.hour;
        fixed.tm_min = c.minute;
        fixed.tm_sec = c.second;
        char buf[kBufferSize];
        std::memset(buf, kFill, sizeof(buf));
        // fixed lives for one pass of the loop, so the pointer is cleared straight after the call,
        // before the expectations run.
        gFixedLocaltime = &fixed;
        const int result = spec->GetTime(buf, sizeof(buf));
        gFixedLocaltime = nullptr;
        EXPECT_EQ(result, 0) << c.text;
        EXPECT_STREQ(buf, c.text);
    }
}

}  // namespace
