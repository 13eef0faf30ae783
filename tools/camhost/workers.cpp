#include "tools/camhost/workers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

[[noreturn]] void WorkerMain(const BatchContext &context, SharedState &shared, size_t slot,
                             int resultFd)
{
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    HostRequest request = context.request;
    request.pluginPath = PrepareRepeatedSessions(context.request.pluginPath);
    request.shownPluginPath = context.request.pluginPath;  // the file, whatever is mapped
    OtpImage buffer;
    DirectoryCursor cursor(context.directories);
    for (;;) {
        const uint32_t job = shared.nextJob.fetch_add(1);
        if (job >= context.jobs.size()) {
            break;
        }
        const uint32_t index = context.jobs[job];
        shared.current[slot].store(index);
        ImageResult result;
        const bool usable =
            JudgeImage(context, request, context.items[index], cursor, buffer, result);
        const std::string frame = Frame(index, result, !usable);
        if (!WriteAll(resultFd, frame.data(), frame.size()) || !usable) {
            _exit(kExitTrouble);
        }
        shared.current[slot].store(-1);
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

std::string WorkerDeath(const BatchItem &item, int status)
{
    if (WIFSIGNALED(status)) {
        return item.path + ": the plug-in ended its host with signal " +
               std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    }
    return item.path + ": the plug-in ended its host with exit status " +
           std::to_string(WEXITSTATUS(status));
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

std::string WorkerPool::Spawn(size_t slot)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return std::string("pipe: ") + std::strerror(errno);
    }
    // The parent drains its end without blocking; the worker's end stays blocking.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    shared_.current[slot].store(-1);
    std::fflush(nullptr);  // nothing buffered may be written twice
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::string("fork: ") + std::strerror(errno);
    }
    if (pid == 0) {
        close(fds[0]);
        for (const Worker &other : workers_) {
            if (other.fd >= 0) {
                close(other.fd);
            }
        }
        WorkerMain(context_, shared_, slot, fds[1]);
    }
    close(fds[1]);
    workers_[slot] = Worker{pid, fds[0], {}};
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
    for (Worker &worker : workers_) {
        if (worker.pid > 0) {
            kill(worker.pid, SIGTERM);
        }
    }
    for (size_t slot = 0; slot < workers_.size(); ++slot) {
        if (workers_[slot].pid > 0) {
            Reap(slot);
        }
    }
}

}  // namespace camhost
