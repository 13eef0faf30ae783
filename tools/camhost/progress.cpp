#include "tools/camhost/progress.h"

#include <time.h>
#include <unistd.h>

namespace camhost {
namespace {

constexpr double kProgressSeconds = 0.2;
// Lines in a log stay readable at one every few seconds.
constexpr double kProgressLineSeconds = 5;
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

Progress::Progress(size_t total, std::FILE *terminal, std::FILE *lines)
    : terminal_(terminal), lines_(terminal == nullptr ? lines : nullptr), total_(total)
{
}

void Progress::Show(size_t done) { Show(done, MonotonicSeconds()); }

void Progress::Show(size_t done, double now)
{
    if (terminal_ == nullptr && lines_ == nullptr) {
        return;
    }
    if (!rateStarted_ && done >= kWarmUpImages) {
        rateStarted_ = true;
        rateStart_ = now;
        rateStartDone_ = done;
    }
    if (lines_ != nullptr) {
        if (!shown_) {  // the first line only after the first interval
            shown_ = true;
            shownAt_ = now;
        } else if (now - shownAt_ >= kProgressLineSeconds) {
            shownAt_ = now;
            std::fprintf(lines_, "camhost: %s\n", Line(done, now).c_str());
            std::fflush(lines_);
        }
        return;
    }
    if (shown_ && now - shownAt_ < kProgressSeconds) {
        return;
    }
    shown_ = true;
    shownAt_ = now;
    std::fprintf(terminal_, "\r\033[Kcamhost: %s", Line(done, now).c_str());
    std::fflush(terminal_);
}

std::string Progress::Line(size_t done, double now) const
{
    char text[128];
    const size_t measured = rateStarted_ ? done - rateStartDone_ : 0;
    if (measured < kWarmUpImages || now <= rateStart_) {
        std::snprintf(text, sizeof(text), "%zu/%zu images", done, total_);
    } else {
        const double rate = static_cast<double>(measured) / (now - rateStart_);
        const double left = static_cast<double>(total_ - done) / rate;
        std::snprintf(text, sizeof(text), "%zu/%zu images, %.0f images/s, %.0f s left", done,
                      total_, rate, left);
    }
    return text;
}

void Progress::Clear()
{
    if (terminal_ != nullptr && shown_) {
        std::fputs("\r\033[K", terminal_);
        std::fflush(terminal_);
    }
}

}  // namespace camhost
