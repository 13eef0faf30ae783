#include "tools/camhost/workers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "tools/camhost/exit_status.h"
#include "tools/camhost/image_file.h"
#include "tools/camhost/report.h"

namespace camhost {
namespace {

// One image in the worker; false when the plug-in itself cannot be used (`result.row` says why).
// `buffer`: the worker's image storage, lent to each read and handed back. `cursor`: the
// worker's way to the directories of the walk, moved from image to image.
bool JudgeImage(const BatchContext &context, const HostRequest &request, const BatchItem &item,
                DirectoryCursor &cursor, OtpImage &buffer, ImageResult &result)
{
    const BatchFormat format = context.options->format;
    ImageRead read = ReadBatchImage(cursor, item, std::move(buffer));
    if (!read.ok) {
        if (read.outOfDescriptors) {
            result.row = read.error;
            return false;
        }
        result = BadInput(format, item, read.error);
        return true;
    }
    SessionResult session = RunHostSession(request, read.image);
    if (!session.ok) {
        result.row = session.error;
        return false;
    }
    if (!session.unloaded) {
        result.row = StillLoaded(session.pluginPath);
        return false;
    }
    const HostFacts facts = CollectFacts(context.request, item.path, read.image, std::move(session),
                                         context.pluginBuildIdWord);
    buffer = std::move(read.image);
    result.verdict = VerdictOf(facts);
    result.row = RenderBatchRow(format, item.path, &facts, {});
    if (facts.answers.snStatus == 0) {
        result.hasSerial = true;
        const size_t length = std::min<size_t>(facts.answers.sn.snLen, sizeof(facts.answers.sn.sn));
        result.serial.assign(reinterpret_cast<const char *>(facts.answers.sn.sn), length);
    }
    result.fuseid.assign(facts.answers.fuseid.begin(), facts.answers.fuseid.end());
    return true;
}

// The next job's image, claimed; nullopt when none is left. The image is named in `current`
// before the claim: a worker that dies in between costs at worst one image judged twice. While
// too many results wait in the parent, the claim waits.
std::optional<uint32_t> ClaimImage(const BatchContext &context, SharedState &shared, size_t slot)
{
    constexpr timespec kWaitingWait{0, 1000 * 1000};
    uint32_t job = shared.nextJob.load();
    for (;;) {
        if (job >= context.jobs.size()) {
            shared.current[slot].store(kNoImage);
            return std::nullopt;
        }
        if (shared.waiting.load() >= context.maxWaiting) {
            shared.current[slot].store(kNoImage);  // not a claim that failed just before
            nanosleep(&kWaitingWait, nullptr);
            job = shared.nextJob.load();
            continue;
        }
        const uint32_t index = context.jobs[job];
        shared.current[slot].store(index);
        if (shared.nextJob.compare_exchange_weak(job, job + 1)) {
            return index;
        }
    }
}

// First thing in a fresh worker: it dies with its parent, however the parent ends (even by
// SIGKILL, which the parent cannot pass on), and the stop signals that the parent catches end
// it. `parent`: the parent's pid; `mask`: the signal mask from before the fork.
void BecomeWorker(pid_t parent, const sigset_t &mask)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(kExitTrouble);  // the parent died before the line above
    }
    for (const int stopSignal : kStopSignals) {
        struct sigaction action {};
        sigaction(stopSignal, nullptr, &action);
        if (action.sa_handler != SIG_IGN) {
            std::signal(stopSignal, SIG_DFL);
        }
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
}

[[noreturn]] void WorkerMain(const BatchContext &context, SharedState &shared, size_t slot,
                             int resultFd, int64_t retried)
{
    HostRequest request = context.request;
    request.pluginPath = PrepareRepeatedSessions(context.request.pluginPath);
    request.shownPluginPath = context.request.pluginPath;  // the file, whatever is mapped
    OtpImage buffer;
    DirectoryCursor cursor(context.directories);
    for (;;) {
        // The parent named the image to judge once more in `current` before the fork.
        const std::optional<uint32_t> index = retried != kNoImage
                                                  ? static_cast<uint32_t>(retried)
                                                  : ClaimImage(context, shared, slot);
        retried = kNoImage;
        if (!index) {
            break;
        }
        ImageResult result;
        const bool usable =
            JudgeImage(context, request, context.items[*index], cursor, buffer, result);
        const std::string frame = Frame(*index, result, !usable);
        if (!WriteAll(resultFd, frame.data(), frame.size()) || !usable) {
            _exit(kExitTrouble);
        }
        shared.current[slot].store(kNoImage);
    }
    _exit(0);
}

}  // namespace

SharedState *CreateSharedState(std::string &error)
{
    void *memory = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        error = std::string("mmap: ") + std::strerror(errno);
        return nullptr;
    }
    return new (memory) SharedState();
}

ImageResult BadInput(BatchFormat format, const BatchItem &item, const std::string &problem)
{
    ImageResult result;
    result.row = RenderBatchRow(format, item.path, nullptr, problem);
    return result;
}

std::string StillLoaded(const std::string &pluginPath)
{
    return pluginPath +
           ": still loaded after dlclose; an image would meet the state the one before left";
}

std::string HowItEnded(int status)
{
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
               ")";
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

std::string WorkerDeaths(const BatchItem &item, int first, int second)
{
    const std::string how = HowItEnded(first);
    const std::string again = HowItEnded(second);
    return item.path + ": the worker ended with " + how + " while judging it, and " +
           (again == how ? "again in a fresh worker" : "a fresh worker with " + again);
}

std::string WorkerPool::Start(size_t count)
{
    workers_.resize(count);
    for (size_t slot = 0; slot < count; ++slot) {
        const std::string error = Spawn(slot);
        if (!error.empty()) {
            return error;
        }
    }
    return {};
}

std::string WorkerPool::Spawn(size_t slot, int64_t retried, int firstDeath)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return std::string("pipe: ") + std::strerror(errno);
    }
    // The parent drains its end without blocking; the worker's end stays blocking.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // Named before the worker exists: should it die before it starts, the image is not lost.
    shared_.current[slot].store(retried);
    std::fflush(nullptr);  // nothing buffered may be written twice
    // The stop signals wait until the worker has its own dispositions: caught in the child
    // before that, one would only set the child's copy of the parent's flag.
    sigset_t stopSignals;
    sigset_t mask;
    sigemptyset(&stopSignals);
    for (const int stopSignal : kStopSignals) {
        sigaddset(&stopSignals, stopSignal);
    }
    sigprocmask(SIG_BLOCK, &stopSignals, &mask);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        BecomeWorker(parent, mask);
        close(fds[0]);
        for (const Worker &other : workers_) {
            if (other.fd >= 0) {
                close(other.fd);
            }
        }
        try {
            WorkerMain(context_, shared_, slot, fds[1], retried);
        } catch (const std::bad_alloc &) {
            // Never unwound into the parent's frames, whose pool would stop the other workers:
            // the worker dies on its image, as of any other cause.
            _exit(kExitTrouble);
        }
    }
    const int forkError = errno;
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        shared_.current[slot].store(kNoImage);
        return std::string("fork: ") + std::strerror(forkError);
    }
    workers_[slot] = Worker{pid, fds[0], {}, retried, firstDeath, 0};
    return {};
}

bool WorkerPool::Drain(size_t slot)
{
    Worker &worker = workers_[slot];
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(worker.fd, chunk, sizeof(chunk));
        if (got > 0) {
            worker.buffer.append(chunk, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return !(got < 0 && errno == EAGAIN);
        }
    }
}

int WorkerPool::Reap(size_t slot)
{
    Worker &worker = workers_[slot];
    close(worker.fd);
    worker.fd = -1;
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    worker.pid = -1;
    return status;
}

void WorkerPool::Stop()
{
    // SIGKILL: it ends a stopped worker too (SIGTERM would wait for SIGCONT), and a worker
    // holds nothing that its end could lose.
    for (Worker &worker : workers_) {
        if (worker.pid > 0) {
            kill(worker.pid, SIGKILL);
        }
    }
    for (size_t slot = 0; slot < workers_.size(); ++slot) {
        if (workers_[slot].pid > 0) {
            Reap(slot);
        }
    }
}

}  // namespace camhost
