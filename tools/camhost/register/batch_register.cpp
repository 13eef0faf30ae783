#include "tools/camhost/register/batch_register.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <climits>

#include "tools/camhost/json_writer.h"
#include "tools/camhost/report.h"
#include "tools/camhost/report_fields.h"
#include "tools/camhost/workers.h"

namespace camhost {
namespace {

// A transaction holds at most this many images: other stations wait for a few milliseconds at
// most, and a group costs the register far less than its images cost the workers.
constexpr size_t kMaxGroup = 1024;
// The register waits for this many images before it starts a transaction, unless the batch has
// handed on its last: a commit costs as much as a few hundred images (a sync, and the pages
// it rewrites), so taking what waits at once would spend the register on commits.
constexpr size_t kMinGroup = kMaxGroup / 2;
// ...or for at most this long after the first of them came, so that a slow line's rows still
// go out promptly.
constexpr auto kMaxGather = std::chrono::milliseconds(200);
// Images handed to the register and not yet back: beyond, the batch waits for the register.
constexpr size_t kMaxInFlight = 2 * kMaxGroup;

// Held by the register's thread whenever it may hold another lock (an allocator's, SQLite's,
// libpq's), and taken by fork() in the main thread: a worker forked while that thread held
// one would inherit it locked and wait for it for ever. glibc's malloc guards itself at fork;
// a sanitizer's allocator does not.
std::mutex gForkGuard;

void LockBeforeFork() { gForkGuard.lock(); }
void UnlockAfterFork() { gForkGuard.unlock(); }

// CSV columns after the batch's own, with --register.
constexpr const char *kRegisterColumns[] = {"register", "first_lot", "first_station",
                                            "first_registered_at"};
constexpr const char *kNotRegistered = "not registered";

const uint8_t *Bytes(const std::string &text)
{
    return reinterpret_cast<const uint8_t *>(text.data());
}

// `row` with `tail` put before its line end (`ending`).
void InsertBeforeEnd(std::string &row, const std::string &ending, const std::string &tail)
{
    if (row.size() >= ending.size() &&
        row.compare(row.size() - ending.size(), ending.size(), ending) == 0) {
        row.insert(row.size() - ending.size(), tail);
    } else {
        row += tail;
    }
}

}  // namespace

std::string DefaultStation()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') {
        return "unknown";
    }
    return name;
}

BatchRegister::BatchRegister(const Options &options)
    : enabled_(!options.registerTarget.empty()),
      format_(options.format),
      target_(options.registerTarget)
{
    if (enabled_) {
        report_.target = ShownRegisterTarget(target_);
    }
}

BatchRegister::~BatchRegister()
{
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
}

void BatchRegister::Reach()
{
    if (!enabled_) {
        return;
    }
    // The stop signals are for the main thread, whose poll they end: the register's thread
    // starts with them blocked.
    const sigset_t stopSignals = StopSignalSet();
    sigset_t mask;
    static std::once_flag forkGuarded;
    std::call_once(forkGuarded,
                   [] { pthread_atfork(LockBeforeFork, UnlockAfterFork, UnlockAfterFork); });
    pthread_sigmask(SIG_BLOCK, &stopSignals, &mask);
    thread_ = std::thread([this] { Work(); });
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    // Started, and holding the fork guard: its start allocates too, and camhost forks next
    // (the first check's child, then the workers).
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return started_; });
}

void BatchRegister::Open(const Provenance &provenance)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        facts_.lot = provenance.lot;
        facts_.station = provenance.station;
        facts_.camhostVersion = provenance.camhostVersion;
        facts_.pluginBuildIdWord = provenance.pluginBuildIdWord;
        openWanted_ = true;
    }
    changed_.notify_all();
}

void BatchRegister::Submit(const std::vector<BatchItem> &items, size_t first,
                           std::vector<ImageResult> results)
{
    if (results.empty()) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) {  // no register: the rows go out as they are
        done_.insert(done_.end(), std::make_move_iterator(results.begin()),
                     std::make_move_iterator(results.end()));
        return;
    }
    // Those done wait only for the batch to take them, which it does right after this.
    changed_.wait(lock, [&] { return inFlight_ - done_.size() < kMaxInFlight; });
    inFlight_ += results.size();
    waitingImages_ += results.size();
    toCome_ = items.size() - std::min(items.size(), first + results.size());
    waiting_.push_back({&items, first, std::move(results), std::chrono::steady_clock::now()});
    changed_.notify_all();
}

std::vector<ImageResult> BatchRegister::Done(bool all)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (all && thread_.joinable()) {  // without a register, nothing is in flight
        handedOnAll_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return opened_ && inFlight_ == done_.size(); });
    }
    std::vector<ImageResult> done = std::move(done_);
    done_.clear();
    inFlight_ -= std::min(inFlight_, done.size());
    changed_.notify_all();
    return done;
}

void BatchRegister::Work()
{
    {
        std::unique_lock<std::mutex> working(gForkGuard);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            started_ = true;
        }
        changed_.notify_all();
        // The server reached while the batch starts; the register itself opened once the
        // batch runs (the guard let go meanwhile: the workers are forked then), while the
        // workers judge the first images, whose rows wait for it.
        const RegisterReached reached = [&] {
            working.unlock();
            bool wanted = false;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return openWanted_ || stopping_; });
                wanted = openWanted_;
            }
            working.lock();
            return wanted;
        };
        OpenedRegister opened = OpenRegister(target_, RegisterAccess::kCreate, reached);
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = std::move(opened.open);
        report_.error = std::move(opened.error);
        opened_ = true;
    }
    changed_.notify_all();
    for (;;) {
        bool idle = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            idle = !stopping_ && !EndIsNear() && waitingImages_ < kMinGroup;
        }
        // Housekeeping while the register would wait for images anyway, rather than in a
        // later commit or after the batch's last image.
        if (idle && open_ != nullptr) {
            std::lock_guard<std::mutex> working(gForkGuard);
            open_->Idle();
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) {
                return;
            }
            changed_.wait_until(lock, waiting_.front().since + kMaxGather, [&] {
                return stopping_ || EndIsNear() || waitingImages_ >= kMinGroup;
            });
        }
        // Only this thread takes from `waiting_`: what is there stays there.
        std::lock_guard<std::mutex> working(gForkGuard);
        Group group;
        {
            // What waits, as one group: the images of consecutive groups are consecutive, and
            // while the database is slower than the workers, larger transactions catch up.
            std::lock_guard<std::mutex> lock(mutex_);
            group = std::move(waiting_.front());
            waiting_.pop_front();
            while (!waiting_.empty() && group.results.size() < kMaxGroup) {
                std::vector<ImageResult> &more = waiting_.front().results;
                group.results.insert(group.results.end(), std::make_move_iterator(more.begin()),
                                     std::make_move_iterator(more.end()));
                waiting_.pop_front();
            }
            waitingImages_ -= group.results.size();
        }
        RegisterGroup(group);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.insert(done_.end(), std::make_move_iterator(group.results.begin()),
                         std::make_move_iterator(group.results.end()));
        }
        changed_.notify_all();
    }
}

bool BatchRegister::EndIsNear() const { return handedOnAll_ || toCome_ < kMinGroup; }

std::string BatchRegister::Header(std::string header) const
{
    if (enabled_ && format_ == BatchFormat::kCsv) {
        std::vector<std::string> columns(std::begin(kRegisterColumns), std::end(kRegisterColumns));
        std::string tail = CsvRow(columns);
        tail.erase(tail.size() - 2);  // its line end: the header's stays
        InsertBeforeEnd(header, "\r\n", "," + tail);
    }
    return header;
}

void BatchRegister::RegisterGroup(Group &group)
{
    const std::vector<BatchItem> &items = *group.items;
    const size_t first = group.first;
    std::vector<ImageResult> &results = group.results;
    for (size_t start = 0; start < results.size(); start += kMaxGroup) {
        const size_t end = std::min(results.size(), start + kMaxGroup);
        std::vector<RegisterEntry> entries;
        std::vector<size_t> judged;
        for (size_t i = start; i < end; ++i) {
            const ImageResult &result = results[i];
            if (result.verdict == ImageVerdict::kBadInput) {
                continue;
            }
            RegisterEntry entry;
            entry.hasSerial = result.hasSerial;
            entry.serial = result.serial;
            entry.serialText =
                result.hasSerial ? SerialShown(Bytes(result.serial), result.serial.size()) : "";
            entry.fuseid = result.fuseid;
            std::copy_n(result.sha256.begin(), std::min(result.sha256.size(), entry.sha256.size()),
                        entry.sha256.begin());
            entry.verdict = ImageVerdictName(result.verdict);
            entry.path = items[first + i].path;
            entries.push_back(std::move(entry));
            judged.push_back(i);
        }
        std::vector<RegisterAnswer> answers;
        if (!entries.empty() && open_ != nullptr) {
            std::string error = open_->Add(facts_, UtcNow(), entries, answers);
            if (!error.empty()) {
                report_.error = std::move(error);
                open_.reset();  // a register that failed once is written no more this batch
                answers.clear();
            }
        }
        for (size_t i = start, next = 0; i < end; ++i) {
            const bool isJudged = next < judged.size() && judged[next] == i;
            const RegisterAnswer *answer = isJudged && !answers.empty() ? &answers[next] : nullptr;
            if (isJudged) {
                ++next;
                if (answer == nullptr) {
                    ++report_.notRegistered;
                } else {
                    switch (answer->status) {
                        case RegisterStatus::kFirst:
                            ++report_.first;
                            break;
                        case RegisterStatus::kRecheck:
                            ++report_.recheck;
                            break;
                        case RegisterStatus::kDuplicate:
                            ++report_.duplicate;
                            results[i].registeredBefore = true;
                            break;
                        case RegisterStatus::kNoSerial:
                            ++report_.noSerial;
                            break;
                    }
                }
            }
            if (results[i].verdict != ImageVerdict::kBadInput || format_ == BatchFormat::kCsv) {
                Amend(results[i], answer);
            }
        }
    }
}

// Text: a duplicate's row ends saying where and when its serial number was first registered.
// CSV: the register's columns. JSON Lines: a "register" object.
void BatchRegister::Amend(ImageResult &result, const RegisterAnswer *answer) const
{
    const bool judged = result.verdict != ImageVerdict::kBadInput;
    const char *status = !judged             ? ""
                         : answer == nullptr ? kNotRegistered
                                             : RegisterStatusName(answer->status);
    const bool withFirst = answer != nullptr && (answer->status == RegisterStatus::kDuplicate ||
                                                 answer->status == RegisterStatus::kRecheck);
    switch (format_) {
        case BatchFormat::kText:
            if (answer != nullptr && answer->status == RegisterStatus::kDuplicate) {
                InsertBeforeEnd(result.row, "\n",
                                "  (serial number first registered for another image: lot \"" +
                                    EscapedText(answer->first.lot) + "\", station \"" +
                                    EscapedText(answer->first.station) + "\", " +
                                    answer->first.time + ")");
            }
            break;
        case BatchFormat::kCsv: {
            std::vector<std::string> cells{status, "", "", ""};
            if (withFirst) {
                cells[1] = answer->first.lot;
                cells[2] = answer->first.station;
                cells[3] = answer->first.time;
            }
            std::string tail = CsvRow(cells);
            tail.erase(tail.size() - 2);
            InsertBeforeEnd(result.row, "\r\n", "," + tail);
            break;
        }
        case BatchFormat::kJsonl: {
            std::string object;
            JsonWriter json(object, JsonLayout::kOneLine);
            json.BeginObject();
            json.Field("status", status);
            if (withFirst) {
                json.Key("first");
                json.BeginObject();
                json.Field("lot", answer->first.lot);
                json.Field("station", answer->first.station);
                json.Field("registeredAt", answer->first.time);
                json.Field("sha256",
                           HexString(answer->first.sha256.data(), answer->first.sha256.size()));
                json.EndObject();
            }
            json.EndObject();
            while (!object.empty() && object.back() == '\n') {
                object.pop_back();
            }
            InsertBeforeEnd(result.row, "}\n", ",\"register\": " + object);
            break;
        }
    }
}

}  // namespace camhost
