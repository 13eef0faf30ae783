// A directory CamLogPrintFile appends to, made usable for one test and put back as it was: the
// missing directories are created (where this process may), and only what the test created (the
// files it wrote first, the directories it made) is removed afterwards.
//
// Test programs of every suite on the machine take turns at one directory: each LogDirectory
// holds an exclusive lock named after it (in /tmp, where every suite and user can reach it) from
// before the first directory is made until the last one is removed. So a suite never finds the
// directory or a file "existing before" because another suite is in it, nor removes what the
// other one still reads. One LogDirectory per directory at a time in a process: a second one
// would wait for the first.
#pragma once

#include <sys/time.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace cam_log_test {

class LogDirectory {
public:
    explicit LogDirectory(std::string dir);
    ~LogDirectory();
    LogDirectory(const LogDirectory &) = delete;
    LogDirectory &operator=(const LogDirectory &) = delete;

    // False (with the reason) when the directory cannot be made or written by this process.
    bool Ready() const { return ready_; }
    const std::string &Why() const { return why_; }

    // Remembers a file the test may write: removed at the end unless it existed before.
    void Track(const std::string &name);
    // The file's text that was appended since Track() ("" when nothing was, or no such file).
    std::string Appended(const std::string &name) const;
    // The whole file, or nothing when it does not exist.
    std::optional<std::string> Read(const std::string &name) const;
    std::string Path(const std::string &name) const { return dir_ + name; }

private:
    struct Tracked {
        std::string name;
        bool existed;
        size_t size;  // at Track()
    };

    std::string dir_;  // ends with '/'
    std::string lockPath_;
    int lockFd_ = -1;  // holds the turn while open
    bool ready_ = false;
    std::string why_;
    std::vector<std::string> createdDirs_;  // outermost first
    std::vector<Tracked> tracked_;
};

// "camera_MM_DD_hh_mm.log" for the local time of `seconds`.
std::string LogFileNameAt(time_t seconds);

// The two names a call that starts at `start` can use: its minute and the next one.
std::vector<std::string> CandidateLogFiles(const struct timeval &start);

// A text that appears nowhere else: process id, a counter and the clock.
std::string UniqueToken();

}  // namespace cam_log_test
