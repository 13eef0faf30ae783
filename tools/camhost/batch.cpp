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
#include <map>
#include <optional>
#include <utility>

#include "tools/camhost/batch_summary.h"
#include "tools/camhost/build_id.h"
#include "tools/camhost/exit_status.h"
#include "tools/camhost/host_request.h"
#include "tools/camhost/output_file.h"
#include "tools/camhost/plugin_child.h"
#include "tools/camhost/progress.h"
#include "tools/camhost/register/batch_register.h"
#include "tools/camhost/register/register.h"
#include "tools/camhost/report.h"
#include "tools/camhost/report_fields.h"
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

// The first stop signal caught (kStopSignals), 0 while none has come.
volatile sig_atomic_t gStopSignal = 0;

extern "C" void OnStopSignal(int signal)
{
    if (gStopSignal == 0) {
        gStopSignal = signal;
    }
}

// Each stop signal ends the batch as Ctrl-C does, unless it was ignored when camhost started.
// SA_RESTART: a row being written to a pipe or a terminal is finished, not cut; poll and
// nanosleep return at a signal whatever the flag.
void CatchStopSignals() { HandleStopSignals(OnStopSignal, SA_RESTART, /*holdAll=*/false); }

// The parent: starts the workers, takes their results, writes the rows in input order, shows
// the progress and stops at a stop signal. Of an image whose row is out, only what the summary
// needs stays; of the others, only the results that came before their turn.
class Batch {
public:
    Batch(BatchContext &context, SharedState &shared, OutputFile &output, BatchRegister &registry,
          const Provenance &provenance)
        : context_(context),
          shared_(shared),
          output_(output),
          registry_(registry),
          provenance_(provenance),
          progress_(context.items.size(), TerminalStderr(),
                    context.options->progress ? stderr : nullptr),
          tally_(context.jobs.size())
    {
    }

    // Empty when the batch ran to its end or was interrupted, else what stopped it.
    std::string Run(size_t workerCount)
    {
        output_.Write(registry_.Header(BatchHeader(context_.options->format)));
        WorkerPool pool(context_, shared_);
        std::string error = pool.Start(workerCount);
        registry_.Open(provenance_);  // forked first, the workers need not wait for it
        received_ = context_.items.size() - context_.jobs.size();  // the walk's bad inputs
        Emit();
        // A failed write ends the batch: the rest would be judged for nothing.
        while (error.empty() && emitted_ < context_.items.size() && gStopSignal == 0 &&
               !output_.Failed()) {
            if (taken_ == context_.items.size()) {
                Emit(/*all=*/true);  // every result is with the register
                continue;
            }
            error = Collect(pool);
            progress_.Show(received_);
        }
        pool.Stop();
        Emit(/*all=*/true);  // the rows the register still holds, also when stopped early
        progress_.Clear();
        return error;
    }

    // `troubled`: ended early by what Run returned, rather than by a signal.
    Summary Summarise(bool troubled) const
    {
        return tally_.Take(context_.items.size(), gStopSignal, troubled);
    }

private:
    void Store(size_t index, ImageResult result)
    {
        if (index < taken_ || index >= context_.items.size() || early_.count(index) != 0) {
            return;  // judged twice (its first worker died after sending it): the first counts
        }
        early_.emplace(index, std::move(result));
        ++received_;
        shared_.waiting.store(static_cast<uint32_t>(early_.size()));
    }

    bool Received(size_t index) const { return index < taken_ || early_.count(index) != 0; }

    // The rows out in input order, as far as they have come; the walk's bad inputs in their
    // turn. The register takes them first, together; `all`: waiting for it to be done with
    // every one.
    void Emit(bool all = false)
    {
        const BatchFormat format = context_.options->format;
        std::vector<ImageResult> ready;
        for (size_t next = taken_; next < context_.items.size(); ++next) {
            const BatchItem &item = context_.items[next];
            if (!item.problem.empty()) {
                ready.push_back(BadInput(format, item, item.problem));
                continue;
            }
            const auto found = early_.find(next);
            if (found == early_.end()) {
                break;
            }
            ready.push_back(std::move(found->second));
            early_.erase(found);
        }
        const size_t count = ready.size();
        registry_.Submit(context_.items, taken_, std::move(ready));
        taken_ += count;
        shared_.waiting.store(static_cast<uint32_t>(early_.size()));
        for (const ImageResult &result : registry_.Done(all)) {
            Put(result);
        }
    }

    // Rejected, bad input, or a serial number the register holds for another image.
    static bool NeedsAttention(const ImageResult &result)
    {
        return result.verdict == ImageVerdict::kRejected ||
               result.verdict == ImageVerdict::kBadInput || result.registeredBefore;
    }

    void Put(const ImageResult &result)
    {
        if (!context_.options->onlyProblems || NeedsAttention(result)) {
            output_.Write(result.row);
        }
        tally_.Note(result, emitted_);
        ++emitted_;
    }

    // One round: wait for any worker, take its frames, replace a worker that died.
    std::string Collect(WorkerPool &pool)
    {
        std::vector<Worker> &workers = pool.Workers();
        std::vector<pollfd> polled;
        std::vector<size_t> slots;
        for (size_t slot = 0; slot < workers.size(); ++slot) {
            if (workers[slot].fd >= 0) {  // its pipe, then its end (poll skips a pidfd of -1)
                polled.push_back({workers[slot].fd, POLLIN, 0});
                polled.push_back({workers[slot].pidfd, POLLIN, 0});
                slots.push_back(slot);
            }
        }
        if (polled.empty()) {
            return "every worker ended before the batch did, the last one " + LastDeath();
        }
        polled.push_back({context_.pluginOutput->ReadEnd(), POLLIN, 0});  // last, no slot
        if (poll(polled.data(), polled.size(), kPollMilliseconds) < 0) {
            return errno == EINTR ? std::string() : std::string("poll: ") + std::strerror(errno);
        }
        const timespec gather{0, kGatherNanoseconds};
        nanosleep(&gather, nullptr);  // a signal ends it early, as it should
        context_.pluginOutput->Relay();
        pool.KillOverdue();  // their pipes end, and the next rounds replace them
        for (size_t i = 0; i < slots.size(); ++i) {
            const size_t slot = slots[i];
            const bool gone = pool.Ended(slot, polled[2 * i + 1].revents != 0);
            if (polled[2 * i].revents == 0 && !gone) {
                continue;
            }
            Worker &worker = workers[slot];
            const bool ended = pool.Drain(slot) || gone;
            // The frames read whole, then dropped at once: one read can bring hundreds.
            size_t at = 0;
            uint32_t index = 0;
            ImageResult result;
            bool fatal = false;
            while (Unframe(worker.buffer, at, index, result, fatal)) {
                if (fatal) {
                    return result.row;
                }
                ++worker.delivered;
                Store(index, std::move(result));
            }
            worker.buffer.erase(0, at);
            if (ended) {
                if (std::string error = Replace(pool, slot); !error.empty()) {
                    return error;
                }
            }
        }
        Emit();
        return {};
    }

    // The worker in `slot` is gone (its pipe ended). Any end while it held an image, its own
    // exit 0 included, is a death on that image: a fresh worker judges the image once more,
    // and if that one dies on it too, the image is a bad input. An image the worker ran out of
    // time on is a bad input at once: a second try would only cost the time again. A worker
    // that died between images is replaced too, unless workers keep dying before they judge
    // any: then more would only do the same.
    std::string Replace(WorkerPool &pool, size_t slot)
    {
        const Worker &worker = pool.Workers()[slot];
        const int64_t retried = worker.retried;
        const int firstDeath = worker.firstDeath;
        const bool delivered = worker.delivered > 0;
        const bool timedOut = worker.timedOut;
        const int64_t current = shared_.current[slot].load();
        const bool jobsLeft = shared_.nextJob.load() < context_.jobs.size();
        const int status = pool.Reap(slot);
        const bool ownEnd = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !timedOut &&
                            current == kNoImage && !jobsLeft;
        if (ownEnd || gStopSignal != 0) {
            return {};
        }
        lastDeath_ = status;
        lastTimedOut_ = timedOut;
        if (current != kNoImage && !Received(static_cast<size_t>(current))) {
            const BatchItem &item = context_.items[static_cast<size_t>(current)];
            if (timedOut) {
                Store(static_cast<size_t>(current),
                      BadInput(context_.options->format, item,
                               item.path + ": " + NoAnswerWithin(context_.timeoutSeconds) +
                                   " from the plug-in; the worker was killed"));
            } else if (current != retried) {
                const std::string forkError = pool.Spawn(slot, current, status);
                if (forkError.empty()) {
                    return {};
                }
                Store(static_cast<size_t>(current),
                      BadInput(context_.options->format, item,
                               item.path + ": the worker " + HowItEnded(status) +
                                   " while judging it, and no fresh worker could be started (" +
                                   forkError + ")"));
                return GoingOn(pool, forkError);
            } else {
                Store(static_cast<size_t>(current),
                      BadInput(context_.options->format, item,
                               WorkerDeaths(item, firstDeath, status)));
            }
        } else if (!delivered && ++deathsBeforeAnyImage_ > pool.Workers().size()) {
            return {};
        }
        return shared_.nextJob.load() < context_.jobs.size() ? GoingOn(pool, pool.Spawn(slot))
                                                             : std::string();
    }

    // A worker that could not be replaced (`forkError`): the batch goes on with the others,
    // and ends, keeping what was judged, when there are none.
    static std::string GoingOn(WorkerPool &pool, const std::string &forkError)
    {
        const std::vector<Worker> &workers = pool.Workers();
        const bool others = std::any_of(workers.begin(), workers.end(),
                                        [](const Worker &worker) { return worker.fd >= 0; });
        return others ? std::string() : forkError;
    }

    // How the last worker that died ended: "ended with signal 11 (...)", or its time limit.
    std::string LastDeath() const
    {
        return lastTimedOut_
                   ? "killed with " + NoAnswerWithin(context_.timeoutSeconds) + " from the plug-in"
                   : HowItEnded(lastDeath_);
    }

    BatchContext &context_;
    SharedState &shared_;
    OutputFile &output_;
    BatchRegister &registry_;
    const Provenance &provenance_;
    std::map<size_t, ImageResult> early_;  // results that came before their turn
    size_t received_ = 0;
    size_t taken_ = 0;    // results handed on to the register (all of them at once without one)
    size_t emitted_ = 0;  // rows out
    int lastDeath_ = 0;   // how the last worker that died ended
    bool lastTimedOut_ = false;        // it was killed for running out of time
    size_t deathsBeforeAnyImage_ = 0;  // of workers that had judged nothing
    Progress progress_;
    SummaryTally tally_;  // of the images emitted
};

// Refuses an output file that is one of the images or the plug-in: the input is never written,
// nor the code that judges it.
std::string OutputAmongInputs(const std::string &output, const std::vector<BatchItem> &items,
                              const std::string &plugin)
{
    const std::optional<FileId> target =
        output.empty() || output == "-" ? std::nullopt : cam_files::IdOfPath(output);
    if (!target) {
        return {};
    }
    if (cam_files::IdOfPath(plugin) == target) {
        return output + ": is the plug-in camhost loads; camhost never writes it";
    }
    for (const BatchItem &item : items) {
        if (cam_files::IdOfPath(item.path) == target) {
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

// The batch's provenance; its end is set when it ends.
Provenance ProvenanceOf(const Options &options, const std::string &started,
                        const std::string &pluginPath, std::optional<uint32_t> buildIdWord)
{
    Provenance provenance;
    provenance.camhostVersion = CAMHOST_VERSION;
    provenance.pluginPath = pluginPath;
    provenance.pluginBuildIdWord = buildIdWord;
    provenance.started = started;
    provenance.lot = options.lot;
    provenance.station = options.station;
    if (provenance.station.empty() && !options.registerTarget.empty()) {
        provenance.station = DefaultStation();
    }
    return provenance;
}

}  // namespace

int RunBatch(const Options &options)
{
    const std::string started = UtcNow();
    // A build without the register's library judges nothing: the lot would go unregistered.
    if (const std::string missing = RegisterSupport(options.registerTarget);
        !options.registerTarget.empty() && !missing.empty()) {
        return Trouble(missing);
    }
    // A server is reached while the batch starts: it is often slower than the walk.
    BatchRegister registry(options);
    registry.Reach();
    CollectedItems collected = CollectBatchItems(options.paths);
    if (!collected.error.empty()) {
        return Trouble(collected.error);
    }

    BatchContext context;
    context.options = &options;
    if (const std::string error = RequestFor(options, context.request); !error.empty()) {
        return Trouble(error);
    }
    context.items = std::move(collected.items);
    context.directories = std::move(collected.directories);
    context.jobs.reserve(context.items.size());
    for (size_t i = 0; i < context.items.size(); ++i) {
        if (context.items[i].problem.empty()) {
            context.jobs.push_back(static_cast<uint32_t>(i));
        }
    }

    // The plug-in file read and checked once: every worker loads the same copy of it. A
    // plug-in that cannot be used stops the batch before any output: one session on the
    // built-in sample, in a child like every other.
    if (const std::string error = CheckAndCopyPlugin(context.request, context.pluginBuildIdWord);
        !error.empty()) {
        return Trouble(error);
    }
    PluginOutput pluginOutput;
    if (const std::string error = pluginOutput.Open(); !error.empty()) {
        return Trouble(error);
    }
    context.pluginOutput = &pluginOutput;
    context.timeoutSeconds = options.timeoutSeconds;
    const SessionResult probe =
        RunSessionInChild(context.request, SampleImage(), options.timeoutSeconds, pluginOutput);
    if (!probe.ok) {
        return Trouble(probe.unanswered ? "the first check, on the built-in sample: " + probe.error
                                        : probe.error);
    }
    if (!probe.unloaded) {
        return Trouble(StillLoaded(context.request.pluginPath));
    }
    Provenance provenance =
        ProvenanceOf(options, started, context.request.pluginPath, context.pluginBuildIdWord);

    const std::string clash =
        OutputAmongInputs(options.outputPath, context.items, context.request.pluginPath);
    if (!clash.empty()) {
        return Trouble(clash);
    }
    // From here on, a stop signal leaves the output so far and the summary.
    CatchStopSignals();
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
    context.maxWaiting = static_cast<uint32_t>(workerCount) * kMaxWaitingPerWorker;

    Batch batch(context, *shared, output, registry, provenance);
    const std::string error = batch.Run(workerCount);
    pluginOutput.Finish();
    // Whatever ended it early, the rows judged so far stay, as an interrupted batch keeps them;
    // with none, the reason alone, as when it ends before any output.
    Summary summary = batch.Summarise(!error.empty());
    if (!error.empty() && summary.done == 0) {
        output.Discard();
        return Trouble(error);
    }
    provenance.ended = UtcNow();
    summary.provenance = provenance;
    summary.registry = registry.Report();
    if (options.format == BatchFormat::kJsonl) {
        output.Write(SummaryJson(summary, context.items));
    }
    std::string placed;
    if (summary.interrupted) {  // by a signal, a failed write or what stopped it
        const std::string partial = output.Keep();
        if (output.Failed()) {  // the rows already out stay; a file's temporary is removed
            return Trouble(output.Error());
        }
        if (!partial.empty()) {
            const std::string why =
                error.empty() ? std::string("interrupted") : EscapedText(error, Backslash::kKept);
            placed =
                "camhost: " + why + "; the results so far are in " + EscapedText(partial) + "\n";
        } else if (!error.empty()) {
            placed = ProblemLine(error);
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
