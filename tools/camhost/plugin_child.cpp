#include "tools/camhost/plugin_child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tools/camhost/exit_status.h"
#include "tools/camhost/image_file.h"
#include "tools/camhost/report_fields.h"

namespace camhost {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Defined only in a coverage build, by its runtime.
extern "C" void __gcov_dump() __attribute__((weak));

namespace {

// A line the plug-in writes without an end is relayed in pieces of this size.
constexpr size_t kLongestRelayedLine = 4096;

// A session's answers as they travel from the child to camhost: a length, then the fields in
// a fixed order. Child and parent are one build of one machine.
class WireWriter {
public:
    template <typename T>
    void Value(const T &value)
    {
        static_assert(std::is_trivially_copyable_v<T>, "copied as bytes");
        bytes_.append(reinterpret_cast<const char *>(&value), sizeof(value));
    }
    template <typename Bytes>
    void Text(const Bytes &text)
    {
        Value(static_cast<uint32_t>(text.size()));
        bytes_.append(reinterpret_cast<const char *>(text.data()), text.size());
    }
    template <typename T>
    void Optional(const std::optional<T> &value)
    {
        Value(static_cast<uint8_t>(value.has_value()));
        Value(value.value_or(T{}));
    }
    // The frame: its length first, so that a child cut short is told from one that answered.
    std::string Framed() const
    {
        const auto length = static_cast<uint32_t>(bytes_.size());
        return std::string(reinterpret_cast<const char *>(&length), sizeof(length)) + bytes_;
    }

private:
    std::string bytes_;
};

class WireReader {
public:
    explicit WireReader(const std::string &frame) : frame_(frame)
    {
        uint32_t length = 0;
        Value(length);
        ok_ = ok_ && frame_.size() == sizeof(length) + length;
    }
    bool Good() const { return ok_; }                        // nothing missing so far
    bool Ok() const { return ok_ && at_ == frame_.size(); }  // and nothing left over

    template <typename T>
    void Value(T &value)
    {
        if (!ok_ || frame_.size() - at_ < sizeof(value)) {
            ok_ = false;
            return;
        }
        std::memcpy(&value, frame_.data() + at_, sizeof(value));
        at_ += sizeof(value);
    }
    template <typename Bytes>
    void Text(Bytes &text)
    {
        uint32_t size = 0;
        Value(size);
        if (!ok_ || frame_.size() - at_ < size) {
            ok_ = false;
            return;
        }
        const auto *first =
            reinterpret_cast<const typename Bytes::value_type *>(frame_.data() + at_);
        text.assign(first, first + size);
        at_ += size;
    }
    template <typename T>
    void Optional(std::optional<T> &value)
    {
        uint8_t has = 0;
        T read{};
        Value(has);
        Value(read);
        value = has != 0 ? std::optional<T>(read) : std::nullopt;
    }

private:
    const std::string &frame_;
    size_t at_ = 0;
    bool ok_ = true;
};

// Both directions in one list of fields, so that the two cannot drift apart.
template <typename Wire, typename Session>
void Fields(Wire &wire, Session &session)
{
    wire.Value(session.ok);
    wire.Text(session.error);
    wire.Value(session.unloaded);
    wire.Optional(session.recordBuildIdWord);
    auto &answers = session.answers;
    wire.Value(answers.setOtpStatus);
    wire.Value(answers.otpFlag);
    wire.Value(answers.firstVerdict);
    wire.Value(answers.finalVerdict);
    wire.Value(answers.retried);
    wire.Value(answers.sensorIndexAfter);
    wire.Value(answers.snStatus);
    wire.Value(answers.sn);
    wire.Value(answers.debugInfoStatus);
    wire.Value(answers.debugInfo);
    wire.Text(answers.awb);
    wire.Text(answers.fuseid);
    wire.Text(answers.sensorName);
    wire.Value(answers.sensorType);
    wire.Value(answers.otpLength);
    wire.Value(answers.otpLengthType0);
    wire.Value(answers.otpLengthType4);
    wire.Value(answers.hasFlashSetting);
    wire.Value(answers.flashSetting);
}

template <typename Wire, typename Record>
void RecordFields(Wire &wire, Record &record)
{
    wire.Value(record.level);
    wire.Value(record.domain);
    wire.Text(record.tag);
    wire.Text(record.text);
    wire.Text(record.format);
    wire.Optional(record.formatOffset);
}

std::string EncodeSession(const SessionResult &session)
{
    WireWriter wire;
    Fields(wire, session);
    wire.Value(static_cast<uint32_t>(session.records.size()));
    for (const LogRecord &record : session.records) {
        RecordFields(wire, record);
    }
    return wire.Framed();
}

bool DecodeSession(const std::string &frame, SessionResult &session)
{
    WireReader wire(frame);
    Fields(wire, session);
    uint32_t count = 0;
    wire.Value(count);
    for (uint32_t i = 0; i < count && wire.Good(); ++i) {
        LogRecord record;
        RecordFields(wire, record);
        session.records.push_back(std::move(record));
    }
    return wire.Ok();
}

// The child: the session, its answers in one frame, and an end of its own; an allocation that
// fails is an answer too.
[[noreturn]] void ChildSession(const HostRequest &request, const OtpImage &image, int resultFd)
{
    try {
        std::string frame;
        try {
            frame = EncodeSession(RunHostSession(request, image));
        } catch (const std::bad_alloc &) {
            SessionResult failed;
            failed.error = "memory exhausted";
            frame = EncodeSession(failed);
        } catch (...) {
            // Where the C++ runtime can unwind it out of the loader at all; else it aborts.
            SessionResult failed;
            failed.error = "the plug-in threw an exception into its host";
            frame = EncodeSession(failed);
        }
        EndChild(WriteAll(resultFd, frame.data(), frame.size()) ? kExitAccepted : kExitTrouble);
    } catch (...) {
        EndChild(kExitTrouble);  // it ends without an answer, and is told by that
    }
}

// Reads what `fd` holds now into `into`; false at its end.
bool ReadAvailable(int fd, std::string &into)
{
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof(chunk));
        if (got > 0) {
            into.append(chunk, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return got < 0 && errno == EAGAIN;
        }
    }
}

// The child's answer and its end, within the deadline; false when the time ran out and the
// child was killed. Its end wakes the wait where the kernel can tell (a pidfd); elsewhere the
// wait looks for it every millisecond.
bool AwaitChild(pid_t pid, int resultFd, PluginOutput &output, Clock::time_point deadline,
                std::string &frame, int &status)
{
    const int pidfd = OpenPidfd(pid);
    bool resultOpen = true;
    bool ended = false;
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            KillPluginChild(pid);
            ReapPluginChild(pid, status, true);
            break;
        }
        pollfd polled[3] = {{output.ReadEnd(), POLLIN, 0},
                            {pidfd, POLLIN, 0},
                            {resultOpen ? resultFd : -1, POLLIN, 0}};
        const int64_t wait = pidfd >= 0 ? std::min<int64_t>(left.count(), 1000) : 1;
        if (poll(polled, 3, static_cast<int>(wait)) < 0 && errno != EINTR) {
            deadline = Clock::now();  // nothing to wait with: the child is ended
            continue;
        }
        if (polled[2].revents != 0) {
            resultOpen = ReadAvailable(resultFd, frame);
        }
        if (polled[0].revents != 0) {
            output.Relay();
        }
        const pid_t reaped = ReapPluginChild(pid, status, false);
        ended = reaped == pid || (reaped < 0 && errno != EINTR);
    }
    if (ended && resultOpen) {
        ReadAvailable(resultFd, frame);  // what it wrote just before it ended
    }
    output.Relay();
    if (pidfd >= 0) {
        close(pidfd);
    }
    return ended;
}

// The descriptor behind the copy the sessions load ("/proc/self/fd/N"); -1 for another path.
int LoadedDescriptor(const HostRequest &request)
{
    constexpr std::string_view kPrefix = "/proc/self/fd/";
    const std::string &path = request.loadPath;
    if (path.compare(0, kPrefix.size(), kPrefix) != 0 || path.size() == kPrefix.size()) {
        return -1;
    }
    int fd = 0;
    for (size_t at = kPrefix.size(); at < path.size(); ++at) {
        if (path[at] < '0' || path[at] > '9' || fd > 100000000) {
            return -1;
        }
        fd = fd * 10 + (path[at] - '0');
    }
    return fd;
}

void CloseRange(unsigned first, unsigned last)
{
    if (first > last || syscall(SYS_close_range, first, last, 0) == 0) {
        return;
    }
    // A kernel without close_range: one by one, up to the descriptor limit.
    rlimit limit{};
    const rlim_t end = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                           ? limit.rlim_cur
                           : 1U << 20;
    for (rlim_t fd = first; fd <= last && fd < end; ++fd) {
        close(static_cast<int>(fd));
    }
}

// Every descriptor from 3 up closed but those in `keep`.
void CloseAllBut(std::vector<int> keep)
{
    std::sort(keep.begin(), keep.end());
    unsigned first = 3;
    for (const int fd : keep) {
        if (fd >= 0 && static_cast<unsigned>(fd) >= first) {
            if (static_cast<unsigned>(fd) > first) {
                CloseRange(first, static_cast<unsigned>(fd) - 1);
            }
            first = static_cast<unsigned>(fd) + 1;
        }
    }
    CloseRange(first, ~0U);
}

}  // namespace

void EndChild(int status)
{
    // What the plug-in wrote through stdio to its fd 1, a pipe and so fully buffered, which
    // _exit would drop; camhost's own code writes nothing there in a child.
    std::fflush(stdout);
    // A coverage build's counters, which _exit would not write.
    if (__gcov_dump != nullptr) {
        __gcov_dump();
    }
    _exit(status);
}

std::string HowItEnded(int status)
{
    if (WIFSIGNALED(status)) {
        return "ended with signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

std::string NoAnswerWithin(unsigned seconds)
{
    return "no answer within " + std::to_string(seconds) + " s";
}

PluginOutput::~PluginOutput()
{
    for (const int fd : fds_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

std::string PluginOutput::Open()
{
    if (pipe2(fds_, O_CLOEXEC) != 0) {
        return std::string("pipe: ") + std::strerror(errno);
    }
    // camhost reads without waiting; a plug-in that writes more than the pipe holds waits for
    // camhost, or runs out of time.
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    return {};
}

void PluginOutput::Relay()
{
    if (fds_[0] < 0) {
        return;
    }
    ReadAvailable(fds_[0], pending_);
    size_t start = 0;
    for (;;) {
        const size_t end = pending_.find('\n', start);
        const size_t length = std::min(end, start + kLongestRelayedLine) - start;
        if (end == std::string::npos && pending_.size() - start < kLongestRelayedLine) {
            break;
        }
        const std::string line = "camhost: plug-in output: " +
                                 EscapedText(std::string_view(pending_).substr(start, length)) +
                                 "\n";
        std::fputs(line.c_str(), stderr);
        start += length + (end == start + length ? 1 : 0);
    }
    pending_.erase(0, start);
    std::fflush(stderr);
}

void PluginOutput::Finish()
{
    Relay();
    if (!pending_.empty()) {
        pending_ += '\n';
        Relay();
    }
}

pid_t ForkPluginChild(const PluginOutput &output, const HostRequest &request, int resultFd)
{
    std::fflush(nullptr);  // nothing buffered may be written twice
    // The stop signals wait until the child has its own dispositions: caught in the child
    // before that, one would only set the child's copy of camhost's flag.
    const sigset_t stopSignals = StopSignalSet();
    sigset_t mask;
    sigprocmask(SIG_BLOCK, &stopSignals, &mask);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) {
        const int forkError = errno;
        if (pid > 0) {
            setpgid(pid, pid);  // as the child does, whichever of the two runs first
        }
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        errno = forkError;
        return pid;
    }
    setpgid(0, 0);
    // It dies with camhost, however camhost ends (even by SIGKILL, which camhost cannot pass
    // on).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(kExitTrouble);  // camhost died before the line above
    }
    HandleStopSignals(SIG_DFL, 0, /*holdAll=*/false);
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails, and the code says so
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    dup2(output.WriteEnd(), STDOUT_FILENO);
    dup2(output.WriteEnd(), STDERR_FILENO);
    // The plug-in's output is its fds 1 and 2; the rest of camhost's is none of its business.
    CloseAllBut({resultFd, LoadedDescriptor(request)});
    return 0;
}

int OpenPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

void KillPluginChild(pid_t pid)
{
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);  // should it have left its group
}

pid_t ReapPluginChild(pid_t pid, int &status, bool wait)
{
    siginfo_t info{};
    const int flags = WEXITED | WNOWAIT | (wait ? 0 : WNOHANG);
    int waited = 0;
    while ((waited = waitid(P_PID, static_cast<id_t>(pid), &info, flags)) < 0 && errno == EINTR) {
    }
    if (waited < 0) {
        return -1;
    }
    if (info.si_pid == 0) {
        return 0;  // still running
    }
    // Ended but not yet reaped: its pid, and so its group's number, is no one else's yet.
    kill(-pid, SIGKILL);
    pid_t reaped = 0;
    while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return reaped;
}

SessionResult RunSessionInChild(const HostRequest &request, const OtpImage &image,
                                unsigned timeoutSeconds, PluginOutput &output)
{
    SessionResult result;
    result.pluginPath = request.pluginPath;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    const pid_t pid = ForkPluginChild(output, request, fds[1]);
    if (pid == 0) {
        ChildSession(request, image, fds[1]);
    }
    const int forkError = errno;
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        result.error = std::string("fork: ") + std::strerror(forkError);
        return result;
    }
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string frame;
    int status = 0;
    const bool ended = AwaitChild(pid, fds[0], output, deadline, frame, status);
    close(fds[0]);
    if (!ended) {
        result.error = NoAnswerWithin(timeoutSeconds) + " from the plug-in";
        result.unanswered = true;
        return result;
    }
    const bool answered = WIFEXITED(status) && WEXITSTATUS(status) == kExitAccepted;
    if (!answered || !DecodeSession(frame, result)) {
        result = SessionResult();
        result.error = "the plug-in " + HowItEnded(status) + " before it answered";
        result.unanswered = true;
    }
    result.pluginPath = request.pluginPath;
    return result;
}

}  // namespace camhost
