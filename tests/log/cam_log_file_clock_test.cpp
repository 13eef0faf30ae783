// CamLogPrintFile against a clock of our own. This program is linked with -rdynamic and defines
// gettimeofday, so the printer's call lands here: on request it fails (leaving the time value as
// the caller initialised it) or tells a fixed time; otherwise it forwards to the C library.

#include <dlfcn.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "file_printer_test.h"
#include "hilog_capture.h"
#include "log_dir.h"
#include "plugin.h"
#include "records.h"

namespace {

// Only the calling thread's reads are changed.
thread_local bool tFailClock = false;
thread_local const struct timeval *tFixedClock = nullptr;
std::atomic<int> gFailedReads{0};
std::atomic<int> gForwardedReads{0};

using GetTimeOfDay = int (*)(struct timeval *, void *);

}  // namespace

extern "C" __attribute__((visibility("default"))) int gettimeofday(struct timeval *__restrict tv,
                                                                   void *__restrict tz) noexcept
{
    if (tFailClock) {
        gFailedReads.fetch_add(1);
        return -1;
    }
    if (tFixedClock != nullptr) {
        *tv = *tFixedClock;
        return 0;
    }
    static const auto real = reinterpret_cast<GetTimeOfDay>(dlsym(RTLD_NEXT, "gettimeofday"));
    gForwardedReads.fetch_add(1);
    return real(tv, tz);
}

namespace {

using cam_log_test::PrintFile;

// A fixed zone 5:30 ahead of UTC (POSIX form, no zone files needed): the file's local time
// cannot pass for UTC, nor an offset in whole hours.
constexpr char kZone[] = "XST-5:30";

// The process's time zone, replaced for one test and restored afterwards.
class TimeZone {
public:
    explicit TimeZone(const char *zone)
    {
        const char *old = std::getenv("TZ");
        if (old != nullptr) {
            saved_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (saved_.has_value()) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    TimeZone(const TimeZone &) = delete;
    TimeZone &operator=(const TimeZone &) = delete;

private:
    std::optional<std::string> saved_;
};

class FileLogClock : public cam_log_test::FilePrinterTest {
protected:
    // Calls `print` on a worker thread whose clock reads `time`; returns that thread's id.
    unsigned int AtTime(const struct timeval &time, const std::function<void()> &print)
    {
        const TimeZone zone(kZone);
        unsigned int tid = 0;
        std::thread worker([&] {
            tid = cam_test::KernelTid();
            tFixedClock = &time;
            print();
            tFixedClock = nullptr;
        });
        worker.join();
        return tid;
    }
};

// The printer's clock read goes through this program (else the failure test proves nothing),
// and a forwarded read gives the usual time-stamped record.
TEST_F(FileLogClock, ForwardedClockGivesTheUsualRecord)
{
    struct timeval start {};
    (void)gettimeofday(&start, nullptr);
    const std::vector<std::string> files = cam_log_test::CandidateLogFiles(start);
    for (const std::string &file : files) {
        dir_->Track(file);
    }
    const std::string token = cam_log_test::UniqueToken();
    const int forwarded = gForwardedReads.load();
    print_("%s", token.c_str());
    EXPECT_EQ(gForwardedReads.load(), forwarded + 1);
    const std::regex record(R"(\n\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6}  \d+ \d+ )" + token);
    int found = 0;
    for (const std::string &file : files) {
        found += std::regex_search(dir_->Appended(file), record) ? 1 : 0;
    }
    EXPECT_EQ(found, 1);
}

// 3 July 2024 14:05:09.000042 at UTC+5:30 is 08:35:09 UTC: 1720015509 - 19800 = 1719995709 s
// and 42 us. Every field zero-padded to its width.
TEST_F(FileLogClock, FixedClockGivesTheDocumentedRecord)
{
    const std::string file = "camera_07_03_14_05.log";
    dir_->Track(file);
    const unsigned int tid = AtTime({1719995709, 42}, [this] { print_("x=%d", 7); });
    EXPECT_EQ(dir_->Appended(file), "\n07-03 14:05:09.000042  " + std::to_string(getpid()) + " " +
                                        std::to_string(tid) + " x=7");
}

// 14:05:59.999999 and, one microsecond later, 14:06:00.000000 at UTC+5:30 (1719995759 s,
// 1719995760 s): one file per minute.
TEST_F(FileLogClock, NextMinuteStartsANewFile)
{
    const std::string first = "camera_07_03_14_05.log";
    const std::string second = "camera_07_03_14_06.log";
    dir_->Track(first);
    dir_->Track(second);
    const unsigned int tidA = AtTime({1719995759, 999999}, [this] { print_("a"); });
    const unsigned int tidB = AtTime({1719995760, 0}, [this] { print_("b"); });
    const std::string pid = std::to_string(getpid());
    EXPECT_EQ(dir_->Appended(first),
              "\n07-03 14:05:59.999999  " + pid + " " + std::to_string(tidA) + " a");
    EXPECT_EQ(dir_->Appended(second),
              "\n07-03 14:06:00.000000  " + pid + " " + std::to_string(tidB) + " b");
}

// No prefix and no leading newline, just the message; the file name still comes from the
// converted (zeroed) time value: the epoch, 1 January 05:30 at UTC+5:30.
TEST_F(FileLogClock, FailedClockWritesTheMessageAlone)
{
    const TimeZone zone(kZone);
    const std::string file = "camera_01_01_05_30.log";
    dir_->Track(file);
    const std::string token = cam_log_test::UniqueToken();
    const int failed = gFailedReads.load();
    tFailClock = true;
    print_("clock %s", token.c_str());
    tFailClock = false;
    EXPECT_EQ(gFailedReads.load(), failed + 1);
    EXPECT_EQ(dir_->Appended(file), "clock " + token);
}

}  // namespace
