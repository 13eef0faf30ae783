// CamLogPrintFile writing real files (see file_printer_test.h for which copy, in which
// directory): record layout against the process, the calling thread and the clock around the
// call, one file per minute, appending, the 511-character cut, empty and null formats; from a
// copy built for a directory that does not exist, that nothing is created; from one built for a
// directory whose name holds conversions, that the name is taken as a path; and of the plug-in
// the host loads, that it was built for the configured directory and writes there.

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "elf_image.h"
#include "file_printer_test.h"
#include "hilog_capture.h"
#include "log_dir.h"
#include "plugin.h"
#include "plugin_image.h"
#include "records.h"

namespace {

using cam_log_test::kPrintFileSymbol;
using cam_log_test::PrintFile;

// "\nMM-DD hh:mm:ss.uuuuuu  pid tid " (two spaces before the pid), then the message.
const std::regex kPrefix(R"(^\n(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{6})  (\d+) (\d+) )");

int64_t Microseconds(const struct timeval &t) { return int64_t{t.tv_sec} * 1000000 + t.tv_usec; }

struct Call {
    struct timeval before {};
    struct timeval after {};
    unsigned int tid = 0;            // of the thread that made the call
    std::vector<std::string> files;  // where its record can be
};

struct Found {
    std::string file;
    std::string record;   // from its leading newline to the next record or the end of the file
    size_t position = 0;  // in the text appended to the file
};

class FileLog : public cam_log_test::FilePrinterTest {
protected:
    using FilePrinterTest::FilePrinterTest;

    // Runs `print` on a worker thread, so that the thread id in the record cannot be the
    // process id, with the clock read around it and both files it may write tracked.
    Call OnWorker(const std::function<void()> &print)
    {
        Call call;
        (void)gettimeofday(&call.before, nullptr);
        call.files = cam_log_test::CandidateLogFiles(call.before);
        for (const std::string &file : call.files) {
            dir_->Track(file);
        }
        std::thread worker([&] {
            call.tid = cam_test::KernelTid();
            print();
        });
        worker.join();
        (void)gettimeofday(&call.after, nullptr);
        return call;
    }

    // The record of `call` that holds `marker`, from the text appended to either file.
    std::optional<Found> FindRecord(const Call &call, const std::string &marker) const
    {
        std::optional<Found> found;
        for (const std::string &file : call.files) {
            const std::string text = dir_->Appended(file);
            const size_t at = text.find(marker);
            if (at == std::string::npos) {
                continue;
            }
            EXPECT_FALSE(found.has_value()) << "in two files: " << marker;
            const size_t begin = text.rfind('\n', at);
            const size_t end = text.find('\n', at);
            if (begin == std::string::npos) {
                ADD_FAILURE() << "no newline before " << marker;
                return std::nullopt;
            }
            found = Found{file, text.substr(begin, end == std::string::npos ? end : end - begin),
                          begin};
        }
        return found;
    }

    // The prefix of `record` against the call: pid, tid, a time between the two clock reads,
    // and the file named after the same month, day, hour and minute. Returns its length.
    size_t ExpectPrefix(const Found &found, const Call &call) const
    {
        std::smatch match;
        if (!std::regex_search(found.record, match, kPrefix)) {
            ADD_FAILURE() << "no record prefix: " << found.record;
            return 0;
        }
        EXPECT_EQ(match[7].str(), std::to_string(getpid()));
        EXPECT_EQ(match[8].str(), std::to_string(call.tid));
        EXPECT_EQ(found.file, "camera_" + match[1].str() + "_" + match[2].str() + "_" +
                                  match[3].str() + "_" + match[4].str() + ".log");
        struct tm local {};
        (void)localtime_r(&call.before.tv_sec, &local);  // the year and the DST rule
        local.tm_mon = std::stoi(match[1].str()) - 1;
        local.tm_mday = std::stoi(match[2].str());
        local.tm_hour = std::stoi(match[3].str());
        local.tm_min = std::stoi(match[4].str());
        local.tm_sec = std::stoi(match[5].str());
        local.tm_isdst = -1;
        const struct timeval stamp = {mktime(&local), std::stol(match[6].str())};
        EXPECT_LE(Microseconds(call.before), Microseconds(stamp));
        EXPECT_LE(Microseconds(stamp), Microseconds(call.after));
        return static_cast<size_t>(match.length(0));
    }

    // "\n07-03 14:05:09.000042  1200 1234 x=7" in camera_07_03_14_05.log of the directory, with
    // the values of this call.
    void ExpectOneTimeStampedRecord()
    {
        const std::string token = cam_log_test::UniqueToken();
        const Call call = OnWorker([&] { print_("x=%d %s", 7, token.c_str()); });
        const std::optional<Found> found = FindRecord(call, token);
        ASSERT_TRUE(found.has_value()) << "no record in " << dir_->Path("");
        const size_t prefix = ExpectPrefix(*found, call);
        EXPECT_EQ(found->record.substr(prefix), "x=7 " + token);
    }
};

TEST_F(FileLog, RecordIsTimeStampedWithProcessAndThread) { ExpectOneTimeStampedRecord(); }

TEST_F(FileLog, TwoCallsAppendToTheSameFileInOrder)
{
    // Both calls have to fall in one minute; a boundary between them is retried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string first = cam_log_test::UniqueToken();
        const std::string second = cam_log_test::UniqueToken();
        struct timeval start {};
        (void)gettimeofday(&start, nullptr);
        const std::string file = cam_log_test::LogFileNameAt(start.tv_sec);
        dir_->Track(file);
        const std::optional<std::string> earlier = dir_->Read(file);
        const Call call = OnWorker([&] {
            print_("first %s", first.c_str());
            print_("second %s", second.c_str());
        });
        if (cam_log_test::LogFileNameAt(call.after.tv_sec) != file) {
            continue;
        }
        const std::optional<Found> one = FindRecord(call, first);
        const std::optional<Found> two = FindRecord(call, second);
        ASSERT_TRUE(one.has_value() && two.has_value());
        EXPECT_EQ(one->file, file);
        EXPECT_EQ(two->file, file);
        EXPECT_LT(one->position, two->position);
        EXPECT_EQ(one->record.substr(ExpectPrefix(*one, call)), "first " + first);
        EXPECT_EQ(two->record.substr(ExpectPrefix(*two, call)), "second " + second);
        // Appended, not rewritten: what was there before is still the file's beginning.
        const std::optional<std::string> now = dir_->Read(file);
        ASSERT_TRUE(now.has_value());
        const std::string before = earlier.value_or("");
        EXPECT_EQ(now->compare(0, before.size(), before), 0);
        return;
    }
    FAIL() << "three attempts in a row crossed a minute boundary";
}

// The whole record, prefix included, fits 511 characters; a longer message is cut, not lost.
TEST_F(FileLog, LongMessageIsCutToA511CharacterRecord)
{
    const std::string message = cam_log_test::UniqueToken() + std::string(600, 'y');
    const Call call = OnWorker([&] { print_("%s", message.c_str()); });
    const std::optional<Found> found = FindRecord(call, message.substr(0, 20));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->record.size(), 511U);
    const size_t prefix = ExpectPrefix(*found, call);
    EXPECT_EQ(found->record.substr(prefix), message.substr(0, 511 - prefix));
}

TEST_F(FileLog, EmptyFormatWritesThePrefixAlone)
{
    const Call call = OnWorker([&] { print_(""); });
    // Only this call wrote this process id and thread id.
    const std::optional<Found> found =
        FindRecord(call, "  " + std::to_string(getpid()) + " " + std::to_string(call.tid) + " ");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(ExpectPrefix(*found, call), found->record.size());
}

TEST_F(FileLog, NullFormatWritesNothing)
{
    const Call call = OnWorker([&] { print_(nullptr); });
    for (const std::string &file : call.files) {
        EXPECT_EQ(dir_->Appended(file), "") << file;
    }
}

size_t OpenDescriptors()
{
    size_t count = 0;
    DIR *fds = opendir("/proc/self/fd");
    if (fds == nullptr) {
        return 0;
    }
    while (readdir(fds) != nullptr) {
        ++count;
    }
    closedir(fds);
    return count;
}

// Each call opens and closes its file; none stays open between calls.
TEST_F(FileLog, KeepsNoFileOpen)
{
    const size_t open = OpenDescriptors();
    ASSERT_GT(open, 0U);
    const std::string token = cam_log_test::UniqueToken();
    const Call call = OnWorker([&] {
        for (int i = 0; i < 3; ++i) {
            print_("open %d %s", i, token.c_str());
        }
    });
    EXPECT_TRUE(FindRecord(call, "open 2 " + token).has_value());
    EXPECT_EQ(OpenDescriptors(), open);
}

// A copy of the printer built to write into CAM_TEST_MISSING_DIR, a directory nobody creates:
// the call returns, and neither the directory nor a file appears.
TEST(FileLogMissingDirectory, ReturnsAndCreatesNothing)
{
    struct stat info {};
    ASSERT_NE(stat(CAM_TEST_MISSING_DIR, &info), 0) << CAM_TEST_MISSING_DIR " exists";
    void *library = dlopen(CAM_TEST_MISSING_DIR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto print = reinterpret_cast<PrintFile>(dlsym(library, kPrintFileSymbol));
    ASSERT_NE(print, nullptr);
    print("x=%d", 7);
    print("");
    EXPECT_NE(stat(CAM_TEST_MISSING_DIR, &info), 0) << CAM_TEST_MISSING_DIR " was created";
    dlclose(library);
}

// A copy built for CAM_TEST_PERCENT_DIR, whose name holds "%s%n%d%%": the record lands in a
// file of exactly that directory (read as a format, the name would print garbage or crash).
class FileLogPercentDirectory : public FileLog {
protected:
    FileLogPercentDirectory() : FileLog(CAM_TEST_PERCENT_DIR, CAM_TEST_PERCENT_DIR_LIBRARY) {}
};

TEST_F(FileLogPercentDirectory, DirectoryNameIsAPathNotAFormat)
{
    const std::string dir = CAM_TEST_PERCENT_DIR;
    ASSERT_EQ(dir.find("%s%n%d%%"), dir.size() - std::string("%s%n%d%%-dir").size());
    ExpectOneTimeStampedRecord();
}

// The plug-in the host loads, in the directory it was built for (CAM_LOG_FILE_DIR, the device's
// by default): on a workstation only root may create it. Any other suite running now uses the
// same directory; LogDirectory takes turns with it and leaves the directory as it found it.
class FileLogPluginDirectory : public FileLog {
protected:
    FileLogPluginDirectory() : FileLog(CAM_PLUGIN_LOG_FILE_DIR, cam_test::PluginPath()) {}
};

TEST_F(FileLogPluginDirectory, RecordIsTimeStampedWithProcessAndThread)
{
    ExpectOneTimeStampedRecord();
}

// The plug-in's read-only data holds the configured directory, the text its file names start
// with, and nowhere the tests' build-tree directory: the tests' printer setting must not reach
// the plug-in the host loads.
TEST(FileLogPluginDirectoryName, IsTheConfiguredOne)
{
    const cam_test::ElfImage *elf = cam_test::PluginElf();
    ASSERT_NE(elf, nullptr) << cam_test::PluginPath();
    const cam_test::ElfSection *rodata = elf->Section(".rodata");
    ASSERT_NE(rodata, nullptr);
    const std::vector<uint8_t> bytes = elf->SectionBytes(*rodata);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find(std::string(CAM_PLUGIN_LOG_FILE_DIR) + '\0'), std::string::npos)
        << CAM_PLUGIN_LOG_FILE_DIR;
    EXPECT_EQ(text.find(CAM_TEST_LOG_FILE_DIR), std::string::npos) << CAM_TEST_LOG_FILE_DIR;
}

}  // namespace
