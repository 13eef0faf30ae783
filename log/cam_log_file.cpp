#include "log/cam_log_file.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "securec.h"

// The folder is the build's setting alone (cam_k402mbqnv_log_file_dir, CMake's CAM_LOG_FILE_DIR).
#ifndef CAM_LOG_FILE_DIR
#error "CAM_LOG_FILE_DIR is set by the build, from cam_k402mbqnv.gni"
#endif

namespace {

// One record, prefix included, is at most 511 characters; the path gets the same room.
constexpr size_t kLogBufferSize = 512;
// An argument, not part of the format: a directory setting with a '%' in it stays a path.
constexpr char kLogFileDir[] = CAM_LOG_FILE_DIR;

}  // namespace

void CamLogPrintFile(const char *format, ...)
{
    char line[kLogBufferSize];
    (void)memset_s(line, sizeof(line), 0, sizeof(line));

    struct timeval now = {};
    struct tm local = {};
    const int clockResult = gettimeofday(&now, nullptr);
    // The conversion runs even when the clock read failed: the file name comes from it.
    (void)localtime_r(&now.tv_sec, &local);

    if (clockResult == 0) {
        const int pid = getpid();
        const auto tid = static_cast<int>(syscall(SYS_gettid));
        const int prefix = snprintf_s(line, sizeof(line), sizeof(line) - 1,
                                      "\n%02d-%02d %02d:%02d:%02d.%06ld  %d %d ", local.tm_mon + 1,
                                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                      static_cast<long>(now.tv_usec), pid, tid);
        if (prefix < 0) {
            return;
        }
    }

    const size_t used = std::strlen(line);
    va_list args;
    va_start(args, format);
    const int message = vsnprintf_truncated_s(line + used, sizeof(line) - used, format, args);
    va_end(args);
    if (message < 0) {
        return;
    }

    char path[kLogBufferSize];
    (void)memset_s(path, sizeof(path), 0, sizeof(path));
    (void)snprintf_s(path, sizeof(path), sizeof(path) - 1, "%scamera_%02d_%02d_%02d_%02d.log",
                     kLogFileDir, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);

    FILE *file = std::fopen(path, "ab+");
    if (file == nullptr) {
        return;
    }
    (void)std::fwrite(line, 1, std::strlen(line), file);
    (void)std::fclose(file);
}
