// The plug-in is code camhost does not trust, so it never runs in camhost's own process: each
// load and call runs in a child, which is judged by how it ended and by a time limit, never
// by what it claims of itself, as a test harness judges the code under test.
#pragma once

#include <sys/types.h>

#include <string>

#include "tools/camhost/plugin_session.h"
#include "tools/camhost/sample_image.h"

namespace camhost {

// A child's end, without the exit handlers and destructors of camhost's copy (_exit).
[[noreturn]] void EndChild(int status);

// "exited with status 0", "ended with signal 11 (Segmentation fault)": how a process ended
// (`status` as waitpid reports it).
std::string HowItEnded(int status);

// "no answer within 10 s": what a child that ran out of time is told by.
std::string NoAnswerWithin(unsigned seconds);

// What the plug-in writes to its fds 1 and 2, in every child: a pipe that camhost relays to its
// own stderr, each line marked as the plug-in's ("camhost: plug-in output: TEXT", escaped as
// file names are), so that nothing the plug-in writes reaches a report.
class PluginOutput {
public:
    PluginOutput() = default;
    ~PluginOutput();
    PluginOutput(const PluginOutput &) = delete;
    PluginOutput &operator=(const PluginOutput &) = delete;

    // Empty on success, else what failed.
    std::string Open();
    int ReadEnd() const { return fds_[0]; }
    int WriteEnd() const { return fds_[1]; }
    // The whole lines that the pipe holds now, relayed.
    void Relay();
    // The rest, an unfinished line included.
    void Finish();

private:
    int fds_[2] = {-1, -1};
    std::string pending_;  // an unfinished line
};

// fork() for a child that runs plug-in code, with the stop signals held until the child has
// its own dispositions. In the child (0): it dies with camhost however camhost ends, the stop
// signals that camhost catches end it, a file-size limit is an error rather than a signal,
// fds 1 and 2 are `output`'s, and of camhost's other descriptors (its outputs, the register's
// database, other children's pipes) only `resultFd` and the copy `request` loads stay open.
// -1 with errno set when no child could be made.
pid_t ForkPluginChild(const PluginOutput &output, const HostRequest &request, int resultFd);

// Each such child leads a process group of its own, which holds what the plug-in starts in it.
// KillPluginChild ends the child and that group; ReapPluginChild waits for the child's end
// (`wait`: until it comes; else 0 while it runs) and ends what it left in its group before the
// child's pid, and so the group's number, is given back. -1 with errno set on failure.
void KillPluginChild(pid_t pid);
pid_t ReapPluginChild(pid_t pid, int &status, bool wait);
// A descriptor that becomes readable when the child ends; -1 where the kernel has none.
int OpenPidfd(pid_t pid);

// One session (RunHostSession) in a child, given `timeoutSeconds` for the load and the calls
// together. A child that does not answer in time is killed; one that ends before it answered
// is named by how it ended. Then `error` is "the plug-in exited with status 0 before it
// answered", "... ended with signal 11 (Segmentation fault) before it answered" or "no answer
// within N s"; an allocation that fails in the child is "memory exhausted".
SessionResult RunSessionInChild(const HostRequest &request, const OtpImage &image,
                                unsigned timeoutSeconds, PluginOutput &output);

}  // namespace camhost
