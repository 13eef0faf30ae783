#include "tools/camhost/batch_summary.h"

#include <algorithm>

#include "tools/camhost/exit_status.h"

namespace camhost {
namespace {

// Values that occur on more than one image, in the order of their first image.
std::vector<Duplicate> Duplicates(const SummaryTally::ImagesByValue &byValue)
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

}  // namespace

int Summary::ExitStatus() const
{
    if (interrupted) {
        return kExitInterrupted;
    }
    if (Count(ImageVerdict::kBadInput) > 0) {
        return kExitTrouble;
    }
    if (Count(ImageVerdict::kRejected) > 0 || !serials.empty()) {
        return kExitFinding;
    }
    return kExitAccepted;
}

void SummaryTally::Note(const ImageResult &result, size_t index)
{
    ++done_;
    ++counts_[static_cast<size_t>(result.verdict)];
    if (result.verdict == ImageVerdict::kBadInput) {
        return;
    }
    if (result.hasSerial) {
        serials_[result.serial].push_back(index);
    }
    if (!result.fuseid.empty()) {
        fuseids_[result.fuseid].push_back(index);
    }
}

Summary SummaryTally::Take(size_t total) const
{
    Summary summary;
    summary.total = total;
    summary.done = done_;
    summary.interrupted = done_ < total;
    std::copy(std::begin(counts_), std::end(counts_), std::begin(summary.counts));
    summary.serials = Duplicates(serials_);
    summary.fuseids = Duplicates(fuseids_);
    return summary;
}

}  // namespace camhost
