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

// A batch ended early by a signal (SIGINT, SIGTERM, SIGHUP): 128 + its number, as shells report it.
inline constexpr int ExitForSignal(int signal) { return 128 + signal; }

// Ctrl-C's.
inline constexpr int kExitInterrupted = ExitForSignal(SIGINT);

}  // namespace camhost
