#include "tools/camhost/workers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "tools/camhost/exit_status.h"
#include "tools/camhost/image_file.h"
#include "tools/camhost/register/sha256.h"
#include "tools/camhost/report.h"

namespace camhost {
namespace {

// How far below camhost a worker runs (the niceness it adds, at most to the lowest).
constexpr int kWorkerNicenessRaise = 10;
constexpr int kLowestPriority = 19;

int64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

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
    if (!context.options->registerTarget.empty()) {
        const Sha256Digest digest = Sha256(read.image.data(), read.image.size());
        result.sha256.assign(digest.begin(), digest.end());
    }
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
            shared.busySince[slot].store(MonotonicNanoseconds());
            return index;
        }
    }
}

// One image judged and its frame; an allocation that fails ends the batch as a plug-in that
// cannot be used does, with a line rather than an abort.
std::string JudgedFrame(const BatchContext &context, const HostRequest &request, uint32_t index,
                        DirectoryCursor &cursor, OtpImage &buffer, SharedState &shared, size_t slot,
                        bool &usable)
{
    try {
        ImageResult result;
        usable = JudgeImage(context, request, context.items[index], cursor, buffer, result);
        shared.busySince[slot].store(0);  // judged: a full pipe to the parent is no hang
        return Frame(index, result, !usable);
    } catch (const std::bad_alloc &) {
        shared.busySince[slot].store(0);
        usable = false;
        ImageResult failed;
        failed.row = "memory exhausted in a worker";
        return Frame(index, failed, true);
    }
}

// A worker yields to camhost's own threads, which take the results and keep the register:
// with every CPU judging, a parent that waits for one paces the whole batch. It still has any
// CPU that nothing else wants.
void LowerPriority()
{
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, 0);
    if (errno == 0) {
        setpriority(PRIO_PROCESS, 0, std::min(now + kWorkerNicenessRaise, kLowestPriority));
    }
}

[[noreturn]] void WorkerMain(const BatchContext &context, SharedState &shared, size_t slot,
                             int resultFd, int64_t retried)
{
    try {
        LowerPriority();
        HostRequest request = context.request;
        request.loadPath = PrepareRepeatedSessions(context.request);
        OtpImage buffer;
        DirectoryCursor cursor(context.directories);
        for (;;) {
            std::optional<uint32_t> index;
            if (retried != kNoImage) {
                // The parent named it in `current` before the fork; its clock starts now.
                shared.busySince[slot].store(MonotonicNanoseconds());
                index = static_cast<uint32_t>(retried);
                retried = kNoImage;
            } else {
                shared.busySince[slot].store(0);  // the start's clock, which the parent set
                index = ClaimImage(context, shared, slot);
            }
            if (!index) {
                break;
            }
            bool usable = true;
            const std::string frame =
                JudgedFrame(context, request, *index, cursor, buffer, shared, slot, usable);
            if (!WriteAll(resultFd, frame.data(), frame.size()) || !usable) {
                EndChild(kExitTrouble);
            }
            shared.current[slot].store(kNoImage);
        }
    } catch (...) {
        EndChild(kExitTrouble);  // a death on its image, as any other end while it holds one
    }
    EndChild(0);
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

std::string WorkerDeaths(const BatchItem &item, int first, int second)
{
    const std::string how = HowItEnded(first);
    const std::string again = HowItEnded(second);
    return item.path + ": the worker " + how + " while judging it, and " +
           (again == how ? "again in a fresh worker" : "a fresh worker " + again);
}

std::string WorkerPool::Start(size_t count)
{
    workers_.resize(count);
    for (size_t slot = 0; slot < count; ++slot) {
        const std::string error = Spawn(slot);
        if (!error.empty()) {
            // The batch goes on with the workers it has (a process limit, say); with none, it
            // cannot.
            return slot == 0 ? error : std::string();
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
    shared_.busySince[slot].store(MonotonicNanoseconds());  // its start is timed too
    const pid_t pid = ForkPluginChild(*context_.pluginOutput, context_.request, fds[1]);
    if (pid == 0) {
        WorkerMain(context_, shared_, slot, fds[1], retried);  // never returns, nor throws
    }
    const int forkError = errno;
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        shared_.current[slot].store(kNoImage);
        shared_.busySince[slot].store(0);
        return std::string("fork: ") + std::strerror(forkError);
    }
    const int pidfd = OpenPidfd(pid);
    workers_[slot] = Worker{pid, fds[0], {}, retried, firstDeath, 0, false, pidfd, std::nullopt};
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

bool WorkerPool::Ended(size_t slot, bool pidfdReady)
{
    Worker &worker = workers_[slot];
    if (pidfdReady) {
        return true;
    }
    int status = 0;
    if (worker.pidfd >= 0 || !worker.timedOut || ReapPluginChild(worker.pid, status, false) <= 0) {
        return false;
    }
    worker.endStatus = status;
    return true;
}

int WorkerPool::Reap(size_t slot)
{
    Worker &worker = workers_[slot];
    for (int *fd : {&worker.fd, &worker.pidfd}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    int status = worker.endStatus.value_or(0);
    // Its pipe has ended: it is ending, or its plug-in closed the pipe and lives on, which
    // would hold the batch for good. A kill changes nothing of an end that has begun.
    if (!worker.endStatus && ReapPluginChild(worker.pid, status, false) == 0) {
        KillPluginChild(worker.pid);
        ReapPluginChild(worker.pid, status, true);
    }
    worker.pid = -1;
    return status;
}

void WorkerPool::KillOverdue()
{
    const int64_t limit = static_cast<int64_t>(context_.timeoutSeconds) * 1000000000;
    const int64_t now = MonotonicNanoseconds();
    for (size_t slot = 0; slot < workers_.size(); ++slot) {
        Worker &worker = workers_[slot];
        const int64_t since = shared_.busySince[slot].load();
        if (worker.pid > 0 && !worker.timedOut && since != 0 && now - since > limit) {
            KillPluginChild(worker.pid);
            worker.timedOut = true;
        }
    }
}

void WorkerPool::Stop()
{
    // SIGKILL: it ends a stopped worker too (SIGTERM would wait for SIGCONT), and a worker
    // holds nothing that its end could lose.
    for (Worker &worker : workers_) {
        if (worker.pid > 0) {
            KillPluginChild(worker.pid);
        }
    }
    for (size_t slot = 0; slot < workers_.size(); ++slot) {
        if (workers_[slot].pid > 0) {
            Reap(slot);
        }
    }
}

}  // namespace camhost
