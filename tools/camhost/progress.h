// The progress line of a batch on stderr, when stderr is a terminal: images done, the rate, and
// the time left, at most five times a second.
#pragma once

#include <cstddef>

namespace camhost {

class Progress {
public:
    explicit Progress(size_t total);

    void Show(size_t done);
    // Before anything else goes to stderr: the line erased.
    void Clear();

private:
    bool enabled_;
    size_t total_;
    double start_;
    double shown_ = 0;
};

}  // namespace camhost
