// camhost's exit statuses, one set for every mode.
#pragma once

#include <csignal>

namespace camhost {

enum ExitStatus : int {
    // Every image accepted, or not checked (module id other than 0x4E); or the mode's work done.
    kExitAccepted = 0,
    // An image rejected (checksum failure), or a serial number on more than one image.
    kExitFinding = 1,
    // A bad input or a usage error, or what kept camhost from its work.
    kExitTrouble = 2,
};

// The signals that end camhost early as Ctrl-C does. A batch and a one-image write catch them,
// unless one was ignored when camhost started (as nohup leaves SIGHUP): then camhost ignores it
// throughout. The plug-in's children die of them.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The stop signals as a set, to block or to hold back.
inline sigset_t StopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int stopSignal : kStopSignals) {
        sigaddset(&set, stopSignal);
    }
    return set;
}

// `handler` (with `flags`) for each stop signal but those ignored when camhost started (as
// under nohup: ignored by the caller's choice); `holdAll`: every signal held while it runs.
inline void HandleStopSignals(void (*handler)(int), int flags, bool holdAll)
{
    for (const int stopSignal : kStopSignals) {
        struct sigaction action {};
        sigaction(stopSignal, nullptr, &action);
        if (action.sa_handler == SIG_IGN) {
            continue;
        }
        action.sa_handler = handler;
        action.sa_flags = flags;
        if (holdAll) {
            sigfillset(&action.sa_mask);
        } else {
            sigemptyset(&action.sa_mask);
        }
        sigaction(stopSignal, &action, nullptr);
    }
}

// Ended early by a stop signal: 128 + its number, as shells report it.
inline constexpr int ExitForSignal(int signal) { return 128 + signal; }

// Ctrl-C's.
inline constexpr int kExitInterrupted = ExitForSignal(SIGINT);

}  // namespace camhost
