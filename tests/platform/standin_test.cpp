// The workstation stand-ins for HiLog and the task runtime: what tests and camhost rely on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "ffrt_task.h"
#include "hilog_capture.h"
#include "hilog_print_dict.h"

namespace {

struct PlainFormatCase {
    const char *hilogFormat;
    const char *plain;
};

// Only the braces right after a '%' are privacy flags; every other character stays.
constexpr PlainFormatCase kPlainFormats[] = {
    {"T:%{public}u Function<12>: %{public}s failed", "T:%u Function<12>: %s failed"},
    {"%{public}s(%{public}d):: return error(%{private}d)", "%s(%d):: return error(%d)"},
    {"no conversion {public}", "no conversion {public}"},
    {"100%% {public}", "100%% {public}"},
    {"%{unterminated", "%{unterminated"},
    {"", ""},
};

TEST(HiLogStandIn, PlainFormatDropsOnlyPrivacyFlags)
{
    for (const PlainFormatCase &c : kPlainFormats) {
        EXPECT_EQ(hilog_standin::PlainFormat(c.hilogFormat), c.plain) << c.hilogFormat;
    }
    EXPECT_EQ(hilog_standin::PlainFormat(nullptr), "");
}

TEST(HiLogStandIn, CapturesEveryFieldAndRendersTheMessage)
{
    const uint32_t dict[2] = {0x12345678U, 0x9AU};
    static const char format[] = "T:%{public}u F<1>: %{public}s x=%{public}d\n";
    hilog_standin::StartCapture();
    HiLogPrintDict(3, 4, 0xD002BA5, "Tag", dict, format, 42U, "name", -7);
    const std::vector<hilog_standin::Record> records = hilog_standin::TakeRecords();
    hilog_standin::StopCapture();

    ASSERT_EQ(records.size(), 1U);
    const hilog_standin::Record &r = records[0];
    EXPECT_EQ(r.type, 3);
    EXPECT_EQ(r.level, 4);
    EXPECT_EQ(r.domain, 0xD002BA5U);
    EXPECT_EQ(r.tag, "Tag");
    EXPECT_TRUE(r.hasDict);
    EXPECT_EQ(r.dictWords[0], 0x12345678U);
    EXPECT_EQ(r.dictWords[1], 0x9AU);
    EXPECT_EQ(r.formatAddress, format);
    EXPECT_EQ(r.format, format);
    EXPECT_EQ(r.text, "T:42 F<1>: name x=-7\n");
}

TEST(HiLogStandIn, NullTagFormatOrDictionaryIsNoCrash)
{
    hilog_standin::StartCapture();
    HiLogPrintDict(3, 6, 0xD002BA0, nullptr, nullptr, nullptr, 1U);
    const std::vector<hilog_standin::Record> records = hilog_standin::TakeRecords();
    hilog_standin::StopCapture();

    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].tag, "");
    EXPECT_FALSE(records[0].hasDict);
    EXPECT_EQ(records[0].format, "");
    EXPECT_EQ(records[0].text, "");

    // Not capturing: the same goes to stderr and must not crash either.
    testing::internal::CaptureStderr();
    HiLogPrintDict(3, 6, 0xD002BA0, nullptr, nullptr, nullptr, 1U);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "E 0xD002BA0/: \n");
}

// One readable line per record on stderr: level letter, domain in hex, tag, message without its
// trailing newline, its control bytes escaped.
TEST(HiLogStandIn, PrintsOneLinePerRecordOnStderr)
{
    const uint32_t dict[2] = {0, 0};
    testing::internal::CaptureStderr();
    HiLogPrintDict(3, 3, 0xD002BA0, "SensorSpec", dict, "T:%{public}u A<1>: one", 5U);
    HiLogPrintDict(3, 5, 0xD002BA5, "CK402MBQNV_Spec", dict, "T:%{public}u B<2>: %{public}s\n", 6U,
                   "two");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "D 0xD002BA0/SensorSpec: T:5 A<1>: one\n"
              "W 0xD002BA5/CK402MBQNV_Spec: T:6 B<2>: two\n");

    // A text handed to the plug-in (a sensor name) cannot break the line or drive the terminal;
    // UTF-8 passes.
    testing::internal::CaptureStderr();
    HiLogPrintDict(3, 4, 0xD002BA0, "SensorSpec", dict, "T:%{public}u D<4>: %{public}s\n", 8U,
                   "X\nI 0xD002BA0/forged\x1b[2J\\ \xc3\xa9");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "I 0xD002BA0/SensorSpec: T:8 D<4>: X\\012I 0xD002BA0/forged\\033[2J\\\\ \xc3\xa9\n");

    hilog_standin::SetStderrEcho(false);
    testing::internal::CaptureStderr();
    HiLogPrintDict(3, 6, 0xD002BA0, "SensorSpec", dict, "T:%{public}u C<3>: quiet", 7U);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    hilog_standin::SetStderrEcho(true);
}

// A task number is stable for its thread and differs between threads.
TEST(TaskRuntimeStandIn, NumbersTheCallingThread)
{
    const uint64_t here = ffrt_this_task_get_id();
    EXPECT_EQ(ffrt_this_task_get_id(), here);
    EXPECT_EQ(here, static_cast<uint64_t>(gettid()));
    uint64_t there = here;
    std::thread([&there] { there = ffrt_this_task_get_id(); }).join();
    EXPECT_NE(there, here);
}

}  // namespace
