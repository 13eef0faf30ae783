// The register as a batch uses it, in the parent: the images whose rows are about to go out
// are registered together in one transaction, each image whole, and their rows say what the
// register answered. A register that fails stops being written for the rest of the batch; the
// rows still go out.
#pragma once

#include <memory>
#include <string>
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
    BatchRegister(const Options &options, const Provenance &provenance);
    ~BatchRegister();

    bool Enabled() const { return enabled_; }
    // Before the first row: a register that cannot be opened is reported with the summary.
    void Open();
    // The header of the batch's output with the register's columns (CSV).
    std::string Header(std::string header) const;
    // `results`, the images at batch indices `first`, `first` + 1, ...: the judged ones
    // registered, every row amended.
    void RegisterRows(const std::vector<BatchItem> &items, size_t first,
                      std::vector<ImageResult> &results);
    const RegisterReport &Report() const { return report_; }

private:
    void Amend(ImageResult &result, const RegisterAnswer *answer) const;

    bool enabled_;
    BatchFormat format_;
    std::string target_;
    RegisterBatchFacts facts_;
    std::unique_ptr<Register> open_;
    RegisterReport report_;
};

// The station's default name: the host name.
std::string DefaultStation();

}  // namespace camhost
