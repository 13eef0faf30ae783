#include "tools/camhost/progress.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace camhost {
namespace {

constexpr double kProgressSeconds = 0.2;

double Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

Progress::Progress(size_t total)
    : enabled_(isatty(STDERR_FILENO) == 1), total_(total), start_(Now())
{
}

void Progress::Show(size_t done)
{
    const double now = Now();
    if (!enabled_ || now - shown_ < kProgressSeconds) {
        return;
    }
    shown_ = now;
    const double rate = static_cast<double>(done) / std::max(now - start_, 1e-6);
    const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0;
    std::fprintf(stderr, "\r\033[Kcamhost: %zu/%zu images, %.0f images/s, %.0f s left", done,
                 total_, rate, left);
    std::fflush(stderr);
}

void Progress::Clear()
{
    if (enabled_ && shown_ > 0) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

}  // namespace camhost
