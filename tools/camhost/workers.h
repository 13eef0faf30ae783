// The worker processes of a batch: each judges image after image, every one with a freshly
// loaded plug-in, and sends its results to the parent as frames through its own pipe.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/camhost/options.h"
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
};

// In memory shared by the parent and its workers: the next job to take, and what each worker
// is judging now (so that an image that kills its worker is named).
struct SharedState {
    std::atomic<uint32_t> nextJob;
    std::atomic<int64_t> current[kMaxJobs];
};

// Mapped shared before the workers are forked; null with `error` set when it cannot be.
SharedState *CreateSharedState(std::string &error);

// The result of an image that is not judged: its row names the problem.
ImageResult BadInput(BatchFormat format, const BatchItem &item, const std::string &problem);

// "PATH: still loaded after dlclose; ...": a plug-in that a batch cannot use.
std::string StillLoaded(const std::string &pluginPath);

// "PATH: the plug-in ended its host with signal N (...)", for an image its worker died on.
std::string WorkerDeath(const BatchItem &item, int status);

struct Worker {
    pid_t pid = -1;
    int fd = -1;         // the read end of its result pipe
    std::string buffer;  // what it sent that is not yet a whole frame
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

    // `count` workers. Empty on success.
    std::string Start(size_t count);
    // A fresh worker in `slot`, which takes the next jobs. Empty on success.
    std::string Spawn(size_t slot);
    // Everything the worker's pipe holds now, appended to its buffer; true at its end (the
    // worker is gone).
    bool Drain(size_t slot);
    // The worker's end: its status, as waitpid reports it.
    int Reap(size_t slot);
    // Every worker still running: ended (SIGTERM) and reaped.
    void Stop();

    std::vector<Worker> &Workers() { return workers_; }

private:
    const BatchContext &context_;
    SharedState &shared_;
    std::vector<Worker> workers_;
};

}  // namespace camhost
