// The progress line of a batch on stderr, when stderr is a terminal: images done, then the rate
// and the time left once they can be told, at most five times a second. Asked for (--progress)
// on a stderr that is no terminal: the same as a line of its own every few seconds.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace camhost {

// stderr when it is a terminal, else null: progress is for people watching.
std::FILE *TerminalStderr();

class Progress {
public:
    // `terminal`: where the line goes; null: nowhere, or as lines to `lines` (null: nowhere).
    explicit Progress(size_t total, std::FILE *terminal = TerminalStderr(),
                      std::FILE *lines = nullptr);

    // `done` images of the total; `now`: seconds on a monotonic clock.
    void Show(size_t done);
    void Show(size_t done, double now);
    // Before anything else goes to the terminal: the line erased.
    void Clear();

private:
    std::string Line(size_t done, double now) const;

    std::FILE *terminal_;
    std::FILE *lines_;
    size_t total_;
    bool shown_ = false;
    double shownAt_ = 0;
    // Where the rate is measured from, once the first images are done.
    bool rateStarted_ = false;
    double rateStart_ = 0;
    size_t rateStartDone_ = 0;
};

}  // namespace camhost
