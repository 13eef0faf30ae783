#include "tools/camhost/progress.h"

#include <time.h>
#include <unistd.h>

namespace camhost {
namespace {

constexpr double kProgressSeconds = 0.2;
// The first images also pay for starting the workers and their first plug-in loads, and the
// files the walk found unreadable count as done at once: the rate is measured only from when
// this many images are done, and told once as many again are.
constexpr size_t kWarmUpImages = 5;

double MonotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

std::FILE *TerminalStderr() { return isatty(STDERR_FILENO) == 1 ? stderr : nullptr; }

Progress::Progress(size_t total, std::FILE *terminal) : terminal_(terminal), total_(total) {}

void Progress::Show(size_t done) { Show(done, MonotonicSeconds()); }

void Progress::Show(size_t done, double now)
{
    if (terminal_ == nullptr) {
        return;
    }
    if (!rateStarted_ && done >= kWarmUpImages) {
        rateStarted_ = true;
        rateStart_ = now;
        rateStartDone_ = done;
    }
    if (shown_ && now - shownAt_ < kProgressSeconds) {
        return;
    }
    shown_ = true;
    shownAt_ = now;
    const size_t measured = rateStarted_ ? done - rateStartDone_ : 0;
    if (measured < kWarmUpImages || now <= rateStart_) {
        std::fprintf(terminal_, "\r\033[Kcamhost: %zu/%zu images", done, total_);
    } else {
        const double rate = static_cast<double>(measured) / (now - rateStart_);
        const double left = static_cast<double>(total_ - done) / rate;
        std::fprintf(terminal_, "\r\033[Kcamhost: %zu/%zu images, %.0f images/s, %.0f s left", done,
                     total_, rate, left);
    }
    std::fflush(terminal_);
}

void Progress::Clear()
{
    if (terminal_ != nullptr && shown_) {
        std::fputs("\r\033[K", terminal_);
        std::fflush(terminal_);
    }
}

}  // namespace camhost
