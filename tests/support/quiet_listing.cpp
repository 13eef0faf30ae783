// A test program run to list its tests (CTest's discovery runs each with --gtest_list_tests)
// prints only the list: the records that the module objects of the static archive write while
// the program starts and ends would otherwise land on the console before the first test. Every
// test program links this file (the test support's link options name its symbol); it runs
// before the program's other initialisers and turns the HiLog stand-in's printing off.
#include <cstdio>
#include <cstring>

#include "hilog_capture.h"

namespace {

bool ListingTests()
{
    FILE *cmdline = std::fopen("/proc/self/cmdline", "rb");
    if (cmdline == nullptr) {
        return false;
    }
    constexpr char kListFlag[] = "--gtest_list_tests";
    char argument[64];
    size_t length = 0;
    bool listing = false;
    for (int c = std::fgetc(cmdline); c != EOF && !listing; c = std::fgetc(cmdline)) {
        if (c != '\0') {
            if (length + 1 < sizeof(argument)) {
                argument[length++] = static_cast<char>(c);
            }
            continue;
        }
        argument[length] = '\0';
        listing = std::strncmp(argument, kListFlag, sizeof(kListFlag) - 1) == 0;
        length = 0;
    }
    std::fclose(cmdline);
    return listing;
}

__attribute__((constructor(101))) void QuietWhileListing()
{
    if (ListingTests()) {
        hilog_standin::SetStderrEcho(false);
    }
}

}  // namespace

// Named by the test support's link options, so that every test program links this file.
extern "C" const int cam_test_quiet_listing = 0;
