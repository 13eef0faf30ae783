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

// Ended early by a stop signal: 128 + its number, as shells report it.
inline constexpr int ExitForSignal(int signal) { return 128 + signal; }

// Ctrl-C's.
inline constexpr int kExitInterrupted = ExitForSignal(SIGINT);

}  // namespace camhost
