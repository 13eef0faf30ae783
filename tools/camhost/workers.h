// The worker processes of a batch: each judges image after image, every one with a freshly
// loaded plug-in, and sends its results to the parent as frames through its own pipe.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/camhost/options.h"
#include "tools/camhost/plugin_child.h"
#include "tools/camhost/plugin_session.h"
#include "tools/camhost/result_frame.h"
#include "tools/camhost/tree_walk.h"

namespace camhost {

// What every worker reads; complete before the first is forked.
struct BatchContext {
    const Options *options;
    HostRequest request;
    std::optional<uint32_t> pluginBuildIdWord;
    std::vector<BatchItem> items;
    std::vector<WalkedDirectory> directories;  // where the walk found the items
    std::vector<uint32_t> jobs;                // indices of the items that the workers judge
    // The results that may wait in the parent for their turn (a row before them not yet
    // there): at that many, no worker takes a new image until the rows out catch up. So a
    // slow image, or a worker stopped, holds up the batch but does not fill its memory.
    uint32_t maxWaiting = 0;
    unsigned timeoutSeconds = 0;           // for a worker's start, and for each image
    PluginOutput *pluginOutput = nullptr;  // the workers' fds 1 and 2
};

// Per worker: some 10 ms of its results at full speed (far more in a sanitizer build), to ride
// out a slow image or a worker that the system holds back for a moment.
inline constexpr uint32_t kMaxWaitingPerWorker = 64;

inline constexpr int64_t kNoImage = -1;

// In memory shared by the parent and its workers: the next job to take, the results waiting
// in the parent for their turn, and the image each worker is judging now (so that an image
// that kills its worker is known). A worker names an image there before it claims it, so that
// no image is lost with a worker, whenever it dies. `busySince`: since when (CLOCK_MONOTONIC,
// in ns) the worker runs plug-in code, its start or an image; 0 while it runs none (between
// images, or waiting for its turn): the parent kills a worker busy for longer than the limit.
struct SharedState {
    std::atomic<uint32_t> nextJob;
    std::atomic<uint32_t> waiting;
    std::atomic<int64_t> current[kMaxJobs];
    std::atomic<int64_t> busySince[kMaxJobs];
};

// Mapped shared before the workers are forked; null with `error` set when it cannot be.
SharedState *CreateSharedState(std::string &error);

// The result of an image that is not judged: its row names the problem.
ImageResult BadInput(BatchFormat format, const BatchItem &item, const std::string &problem);

// "PATH: still loaded after dlclose; ...": a plug-in that a batch cannot use.
std::string StillLoaded(const std::string &pluginPath);

// "PATH: the worker ended with signal 11 (Segmentation fault) while judging it, and again in a
// fresh worker": an image that two workers in turn died on (`first`, `second`: their statuses,
// as waitpid reports them).
std::string WorkerDeaths(const BatchItem &item, int first, int second);

struct Worker {
    pid_t pid = -1;
    int fd = -1;         // the read end of its result pipe
    std::string buffer;  // what it sent that is not yet a whole frame
    // The image it was started to judge once more, after a worker died on it; kNoImage if none.
    int64_t retried = kNoImage;
    int firstDeath = 0;     // then: how that worker ended
    size_t delivered = 0;   // results it sent
    bool timedOut = false;  // killed for running out of time
    // Its end, which its pipe need not show: a process the plug-in forked may hold the pipe.
    int pidfd = -1;                // readable once it has ended; -1 where the kernel has none
    std::optional<int> endStatus;  // as waitpid reported it, when Ended reaped it already
};

class WorkerPool {
public:
    WorkerPool(const BatchContext &context, SharedState &shared)
        : context_(context), shared_(shared)
    {
    }
    ~WorkerPool() { Stop(); }
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // `count` workers, or as many as can be forked, at least one. Empty on success.
    std::string Start(size_t count);
    // A fresh worker in `slot`, which judges `retried` first (unless kNoImage) and then takes
    // the next jobs. Empty on success.
    std::string Spawn(size_t slot, int64_t retried = kNoImage, int firstDeath = 0);
    // Everything the worker's pipe holds now, appended to its buffer; true at its end (the
    // worker is gone).
    bool Drain(size_t slot);
    // The worker is gone, whatever holds its pipe open: `pidfdReady`, or where the kernel has no
    // pidfd, a worker killed for its time limit that has ended.
    bool Ended(size_t slot, bool pidfdReady);
    // The worker's end: its status, as waitpid reports it.
    int Reap(size_t slot);
    // Every worker busy for longer than the time limit: killed, and marked so (timedOut).
    void KillOverdue();
    // Every worker still running: killed and reaped.
    void Stop();

    std::vector<Worker> &Workers() { return workers_; }

private:
    const BatchContext &context_;
    SharedState &shared_;
    std::vector<Worker> workers_;
};

}  // namespace camhost
