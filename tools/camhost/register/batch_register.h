// The register as a batch uses it, in the parent: the images whose rows are about to go out
// are registered together in one transaction, each image whole, and their rows say what the
// register answered. A register that fails stops being written for the rest of the batch; the
// rows still go out. The register works in a thread of its own, so that the parent goes on
// taking results while the database works; a worker is forked only while that thread holds no
// lock, and never touches what it holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/camhost/batch_summary.h"
#include "tools/camhost/options.h"
#include "tools/camhost/register/register.h"
#include "tools/camhost/result_frame.h"
#include "tools/camhost/tree_walk.h"

namespace camhost {

class BatchRegister {
public:
    // Nothing is registered when `options.registerTarget` is empty.
    explicit BatchRegister(const Options &options);
    ~BatchRegister();

    // As the batch starts: the register's thread started, which reaches the database (a
    // server connection; nothing of the register is touched yet).
    void Reach();
    // Before the first row, once the workers are forked: the register opened for the batch of
    // `provenance` while they judge. One that cannot be opened is reported with the summary;
    // the rows go out all the same.
    void Open(const Provenance &provenance);
    // The header of the batch's output with the register's columns (CSV).
    std::string Header(std::string header) const;
    // `results`, the images at batch indices `first`, `first` + 1, ... of `items`, handed on
    // to be registered (waits while too many are).
    void Submit(const std::vector<BatchItem> &items, size_t first,
                std::vector<ImageResult> results);
    // The results the register is done with, in their order, each row amended with its answer;
    // `all`: after waiting for every one handed on.
    std::vector<ImageResult> Done(bool all);
    // After the last Done(true).
    const RegisterReport &Report() const { return report_; }

private:
    struct Group {
        const std::vector<BatchItem> *items = nullptr;
        size_t first = 0;
        std::vector<ImageResult> results;
        std::chrono::steady_clock::time_point since;  // when it was handed on
    };

    void Work();
    // Too few images are still to come for the register to wait for a group to fill: the
    // batch's end waits for what it still holds. Under `mutex_`.
    bool EndIsNear() const;
    // The judged images of `group` registered, every row amended.
    void RegisterGroup(Group &group);
    void Amend(ImageResult &result, const RegisterAnswer *answer) const;

    bool enabled_;
    BatchFormat format_;
    std::string target_;
    RegisterBatchFacts facts_;
    std::unique_ptr<Register> open_;
    RegisterReport report_;  // written by the register's thread

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Group> waiting_;      // handed on, not yet taken by the thread
    std::vector<ImageResult> done_;  // registered, not yet taken by the batch
    size_t waitingImages_ = 0;       // the images of `waiting_`
    size_t inFlight_ = 0;            // images handed on and not yet taken back
    bool handedOnAll_ = false;       // the batch waits for the last: no more will come
    size_t toCome_ = SIZE_MAX;       // images of the batch not yet handed on
    bool started_ = false;
    bool openWanted_ = false;  // the batch runs: the register is to be opened
    bool opened_ = false;      // tried: `open_` and `report_.error` say how it went
    bool stopping_ = false;
    std::thread thread_;
};

// The station's default name: the host name.
std::string DefaultStation();

}  // namespace camhost
