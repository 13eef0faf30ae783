// camhost's progress line, driven by a clock of the test's own: what it says when, and that
// the time left is told only from a rate the first images do not distort.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tools/camhost/progress.h"

namespace {

struct Step {
    size_t done;
    double now;  // seconds
};

struct ProgressCase {
    const char *name;
    size_t total;
    std::vector<Step> steps;
    const char *shown;   // everything written, the closing Clear() included
    bool lines = false;  // --progress on a stderr that is no terminal
};

void PrintTo(const ProgressCase &c, std::ostream *os) { *os << c.name; }

// clang-format off
const ProgressCase kProgressCases[] = {
    // The first 5 images took a second (workers starting); the next 20 took 2 s: 10 images/s,
    // (105 - 25) / 10 = 8 s left. Counted from the start it would be 25 / 3 = 8 images/s and
    // 10 s left. The step at 1.1 s comes within 0.2 s of the last line: not shown.
    {"RateFromAfterTheFirstImages", 105, {{1, 0.0}, {5, 1.0}, {7, 1.1}, {25, 3.0}},
     "\r\x1b[Kcamhost: 1/105 images"
     "\r\x1b[Kcamhost: 5/105 images"
     "\r\x1b[Kcamhost: 25/105 images, 10 images/s, 8 s left"
     "\r\x1b[K"},
    // 50 unreadable files are done at once; then 5 images in 0.5 s: 10 images/s, 50 / 10 = 5 s
    // left. Fewer than 5 images since the rate started: no estimate yet.
    {"FilesDoneAtOnceDoNotCount", 105, {{50, 0.0}, {54, 0.25}, {55, 0.5}},
     "\r\x1b[Kcamhost: 50/105 images"
     "\r\x1b[Kcamhost: 54/105 images"
     "\r\x1b[Kcamhost: 55/105 images, 10 images/s, 5 s left"
     "\r\x1b[K"},
    // Nothing shown: nothing to erase.
    {"NothingShownNothingErased", 10, {}, ""},
    // Lines, not a line that rewrites itself: the first 5 s after the first step (at 5.5 s: 20
    // images in the 4.5 s since the fifth, 4.4 images/s, 75 / 4.4 = 17 s left), the next 5 s
    // on (at 10.5 s: 40 in 9.5 s, 4.2 images/s, 55 / 4.2 = 13 s left); nothing to erase.
    {"LinesEveryFewSeconds", 100, {{1, 0.0}, {5, 1.0}, {20, 4.0}, {25, 5.5}, {30, 9.0},
                                   {45, 10.5}},
     "camhost: 25/100 images, 4 images/s, 17 s left\n"
     "camhost: 45/100 images, 4 images/s, 13 s left\n", true},
};
// clang-format on

class ProgressTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressTest, ShowsWhatIsKnownAndErasesItself)
{
    const ProgressCase &c = GetParam();
    char *buffer = nullptr;
    size_t size = 0;
    std::FILE *terminal = open_memstream(&buffer, &size);
    ASSERT_NE(terminal, nullptr);
    {
        camhost::Progress progress(c.total, c.lines ? nullptr : terminal,
                                   c.lines ? terminal : nullptr);
        for (const Step &step : c.steps) {
            progress.Show(step.done, step.now);
        }
        progress.Clear();
    }
    std::fclose(terminal);
    EXPECT_EQ(std::string(buffer, size), c.shown);
    std::free(buffer);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressTest, ::testing::ValuesIn(kProgressCases),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
