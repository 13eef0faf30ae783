/*
 * Tallies a batch's verdicts, finds serial numbers and fuse ids shared between images, and derives
 * the exit status. Note appends an image's values to one byte string and records where each lies;
 * Take then sorts those records to bring repeats together. Images must be noted in rising index
 * order, since the index order inside each duplicate rests on it.
 */
#include "tools/camhost/batch_summary.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "generic/otp_layout.h"
#include "tools/camhost/exit_status.h"

namespace camhost {
namespace {

// Values that occur on more than one image, in the order of their first image.
std::vector<Duplicate> Duplicates(const std::vector<SummaryTally::Value> &values,
                                  const std::string &bytes)
{
    const auto text = [&](size_t at) {
        return std::string_view(bytes).substr(values[at].offset, values[at].length);
    };
    // Equal values side by side; a stable sort keeps each one's images in their rising order.
    std::vector<uint32_t> order(values.size());
    std::iota(order.begin(), order.end(), 0U);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return text(a) < text(b); });
    std::vector<Duplicate> found;
    // Values A, B, A sort to positions 0, 2, 1: the run of A covers two entries and is kept, B's
    // run of one is dropped.
    for (size_t first = 0, end = 0; first < order.size(); first = end) {
        end = first + 1;
        while (end < order.size() && text(order[end]) == text(order[first])) {
            ++end;
        }
        if (end - first > 1) {
            Duplicate duplicate{std::string(text(order[first])), {}};
            for (size_t i = first; i < end; ++i) {
                duplicate.indices.push_back(values[order[i]].index);
            }
            found.push_back(std::move(duplicate));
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
    if (interrupted && troubled) {
        return kExitTrouble;
    }
    // An interruption outranks findings already made; with no signal recorded the status is 130.
    if (interrupted) {
        return stopSignal != 0 ? ExitForSignal(stopSignal) : kExitInterrupted;
    }
    if (Count(ImageVerdict::kBadInput) > 0) {
        return kExitTrouble;
    }
    // Repeated fuse ids alone leave the status accepted; only serial numbers count here.
    if (Count(ImageVerdict::kRejected) > 0 || !serials.empty()) {
        return kExitFinding;
    }
    return kExitAccepted;
}

SummaryTally::SummaryTally(size_t images)
{
    serials_.reserve(images);
    fuseids_.reserve(images);
    // The module's fuse id is the bytes of its serial number.
    bytes_.reserve(images * 2 * HalCamera::kOtpSerialNumberLength);
}

void SummaryTally::Note(const ImageResult &result, size_t index)
{
    ++done_;
    ++counts_[static_cast<size_t>(result.verdict)];
    if (result.verdict == ImageVerdict::kBadInput) {
        return;
    }
    const auto keep = [&](std::vector<Value> &values, const std::string &value) {
        // The offset is the length before the append: values of 4 and 3 bytes start at 0 and 4.
        values.push_back(
            {bytes_.size(), static_cast<uint32_t>(index), static_cast<uint32_t>(value.size())});
        bytes_ += value;
    };
    if (result.hasSerial) {
        keep(serials_, result.serial);
    }
    if (!result.fuseid.empty()) {
        keep(fuseids_, result.fuseid);
    }
}

Summary SummaryTally::Take(size_t total, int stopSignal, bool troubled) const
{
    Summary summary;
    summary.total = total;
    summary.done = done_;
    summary.interrupted = done_ < total;
    // A signal that arrives after the last image was noted is dropped, so a complete batch is
    // judged by its images.
    summary.stopSignal = summary.interrupted ? stopSignal : 0;
    summary.troubled = summary.interrupted && troubled;
    std::copy(std::begin(counts_), std::end(counts_), std::begin(summary.counts));
    summary.serials = Duplicates(serials_, bytes_);
    summary.fuseids = Duplicates(fuseids_, bytes_);
    return summary;
}

}  // namespace camhost
