#include "log_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

}  // namespace

LogDirectory::LogDirectory(std::string dir) : dir_(std::move(dir))
{
    if (dir_.empty() || dir_.back() != '/') {
        dir_.push_back('/');
    }
    if (geteuid() == 0) {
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
    }
    if (!IsDirectory(dir_)) {
        why_ = dir_ + " does not exist and this process may not create it";
        return;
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
