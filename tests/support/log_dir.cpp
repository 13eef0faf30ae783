#include "log_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace cam_log_test {
namespace {

bool IsDirectory(const std::string &path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<size_t> FileSize(const std::string &path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<size_t>(info.st_size);
}

// The lock file of `dir`, the same for every suite: named by a hash (FNV-1a, 64 bits) of the
// directory, as a build-tree path can be longer than a file name may be.
std::string LockPathFor(const std::string &dir)
{
    uint64_t hash = 14695981039346656037ULL;
    for (const char c : dir) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    char path[64];
    std::snprintf(path, sizeof(path), "/tmp/cam_log_dir_%016" PRIx64 ".lock", hash);
    return path;
}

// Waits for the turn at `path` and returns the descriptor that holds it (-1 with the reason).
// An existing lock file is opened without O_CREAT: in sticky /tmp, one made by another user
// cannot be opened with O_CREAT under fs.protected_regular, not even by root. The turn counts
// only on the file at the path now: the previous holder removes it as it leaves.
int TakeTurn(const std::string &path, std::string &why)
{
    for (;;) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd < 0 && errno == EEXIST) {
                continue;
            }
            if (fd >= 0) {
                (void)fchmod(fd, 0644);  // other users open it too, whatever the umask
            }
        }
        if (fd < 0) {
            why = "cannot open " + path + ": " + std::strerror(errno);
            return -1;
        }
        int locked;
        do {
            locked = flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            why = "cannot lock " + path + ": " + std::strerror(errno);
            (void)close(fd);
            return -1;
        }
        struct stat held {};
        struct stat named {};
        if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            return fd;
        }
        (void)close(fd);
    }
}

}  // namespace

LogDirectory::LogDirectory(std::string dir) : dir_(std::move(dir))
{
    if (dir_.empty() || dir_.back() != '/') {
        dir_.push_back('/');
    }
    lockPath_ = LockPathFor(dir_);
    lockFd_ = TakeTurn(lockPath_, why_);
    if (lockFd_ < 0) {
        return;
    }
    // Create each missing component, remembering which ones were ours.
    for (size_t slash = dir_.find('/', 1); slash != std::string::npos;
         slash = dir_.find('/', slash + 1)) {
        const std::string prefix = dir_.substr(0, slash);
        if (IsDirectory(prefix)) {
            continue;
        }
        if (mkdir(prefix.c_str(), 0755) != 0) {
            why_ = "cannot create " + prefix + ": " + std::strerror(errno);
            return;
        }
        createdDirs_.push_back(prefix);
    }
    if (access(dir_.c_str(), W_OK | X_OK) != 0) {
        why_ = dir_ + " is not writable by this process";
        return;
    }
    ready_ = true;
}

LogDirectory::~LogDirectory()
{
    for (const Tracked &file : tracked_) {
        if (!file.existed) {
            (void)std::remove(Path(file.name).c_str());
        }
    }
    // rmdir leaves a directory that someone else has put a file into meanwhile.
    for (auto dir = createdDirs_.rbegin(); dir != createdDirs_.rend(); ++dir) {
        (void)rmdir(dir->c_str());
    }
    if (lockFd_ >= 0) {
        // Removed while still held, so that nobody takes a turn on a file that is gone.
        (void)unlink(lockPath_.c_str());
        (void)close(lockFd_);
    }
}

void LogDirectory::Track(const std::string &name)
{
    for (const Tracked &file : tracked_) {
        if (file.name == name) {
            return;
        }
    }
    const std::optional<size_t> size = FileSize(Path(name));
    tracked_.push_back({name, size.has_value(), size.value_or(0)});
}

std::string LogDirectory::Appended(const std::string &name) const
{
    const std::optional<std::string> text = Read(name);
    if (!text.has_value()) {
        return {};
    }
    for (const Tracked &file : tracked_) {
        if (file.name == name) {
            return file.size <= text->size() ? text->substr(file.size) : std::string();
        }
    }
    return *text;
}

std::optional<std::string> LogDirectory::Read(const std::string &name) const
{
    std::ifstream in(Path(name), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string LogFileNameAt(time_t seconds)
{
    struct tm local {};
    (void)localtime_r(&seconds, &local);
    char name[64];
    std::snprintf(name, sizeof(name), "camera_%02d_%02d_%02d_%02d.log", local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    return name;
}

std::vector<std::string> CandidateLogFiles(const struct timeval &start)
{
    return {LogFileNameAt(start.tv_sec), LogFileNameAt(start.tv_sec + 60)};
}

std::string UniqueToken()
{
    static std::atomic<unsigned> counter{0};
    struct timeval now {};
    (void)gettimeofday(&now, nullptr);
    return "tok" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
           std::to_string(now.tv_sec) + std::to_string(now.tv_usec);
}

}  // namespace cam_log_test
