#include "tools/camhost/batch.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "tools/camhost/batch_summary.h"
#include "tools/camhost/build_id.h"
#include "tools/camhost/exit_status.h"
#include "tools/camhost/host_request.h"
#include "tools/camhost/output_file.h"
#include "tools/camhost/progress.h"
#include "tools/camhost/report.h"
#include "tools/camhost/result_frame.h"
#include "tools/camhost/sample_image.h"
#include "tools/camhost/tree_walk.h"
#include "tools/camhost/workers.h"

namespace camhost {
namespace {

constexpr int kPollMilliseconds = 100;
// After a wakeup the parent lets the results of about this long gather before it takes them:
// woken for every image, it would cost the workers more (the wakeups, its own share of the
// CPUs) than their results are worth. Half a millisecond of a worker's JSON lines still fits in
// a pipe.
constexpr long kGatherNanoseconds = 500 * 1000;

volatile sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

// The parent: starts the workers, takes their results, writes the rows in input order, shows
// the progress and stops at Ctrl-C.
class Batch {
public:
    Batch(BatchContext &context, SharedState &shared, OutputFile &output)
        : context_(context),
          shared_(shared),
          output_(output),
          results_(context.items.size()),
          progress_(context.items.size())
    {
    }

    // Empty when the batch ran to its end or was interrupted, else what stopped it.
    std::string Run(size_t workerCount)
    {
        const BatchFormat format = context_.options->format;
        output_.Write(BatchHeader(format));
        for (size_t i = 0; i < context_.items.size(); ++i) {
            if (!context_.items[i].problem.empty()) {
                Store(i, BadInput(format, context_.items[i], context_.items[i].problem));
            }
        }
        WorkerPool pool(context_, shared_);
        std::string error = pool.Start(workerCount);
        // A failed write ends the batch: the rest would be judged for nothing.
        while (error.empty() && emitted_ < results_.size() && gInterrupted == 0 &&
               !output_.Failed()) {
            error = Collect(pool);
            progress_.Show(received_);
        }
        pool.Stop();
        progress_.Clear();
        return error;
    }

    Summary Summarise() const { return tally_.Take(results_.size()); }

private:
    void Store(size_t index, ImageResult result)
    {
        if (index >= results_.size() || results_[index]) {
            return;
        }
        results_[index] = std::move(result);
        ++received_;
        // The rows out in input order; of each, only what the summary needs stays.
        while (emitted_ < results_.size() && results_[emitted_]) {
            ImageResult &emitted = *results_[emitted_];
            output_.Write(emitted.row);
            emitted.row = std::string();
            tally_.Note(emitted, emitted_);
            ++emitted_;
        }
    }

    // One round: wait for any worker, take its frames, replace a worker that died on an image.
    std::string Collect(WorkerPool &pool)
    {
        std::vector<Worker> &workers = pool.Workers();
        std::vector<pollfd> polled;
        std::vector<size_t> slots;
        for (size_t slot = 0; slot < workers.size(); ++slot) {
            if (workers[slot].fd >= 0) {
                polled.push_back({workers[slot].fd, POLLIN, 0});
                slots.push_back(slot);
            }
        }
        if (polled.empty()) {
            return "internal: the workers ended before the batch did";
        }
        if (poll(polled.data(), polled.size(), kPollMilliseconds) < 0) {
            return errno == EINTR ? std::string() : std::string("poll: ") + std::strerror(errno);
        }
        const timespec gather{0, kGatherNanoseconds};
        nanosleep(&gather, nullptr);  // a signal ends it early, as it should
        for (size_t i = 0; i < polled.size(); ++i) {
            if (polled[i].revents == 0) {
                continue;
            }
            const size_t slot = slots[i];
            Worker &worker = workers[slot];
            const bool ended = pool.Drain(slot);
            // The frames read whole, then dropped at once: one read can bring hundreds.
            size_t at = 0;
            uint32_t index = 0;
            ImageResult result;
            bool fatal = false;
            while (Unframe(worker.buffer, at, index, result, fatal)) {
                if (fatal) {
                    return result.row;
                }
                Store(index, std::move(result));
            }
            worker.buffer.erase(0, at);
            if (!ended) {
                continue;
            }
            // End of the pipe: the worker is gone. If it died on an image, that image is bad
            // input, and a fresh worker takes over the rest.
            const int64_t current = shared_.current[slot].load();
            const int status = pool.Reap(slot);
            const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) {
                gInterrupted = 1;  // Ctrl-C reached the whole process group
            }
            if (current >= 0 && !clean && gInterrupted == 0) {
                const BatchItem &item = context_.items[static_cast<size_t>(current)];
                Store(static_cast<size_t>(current),
                      BadInput(context_.options->format, item, WorkerDeath(item, status)));
                if (shared_.nextJob.load() < context_.jobs.size()) {
                    const std::string error = pool.Spawn(slot);
                    if (!error.empty()) {
                        return error;
                    }
                }
            }
        }
        return {};
    }

    BatchContext &context_;
    SharedState &shared_;
    OutputFile &output_;
    std::vector<std::optional<ImageResult>> results_;
    size_t received_ = 0;
    size_t emitted_ = 0;
    Progress progress_;
    SummaryTally tally_;  // of the images emitted
};

// Refuses an output file that is one of the images: the input is never written.
std::string OutputAmongInputs(const std::string &output, const std::vector<BatchItem> &items)
{
    struct stat target {};
    if (output.empty() || output == "-" || stat(output.c_str(), &target) != 0) {
        return {};
    }
    for (const BatchItem &item : items) {
        struct stat status {};
        if (stat(item.path.c_str(), &status) == 0 && status.st_dev == target.st_dev &&
            status.st_ino == target.st_ino) {
            return output + ": is the input image " + item.path +
                   "; camhost never writes its input";
        }
    }
    return {};
}

// The online CPUs that this process may run on: a taskset or a container's cpuset can allow
// fewer than the machine has, and more workers than CPUs only queue for them.
size_t UsableCpus()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<size_t>(CPU_COUNT(&allowed));
    }
    return static_cast<size_t>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
}

int Trouble(const std::string &message)
{
    std::fprintf(stderr, "camhost: %s\n", message.c_str());
    return kExitTrouble;
}

}  // namespace

int RunBatch(const Options &options)
{
    CollectedItems collected = CollectBatchItems(options.paths);
    if (!collected.usageError.empty()) {
        return Trouble(collected.usageError);
    }

    BatchContext context;
    context.options = &options;
    context.request = RequestFor(options);
    context.pluginBuildIdWord = ReadBuildIdWord(context.request.pluginPath);
    context.items = std::move(collected.items);
    context.directories = std::move(collected.directories);
    for (size_t i = 0; i < context.items.size(); ++i) {
        if (context.items[i].problem.empty()) {
            context.jobs.push_back(static_cast<uint32_t>(i));
        }
    }

    // A plug-in that cannot be used stops the batch before any output: one session on the
    // built-in sample, which leaves nothing mapped for the workers to inherit.
    const SessionResult probe = RunHostSession(context.request, SampleImage());
    if (!probe.ok) {
        return Trouble(probe.error);
    }
    if (!probe.unloaded) {
        return Trouble(StillLoaded(context.request.pluginPath));
    }

    const std::string clash = OutputAmongInputs(options.outputPath, context.items);
    if (!clash.empty()) {
        return Trouble(clash);
    }
    OutputFile output;
    if (options.outputPath.empty()) {
        output.OpenStdout();
    } else if (const std::string error = output.Open(options.outputPath, options.force);
               !error.empty()) {
        return Trouble(error);
    }

    // Shared with the workers, which are forked after this.
    std::string sharedError;
    SharedState *shared = CreateSharedState(sharedError);
    if (shared == nullptr) {
        return Trouble(sharedError);
    }

    const size_t wanted = options.jobs != 0 ? options.jobs : UsableCpus();
    const size_t workerCount = std::min(wanted, context.jobs.size());

    struct sigaction interrupt {};
    interrupt.sa_handler = OnInterrupt;
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, nullptr);  // no SA_RESTART: poll returns at once

    Batch batch(context, *shared, output);
    const std::string error = batch.Run(workerCount);
    if (!error.empty()) {
        output.Discard();
        return Trouble(error);
    }
    const Summary summary = batch.Summarise();
    if (options.format == BatchFormat::kJsonl) {
        output.Write(SummaryJson(summary, context.items));
    }
    std::string placed;
    if (summary.interrupted) {  // by a signal, or by a failed write
        const std::string partial = output.Keep();
        if (output.Failed()) {  // the rows already out stay; a file's temporary is removed
            return Trouble(output.Error());
        }
        if (!partial.empty()) {
            placed = "camhost: interrupted; the results so far are in " + partial + "\n";
        }
    } else if (std::string commitError = output.Commit(); !commitError.empty()) {
        // Complete but not under its name: the results stay under the temporary one.
        const std::string kept = output.Keep();
        if (!kept.empty()) {
            commitError += "; the results are in " + kept;
        }
        return Trouble(commitError);
    }
    if (options.format != BatchFormat::kJsonl) {
        std::fputs(SummaryText(summary, context.items).c_str(), stderr);
    }
    std::fputs(placed.c_str(), stderr);
    return summary.ExitStatus();
}

}  // namespace camhost
