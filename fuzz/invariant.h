// What a fuzz target does when the code under test breaks one of its invariants: says which,
// and aborts, so that libFuzzer keeps the input.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline __attribute__((format(printf, 1, 2))) void Fail(const char *what, ...)
{
    va_list args;
    va_start(args, what);
    std::fputs("invariant broken: ", stderr);
    std::vfprintf(stderr, what, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}
