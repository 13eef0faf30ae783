// What the host may do from many threads at once: take owners of the singletons, make the first
// GetSensorType calls, emit records from both source files, render time stamps and append to the
// file log. Run under ThreadSanitizer (tsan preset), where a race fails the test.
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "elf_image.h"
#include "expected_records.h"
#include "file_printer_test.h"
#include "hilog_capture.h"
#include "log_dir.h"
#include "plugin.h"
#include "records.h"

namespace {

constexpr int kThreads = 8;
using cam_test::kDomainFirst;
using cam_test::kDomainSecond;
namespace sites = cam_test::sites;

// Starts `count` threads that wait at one gate and then run body(index), so that their calls
// really overlap; returns when all of them have finished.
void RunTogether(int count, const std::function<void(int)> &body)
{
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&body, open, i] {
            open.wait();
            body(i);
        });
    }
    gate.set_value();
    for (std::thread &t : threads) {
        t.join();
    }
}

class ConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each case loads the plug-in afresh, so that its first calls are the process's first.
        ASSERT_FALSE(cam_test::PluginResident());
        plugin_ = std::make_unique<cam_test::Plugin>();
        ASSERT_TRUE(plugin_->Loaded()) << plugin_->Error();
        spec_ = plugin_->Spec();
        ASSERT_NE(spec_, nullptr);
    }

    void TearDown() override
    {
        hilog_standin::StopCapture();
        spec_.reset();
        plugin_.reset();
    }

    std::unique_ptr<cam_test::Plugin> plugin_;
    std::shared_ptr<HalCamera::ISensorSpec> spec_;
};

TEST_F(ConcurrencyTest, OwnerCountsAreExactAfterConcurrentGetSpecAndGetParam)
{
    constexpr int kCopiesPerThread = 200;
    std::shared_ptr<HalCamera::IImagingParam> param = plugin_->Param();
    ASSERT_NE(param, nullptr);
    // The library's owner and ours.
    ASSERT_EQ(spec_.use_count(), 2);
    ASSERT_EQ(param.use_count(), 2);

    std::vector<std::vector<std::shared_ptr<HalCamera::ISensorSpec>>> specs(kThreads);
    std::vector<std::vector<std::shared_ptr<HalCamera::IImagingParam>>> params(kThreads);
    const HalCamera::GetSpecFunc getSpec = plugin_->getSpec;
    const HalCamera::GetParamFunc getParam = plugin_->getParam;
    RunTogether(kThreads, [&](int t) {
        for (int i = 0; i < kCopiesPerThread; ++i) {
            specs[t].emplace_back();
            getSpec(specs[t].back());
            // Again into a pointer that already holds the singleton: the count must not move.
            getSpec(specs[t].back());
            params[t].emplace_back();
            getParam(params[t].back());
        }
        // A copy taken and released again leaves nothing behind.
        std::shared_ptr<HalCamera::ISensorSpec> transient;
        getSpec(transient);
        transient.reset();
    });

    EXPECT_EQ(spec_.use_count(), 2 + kThreads * kCopiesPerThread);
    EXPECT_EQ(param.use_count(), 2 + kThreads * kCopiesPerThread);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kCopiesPerThread; ++i) {
            ASSERT_EQ(specs[t][i].get(), spec_.get());
            ASSERT_EQ(params[t][i].get(), param.get());
        }
    }
    specs.clear();
    params.clear();
    EXPECT_EQ(spec_.use_count(), 2);
    EXPECT_EQ(param.use_count(), 2);
}

TEST_F(ConcurrencyTest, FirstGetSensorTypeCallsFromManyThreadsAllSeeTheWholeTable)
{
    constexpr int kCallsPerThread = 20;
    // "_LG" comes before "_SUNNY" in key order, so only a complete table answers 5.
    spec_->SetSensorName("ABC_SUNNY_LG_01");
    hilog_standin::StartCapture();
    std::atomic<int> wrong{0};
    RunTogether(kThreads, [&](int) {
        for (int i = 0; i < kCallsPerThread; ++i) {
            if (spec_->GetSensorType() != 5) {
                wrong.fetch_add(1);
            }
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    const std::vector<hilog_standin::Record> records = hilog_standin::TakeRecords();
    ASSERT_EQ(records.size(), static_cast<size_t>(kThreads * kCallsPerThread));
    const std::string body = cam_test::RecordBody(sites::kSensorTypeFound, "ABC_SUNNY_LG_01", 5);
    for (const hilog_standin::Record &record : records) {
        EXPECT_EQ(record.format, sites::kSensorTypeFound.format);
        EXPECT_EQ(record.level, sites::kSensorTypeFound.level);
        EXPECT_EQ(record.text.substr(record.text.find(' ') + 1), body);
    }
}

// The per-file domain toggle is shared by every thread: each record still carries one of the
// two domains, its own file's tag, and a format HiLog can find in the library image.
TEST_F(ConcurrencyTest, RecordsFromBothSourceFilesStayWholeUnderConcurrency)
{
    constexpr int kCallsPerThread = 100;
    const std::optional<cam_test::ElfImage> elf = cam_test::ElfImage::Load(cam_test::PluginPath());
    ASSERT_TRUE(elf.has_value());
    const std::string moduleFormat = sites::kGetOtpNull.format;
    const std::string genericFormat = sites::kOtpLengthUnknownType.format;

    std::vector<unsigned int> tids(kThreads);
    hilog_standin::StartCapture();
    RunTogether(kThreads, [&](int t) {
        tids[t] = static_cast<unsigned int>(syscall(SYS_gettid));
        for (int i = 0; i < kCallsPerThread; ++i) {
            // Neither call changes the object: an error record from each file, nothing else.
            (void)spec_->GetOTP(nullptr);
            (void)spec_->GetOTPLength(7U);
        }
    });
    const std::vector<hilog_standin::Record> records = hilog_standin::TakeRecords();
    ASSERT_EQ(records.size(), static_cast<size_t>(2 * kThreads * kCallsPerThread));

    std::map<std::string, std::map<unsigned int, int>> perTagAndTask;
    for (const hilog_standin::Record &record : records) {
        EXPECT_EQ(record.type, 3);
        EXPECT_EQ(record.level, cam_test::kLevelError);
        EXPECT_TRUE(record.domain == kDomainFirst || record.domain == kDomainSecond)
            << std::hex << record.domain;
        const std::string &expected =
            record.tag == cam_test::kModuleTag ? moduleFormat : genericFormat;
        EXPECT_EQ(record.format, expected) << record.tag;
        ASSERT_TRUE(record.hasDict);
        EXPECT_EQ(elf->HilogTextAt(record.dictWords[1]), expected);
        unsigned int task = 0;
        ASSERT_EQ(std::sscanf(record.text.c_str(), "T:%u ", &task), 1) << record.text;
        ++perTagAndTask[record.tag][task];
    }
    ASSERT_EQ(perTagAndTask.size(), 2U);
    for (const char *tag : {cam_test::kModuleTag, cam_test::kGenericTag}) {
        // Every record names the task (here: thread) that emitted it.
        std::map<unsigned int, int> expected;
        for (unsigned int tid : tids) {
            expected[tid] = kCallsPerThread;
        }
        EXPECT_EQ(perTagAndTask[tag], expected) << tag;
    }
}

bool LooksLikeTimeStamp(const char *text)
{
    // "YYYY-MM-DD hh:mm:ss"
    static const char kShape[] = "dddd-dd-dd dd:dd:dd";
    if (std::strlen(text) != sizeof(kShape) - 1) {
        return false;
    }
    for (size_t i = 0; i < sizeof(kShape) - 1; ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) {
            return false;
        }
    }
    return true;
}

TEST_F(ConcurrencyTest, GetTimeFromManyThreadsRendersWholeStamps)
{
    constexpr int kCallsPerThread = 500;
    std::atomic<int> bad{0};
    RunTogether(kThreads, [&](int) {
        for (int i = 0; i < kCallsPerThread; ++i) {
            char buf[32];
            std::memset(buf, 'x', sizeof(buf));
            if (spec_->GetTime(buf, sizeof(buf)) != 0 || !LooksLikeTimeStamp(buf)) {
                bad.fetch_add(1);
            }
        }
    });
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(ConcurrencyTest, CamLogPrintFileFromManyThreadsWritesWholeLines)
{
    constexpr int kLinesPerThread = 50;
    cam_log_test::LogDirectory dir(CAM_TEST_LOG_FILE_DIR);
    if (!dir.Ready()) {
        GTEST_SKIP() << dir.Why();
    }
    const cam_test::Plugin printer(cam_log_test::PrinterPath());
    ASSERT_TRUE(printer.Loaded()) << printer.Error();
    const auto print =
        reinterpret_cast<cam_log_test::PrintFile>(printer.Symbol(cam_log_test::kPrintFileSymbol));
    ASSERT_NE(print, nullptr);

    // A marker unique to this run, so that lines of other writers in the same file are ignored,
    // and a long payload, so that an interleaved write shows as a broken line.
    const std::string marker = "conc" + std::to_string(getpid());
    const std::string payload(300, 'p');
    struct timeval start = {};
    gettimeofday(&start, nullptr);
    const std::vector<std::string> files = cam_log_test::CandidateLogFiles(start);
    for (const std::string &file : files) {
        dir.Track(file);
    }
    std::vector<int> tids(kThreads);
    RunTogether(kThreads, [&](int t) {
        tids[t] = static_cast<int>(syscall(SYS_gettid));
        for (int i = 0; i < kLinesPerThread; ++i) {
            print("%s t=%d i=%d %s|", marker.c_str(), t, i, payload.c_str());
        }
    });

    // Each record is "\nMM-DD hh:mm:ss.uuuuuu  PID TID " and the message.
    std::set<std::pair<int, int>> seen;
    int broken = 0;
    for (const std::string &file : files) {
        std::istringstream in(dir.Appended(file));
        std::string line;
        while (std::getline(in, line)) {
            if (line.find(marker) == std::string::npos) {
                continue;
            }
            int month = 0, day = 0, hour = 0, minute = 0, second = 0, pid = 0, tid = 0, t = -1,
                i = -1, consumed = 0;
            long micros = 0;
            const std::string head = "%2d-%2d %2d:%2d:%2d.%6ld  %d %d " + marker + " t=%d i=%d %n";
            const int fields = std::sscanf(line.c_str(), head.c_str(), &month, &day, &hour, &minute,
                                           &second, &micros, &pid, &tid, &t, &i, &consumed);
            const bool whole = fields == 10 && pid == getpid() && t >= 0 && t < kThreads &&
                               tid == tids[t] && line.substr(consumed) == payload + "|";
            if (!whole) {
                ++broken;
                ADD_FAILURE() << "broken line in " << file << ": " << line;
                continue;
            }
            EXPECT_TRUE(seen.insert({t, i}).second) << "line written twice: t=" << t << " i=" << i;
        }
    }
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLinesPerThread));
}

}  // namespace
