#include "tools/camhost/batch.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "tools/camhost/build_id.h"
#include "tools/camhost/host_facts.h"
#include "tools/camhost/image_file.h"
#include "tools/camhost/json_writer.h"
#include "tools/camhost/plugin_session.h"
#include "tools/camhost/report.h"
#include "tools/camhost/sample_image.h"

namespace camhost {
namespace {

constexpr int kExitAccepted = 0;
constexpr int kExitFinding = 1;
constexpr int kExitTrouble = 2;
constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it
constexpr int kPollMilliseconds = 100;
// After a wakeup the parent lets the results of about this long gather before it takes them:
// woken for every image, it would cost the workers more (the wakeups, its own share of the
// CPUs) than their results are worth. Half a millisecond of a worker's JSON lines still fits in
// a pipe.
constexpr long kGatherNanoseconds = 500 * 1000;
constexpr double kProgressSeconds = 0.2;
constexpr const char *kStillLoaded =
    ": still loaded after dlclose; an image would meet the state the one before left";

// ---------------------------------------------------------------------------------------------
// Walking the PATHs

using FileId = std::pair<dev_t, ino_t>;

std::string Join(const std::string &dir, const std::string &name)
{
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string RealPath(const std::string &path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool Inside(const std::string &path, const std::string &root)
{
    return root == "/" || path == root || path.compare(0, root.size() + 1, root + "/") == 0;
}

class TreeWalker {
public:
    explicit TreeWalker(std::vector<BatchItem> &items) : items_(items) {}

    void Walk(const std::string &path)
    {
        if (walked_++ > 0) {
            Exact();  // PATHs may overlap
        }
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) {
            Problem(path, std::strerror(errno));
        } else if (S_ISDIR(status.st_mode)) {
            root_ = RealPath(path);
            ancestors_ = {{status.st_dev, status.st_ino}};
            WalkDirectory(path);
        } else if (S_ISREG(status.st_mode)) {
            File(path, {status.st_dev, status.st_ino});
        } else {
            items_.push_back({path, NotARegularFile(path, status.st_mode)});
        }
    }

private:
    void Problem(const std::string &path, const std::string &problem)
    {
        items_.push_back({path, path + ": " + problem});
    }

    void File(const std::string &path, const FileId &id)
    {
        if (files_.insert(id).second) {
            items_.push_back({path, {}});
        }
    }

    // A regular file's directory entry gives its identity without an lstat per file: the
    // directory's device and the entry's inode, which is what stat gives on most filesystems
    // but not on all (an overlay of several filesystems). So once a file can be reached in two
    // ways (a link followed, a second PATH), every identity comes from stat.
    void Exact()
    {
        if (exact_) {
            return;
        }
        exact_ = true;
        files_.clear();
        for (const BatchItem &item : items_) {
            struct stat status {};
            if (item.problem.empty() && stat(item.path.c_str(), &status) == 0) {
                files_.insert({status.st_dev, status.st_ino});
            }
        }
    }

    void WalkDirectory(const std::string &dir)
    {
        DIR *stream = opendir(dir.c_str());
        if (stream == nullptr) {
            Problem(dir, std::strerror(errno));
            return;
        }
        struct Named {
            std::string name;
            unsigned char type;  // DT_REG, DT_DIR, ..., DT_UNKNOWN
            ino_t inode;
            bool operator<(const Named &other) const { return name < other.name; }
        };
        std::vector<Named> entries;
        while (const dirent *entry = readdir(stream)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                entries.push_back({name, entry->d_type, entry->d_ino});
            }
        }
        closedir(stream);
        std::sort(entries.begin(), entries.end());
        for (const Named &entry : entries) {
            const std::string path = Join(dir, entry.name);
            if (entry.type == DT_REG && !exact_) {
                // The worker checks the type again when it opens the file.
                File(path, {ancestors_.back().first, entry.inode});
            } else {
                Entry(path);
            }
        }
    }

    void Entry(const std::string &path)
    {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            Problem(path, std::strerror(errno));
            return;
        }
        if (S_ISLNK(status.st_mode)) {
            const std::string target = RealPath(path);
            if (target.empty()) {
                Problem(path, std::string("symbolic link that leads nowhere (") +
                                  std::strerror(errno) + ")");
                return;
            }
            if (!Inside(target, root_)) {
                Problem(path,
                        "symbolic link to " + target + ", outside " + root_ + "; not followed");
                return;
            }
            Exact();
            if (stat(path.c_str(), &status) != 0) {
                Problem(path, std::strerror(errno));
                return;
            }
        }
        if (S_ISREG(status.st_mode)) {
            File(path, {status.st_dev, status.st_ino});
        } else if (S_ISDIR(status.st_mode)) {
            const FileId id{status.st_dev, status.st_ino};
            if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) {
                Problem(path, "directory loop: leads back to " + RealPath(path));
                return;
            }
            ancestors_.push_back(id);
            WalkDirectory(path);
            ancestors_.pop_back();
        } else {
            items_.push_back({path, NotARegularFile(path, status.st_mode)});
        }
    }

    std::vector<BatchItem> &items_;
    size_t walked_ = 0;   // PATHs
    bool exact_ = false;  // every file's identity from stat
    std::set<FileId> files_;
    std::string root_;
    std::vector<FileId> ancestors_;  // the directories from the root down to the current one
};

// ---------------------------------------------------------------------------------------------
// Results and their hand-off from worker to parent

// What the parent needs of one image: the verdict, the rendered row, and the serial number
// and fuse id for the duplicate search.
struct ImageResult {
    ImageVerdict verdict = ImageVerdict::kBadInput;
    std::string row;
    bool hasSerial = false;
    std::string serial;  // raw bytes
    std::string fuseid;  // raw bytes
};

// The frame a worker writes to its pipe per image, followed by the serial, fuse id and row bytes.
struct WireHeader {
    uint32_t index;
    uint8_t verdict;
    uint8_t hasSerial;
    uint8_t serialLength;
    uint8_t fuseidLength;
    uint8_t fatal;  // the row is a message that ends the batch (the plug-in cannot be used)
    uint8_t padding[3];
    uint32_t rowLength;
};

std::string Frame(uint32_t index, const ImageResult &result, bool fatal)
{
    WireHeader header{};
    header.index = index;
    header.verdict = static_cast<uint8_t>(result.verdict);
    header.hasSerial = result.hasSerial ? 1 : 0;
    header.serialLength = static_cast<uint8_t>(std::min<size_t>(result.serial.size(), 255));
    header.fuseidLength = static_cast<uint8_t>(std::min<size_t>(result.fuseid.size(), 255));
    header.fatal = fatal ? 1 : 0;
    header.rowLength = static_cast<uint32_t>(result.row.size());
    std::string frame(reinterpret_cast<const char *>(&header), sizeof(header));
    frame.append(result.serial, 0, header.serialLength);
    frame.append(result.fuseid, 0, header.fuseidLength);
    frame += result.row;
    return frame;
}

// Reads the whole frame at `at` in `buffer`, if there is one, and moves `at` past it.
bool Unframe(const std::string &buffer, size_t &at, uint32_t &index, ImageResult &result,
             bool &fatal)
{
    WireHeader header;
    if (buffer.size() - at < sizeof(header)) {
        return false;
    }
    std::memcpy(&header, buffer.data() + at, sizeof(header));
    const size_t total =
        sizeof(header) + header.serialLength + header.fuseidLength + header.rowLength;
    if (buffer.size() - at < total) {
        return false;
    }
    size_t field = at + sizeof(header);
    index = header.index;
    fatal = header.fatal != 0;
    result.verdict = static_cast<ImageVerdict>(header.verdict);
    result.hasSerial = header.hasSerial != 0;
    result.serial.assign(buffer, field, header.serialLength);
    field += header.serialLength;
    result.fuseid.assign(buffer, field, header.fuseidLength);
    field += header.fuseidLength;
    result.row.assign(buffer, field, header.rowLength);
    at += total;
    return true;
}

ImageResult BadInput(BatchFormat format, const BatchItem &item, const std::string &problem)
{
    ImageResult result;
    result.row = RenderBatchRow(format, item.path, nullptr, problem);
    return result;
}

// ---------------------------------------------------------------------------------------------
// The worker: a fresh plug-in for every image

struct BatchContext {
    const Options *options;
    HostRequest request;
    std::optional<uint32_t> pluginBuildIdWord;
    std::vector<BatchItem> items;
    std::vector<uint32_t> jobs;  // indices of the items that the workers judge
};

// In memory shared by the parent and its workers: the next job to take, and what each worker
// is judging now (so that an image that kills its worker is named).
struct SharedState {
    std::atomic<uint32_t> nextJob;
    std::atomic<int64_t> current[kMaxJobs];
};

// One image in the worker; false when the plug-in itself cannot be used (`result.row` says why).
// `buffer`: the worker's image storage, lent to each read and handed back.
bool JudgeImage(const BatchContext &context, const HostRequest &request, const BatchItem &item,
                OtpImage &buffer, ImageResult &result)
{
    const BatchFormat format = context.options->format;
    ImageRead read = ReadImageFile(item.path, std::move(buffer));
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
        result.row = session.pluginPath + kStillLoaded;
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
    for (;;) {
        const uint32_t job = shared.nextJob.fetch_add(1);
        if (job >= context.jobs.size()) {
            break;
        }
        const uint32_t index = context.jobs[job];
        shared.current[slot].store(index);
        ImageResult result;
        const bool usable = JudgeImage(context, request, context.items[index], buffer, result);
        const std::string frame = Frame(index, result, !usable);
        if (!WriteAll(resultFd, frame.data(), frame.size()) || !usable) {
            _exit(kExitTrouble);
        }
        shared.current[slot].store(-1);
    }
    _exit(0);
}

// ---------------------------------------------------------------------------------------------
// Where the rows go: stdout, or a file that appears under its name only when complete

class BatchOutput {
public:
    ~BatchOutput()
    {
        if (file_ != nullptr && file_ != stdout) {
            std::fclose(file_);
        }
    }

    // Empty on success.
    std::string Open(const std::string &path, bool force)
    {
        path_ = path;
        force_ = force;
        if (path.empty()) {
            file_ = stdout;
            return {};
        }
        struct stat status {};
        if (!force && lstat(path.c_str(), &status) == 0) {
            return ExistsError(path);
        }
        std::string pattern = path + ".partial.XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            return path + ": " + std::strerror(errno);
        }
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        partialPath_ = pattern;
        file_ = fdopen(fd, "w");
        return file_ != nullptr ? std::string() : path + ": " + std::strerror(errno);
    }

    void Write(const std::string &text)
    {
        ok_ = ok_ && std::fwrite(text.data(), 1, text.size(), file_) == text.size();
    }

    // The complete output under its own name. Empty on success.
    std::string Finish()
    {
        ok_ = std::fflush(file_) == 0 && ok_;
        if (file_ == stdout) {
            return ok_ ? std::string() : std::string("stdout: ") + std::strerror(errno);
        }
        const int closed = std::fclose(file_);
        file_ = nullptr;
        if (!ok_ || closed != 0) {
            const std::string why = std::strerror(errno);
            unlink(partialPath_.c_str());
            return path_ + ": " + why;
        }
        // link() refuses an existing name: nothing appeared there meanwhile.
        const int placed = force_ ? rename(partialPath_.c_str(), path_.c_str())
                                  : link(partialPath_.c_str(), path_.c_str());
        const int error = errno;
        if (placed != 0) {
            // The results stay under the partial name rather than being lost.
            return (error == EEXIST ? ExistsError(path_)
                                    : path_ + ": " + std::string(std::strerror(error))) +
                   "; the results are in " + partialPath_;
        }
        if (!force_) {
            unlink(partialPath_.c_str());
        }
        return {};
    }

    // An interrupted batch: what is written so far stays under the partial name.
    std::string Abandon()
    {
        std::fflush(file_);
        if (file_ == stdout) {
            return {};
        }
        std::fclose(file_);
        file_ = nullptr;
        return partialPath_;
    }

    // Trouble: no output file at all.
    void Discard()
    {
        if (file_ != nullptr && file_ != stdout) {
            std::fclose(file_);
            file_ = nullptr;
            unlink(partialPath_.c_str());
        }
    }

private:
    std::FILE *file_ = nullptr;
    std::string path_;
    std::string partialPath_;
    bool force_ = false;
    bool ok_ = true;
};

// ---------------------------------------------------------------------------------------------
// The summary

struct Duplicate {
    std::string bytes;
    std::vector<size_t> indices;
};

// The images that carry each serial number or fuse id, gathered while the rows go out.
using ImagesByValue = std::unordered_map<std::string, std::vector<size_t>>;

void NoteValues(const ImageResult &result, size_t index, ImagesByValue &serials,
                ImagesByValue &fuseids)
{
    if (result.verdict == ImageVerdict::kBadInput) {
        return;
    }
    if (result.hasSerial) {
        serials[result.serial].push_back(index);
    }
    if (!result.fuseid.empty()) {
        fuseids[result.fuseid].push_back(index);
    }
}

// Values that occur on more than one image, in the order of their first image.
std::vector<Duplicate> Duplicates(const ImagesByValue &byValue)
{
    std::vector<Duplicate> found;
    for (const auto &[bytes, indices] : byValue) {
        if (indices.size() > 1) {
            found.push_back({bytes, indices});
        }
    }
    std::sort(found.begin(), found.end(), [](const Duplicate &a, const Duplicate &b) {
        return a.indices.front() < b.indices.front();
    });
    return found;
}

const uint8_t *Bytes(const std::string &text)
{
    return reinterpret_cast<const uint8_t *>(text.data());
}

struct Summary {
    size_t total = 0;  // images in the batch
    size_t done = 0;   // images reported
    size_t counts[4] = {0, 0, 0, 0};
    std::vector<Duplicate> serials;
    std::vector<Duplicate> fuseids;
    bool interrupted = false;

    int ExitStatus() const
    {
        if (interrupted) {
            return kExitInterrupted;
        }
        if (counts[static_cast<size_t>(ImageVerdict::kBadInput)] > 0) {
            return kExitTrouble;
        }
        if (counts[static_cast<size_t>(ImageVerdict::kRejected)] > 0 || !serials.empty()) {
            return kExitFinding;
        }
        return kExitAccepted;
    }
};

constexpr ImageVerdict kVerdictOrder[] = {ImageVerdict::kAccepted, ImageVerdict::kNotChecked,
                                          ImageVerdict::kRejected, ImageVerdict::kBadInput};

std::string SummaryText(const Summary &summary, const std::vector<BatchItem> &items)
{
    std::string text = "camhost: " + std::to_string(summary.done) + " images";
    if (summary.interrupted) {
        text += " of " + std::to_string(summary.total) + " (interrupted)";
    }
    const char *separator = ": ";
    for (const ImageVerdict verdict : kVerdictOrder) {
        text += separator + std::to_string(summary.counts[static_cast<size_t>(verdict)]) + " " +
                ImageVerdictName(verdict);
        separator = ", ";
    }
    text += "\n";
    const auto list = [&](const Duplicate &duplicate, const std::string &what) {
        text +=
            "camhost: " + what + " on " + std::to_string(duplicate.indices.size()) + " images:\n";
        for (const size_t index : duplicate.indices) {
            text += "    " + items[index].path + "\n";
        }
    };
    for (const Duplicate &serial : summary.serials) {
        list(serial,
             "serial number \"" + SerialShown(Bytes(serial.bytes), serial.bytes.size()) + "\"");
    }
    for (const Duplicate &fuseid : summary.fuseids) {
        list(fuseid, "fuse id " + HexBytes(Bytes(fuseid.bytes), fuseid.bytes.size()));
    }
    return text;
}

std::string SummaryJson(const Summary &summary, const std::vector<BatchItem> &items)
{
    std::string out;
    JsonWriter json(out);
    json.BeginObject();
    json.Key("summary");
    json.BeginObject();
    json.Field("images", summary.total);
    json.Field("reported", summary.done);
    json.Field("interrupted", summary.interrupted);
    json.Field("accepted", summary.counts[static_cast<size_t>(ImageVerdict::kAccepted)]);
    json.Field("notChecked", summary.counts[static_cast<size_t>(ImageVerdict::kNotChecked)]);
    json.Field("rejected", summary.counts[static_cast<size_t>(ImageVerdict::kRejected)]);
    json.Field("badInput", summary.counts[static_cast<size_t>(ImageVerdict::kBadInput)]);
    const auto list = [&](const char *key, const std::vector<Duplicate> &duplicates, bool serial) {
        json.Key(key);
        json.BeginArray();
        for (const Duplicate &duplicate : duplicates) {
            json.BeginObject();
            const size_t size = duplicate.bytes.size();
            if (serial) {
                json.Field("serialNumber", SerialShown(Bytes(duplicate.bytes), size));
            }
            json.Field("hex", HexBytes(Bytes(duplicate.bytes), size));
            json.Key("paths");
            json.BeginArray();
            for (const size_t index : duplicate.indices) {
                json.String(items[index].path);
            }
            json.EndArray();
            json.EndObject();
        }
        json.EndArray();
    };
    list("duplicateSerialNumbers", summary.serials, true);
    list("duplicateFuseIds", summary.fuseids, false);
    json.Field("exitStatus", summary.ExitStatus());
    json.EndObject();
    json.EndObject();
    return OneJsonLine(out);
}

// ---------------------------------------------------------------------------------------------
// The parent: workers, results in order, progress, Ctrl-C

volatile sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

double Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class Progress {
public:
    explicit Progress(size_t total)
        : enabled_(isatty(STDERR_FILENO) == 1), total_(total), start_(Now())
    {
    }

    void Show(size_t done)
    {
        const double now = Now();
        if (!enabled_ || now - shown_ < kProgressSeconds) {
            return;
        }
        shown_ = now;
        const double rate = static_cast<double>(done) / std::max(now - start_, 1e-6);
        const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0;
        std::fprintf(stderr, "\r\033[Kcamhost: %zu/%zu images, %.0f images/s, %.0f s left", done,
                     total_, rate, left);
        std::fflush(stderr);
    }

    void Clear()
    {
        if (enabled_ && shown_ > 0) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
        }
    }

private:
    bool enabled_;
    size_t total_;
    double start_;
    double shown_ = 0;
};

struct Worker {
    pid_t pid = -1;
    int fd = -1;  // the read end of its result pipe
    std::string buffer;
};

class WorkerPool {
public:
    WorkerPool(const BatchContext &context, SharedState &shared)
        : context_(context), shared_(shared)
    {
    }

    ~WorkerPool() { Stop(); }

    // Empty on success.
    std::string Start(size_t count)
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

    std::vector<Worker> &Workers() { return workers_; }

    std::string Spawn(size_t slot)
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

    // The worker's end: its status, as waitpid reports it.
    int Reap(size_t slot)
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

    void Stop()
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

private:
    const BatchContext &context_;
    SharedState &shared_;
    std::vector<Worker> workers_;
};

std::string WorkerDeath(const BatchItem &item, int status)
{
    if (WIFSIGNALED(status)) {
        return item.path + ": the plug-in ended its host with signal " +
               std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    }
    return item.path + ": the plug-in ended its host with exit status " +
           std::to_string(WEXITSTATUS(status));
}

class Batch {
public:
    Batch(BatchContext &context, SharedState &shared, BatchOutput &output)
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
        while (error.empty() && emitted_ < results_.size() && gInterrupted == 0) {
            error = Collect(pool);
            progress_.Show(received_);
        }
        pool.Stop();
        progress_.Clear();
        return error;
    }

    Summary Summarise() const
    {
        Summary summary;
        summary.total = results_.size();
        summary.done = emitted_;
        summary.interrupted = emitted_ < results_.size();
        for (size_t i = 0; i < emitted_; ++i) {
            ++summary.counts[static_cast<size_t>(results_[i]->verdict)];
        }
        summary.serials = Duplicates(serials_);
        summary.fuseids = Duplicates(fuseids_);
        return summary;
    }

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
            NoteValues(emitted, emitted_, serials_, fuseids_);
            ++emitted_;
        }
    }

    // Everything the worker's pipe holds now; true at its end (the worker is gone).
    static bool Drain(Worker &worker)
    {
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
            const bool ended = Drain(worker);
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
    BatchOutput &output_;
    std::vector<std::optional<ImageResult>> results_;
    size_t received_ = 0;
    size_t emitted_ = 0;
    Progress progress_;
    ImagesByValue serials_;  // of the images emitted
    ImagesByValue fuseids_;
};

// Refuses an output file that is one of the images: the input is never written.
std::string OutputAmongInputs(const std::string &output, const std::vector<BatchItem> &items)
{
    struct stat target {};
    if (output.empty() || stat(output.c_str(), &target) != 0) {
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

CollectedItems CollectBatchItems(const std::vector<std::string> &paths)
{
    CollectedItems collected;
    TreeWalker walker(collected.items);
    for (const std::string &path : paths) {
        walker.Walk(path);
    }
    if (collected.items.empty()) {
        std::string named;
        for (const std::string &path : paths) {
            named += (named.empty() ? "" : ", ") + path;
        }
        collected.usageError = named + ": no files in it; a batch needs at least one image";
    }
    return collected;
}

int RunBatch(const Options &options)
{
    CollectedItems collected = CollectBatchItems(options.paths);
    if (!collected.usageError.empty()) {
        return Trouble(collected.usageError);
    }

    BatchContext context;
    context.options = &options;
    context.request.pluginPath = FindPluginFile(options.pluginPath);
    context.request.sensorName = options.sensorName;
    context.request.sensorIndex = options.sensorIndex;
    context.request.logLevel = options.logLevel;
    context.pluginBuildIdWord = ReadBuildIdWord(context.request.pluginPath);
    context.items = std::move(collected.items);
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
        return Trouble(context.request.pluginPath + kStillLoaded);
    }

    const std::string clash = OutputAmongInputs(options.outputPath, context.items);
    if (!clash.empty()) {
        return Trouble(clash);
    }
    BatchOutput output;
    const std::string openError = output.Open(options.outputPath, options.force);
    if (!openError.empty()) {
        return Trouble(openError);
    }

    // Shared with the workers, which are forked after this.
    void *memory = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        output.Discard();
        return Trouble(std::string("mmap: ") + std::strerror(errno));
    }
    auto *shared = new (memory) SharedState();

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
    if (summary.interrupted) {
        const std::string partial = output.Abandon();
        if (!partial.empty()) {
            placed = "camhost: interrupted; the results so far are in " + partial + "\n";
        }
    } else {
        const std::string finishError = output.Finish();
        if (!finishError.empty()) {
            return Trouble(finishError);
        }
    }
    if (options.format != BatchFormat::kJsonl) {
        std::fputs(SummaryText(summary, context.items).c_str(), stderr);
    }
    std::fputs(placed.c_str(), stderr);
    return summary.ExitStatus();
}

}  // namespace camhost
