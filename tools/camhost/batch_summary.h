// What the summary of a batch says: the images per verdict, and the serial numbers and fuse ids
// found on more than one image. Gathered image by image as the rows go out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/camhost/host_facts.h"
#include "tools/camhost/result_frame.h"

namespace camhost {

// One serial number or fuse id, and the images (batch indices, rising) that carry it.
struct Duplicate {
    std::string bytes;
    std::vector<size_t> indices;
};

inline constexpr size_t kVerdictCount = 4;

struct Summary {
    size_t total = 0;                             // images in the batch
    size_t done = 0;                              // images reported
    size_t counts[kVerdictCount] = {0, 0, 0, 0};  // by ImageVerdict
    std::vector<Duplicate> serials;               // in the order of their first image
    std::vector<Duplicate> fuseids;
    bool interrupted = false;
    int stopSignal = 0;     // what interrupted it (SIGINT, SIGTERM, SIGHUP)
    bool troubled = false;  // interrupted by what kept it from going on (exit status 2)

    size_t Count(ImageVerdict verdict) const { return counts[static_cast<size_t>(verdict)]; }
    // The batch's exit status: the worst over its images, or 128 + the signal that
    // interrupted it, or trouble for what did.
    int ExitStatus() const;
};

// What the summary keeps of every image: its verdict, and the bytes of its serial number and
// fuse id with its index, packed (the duplicates are sought once, at the end). So a batch costs
// the summary some 100 bytes an image, however large it is.
class SummaryTally {
public:
    // Room for `images` serial numbers and fuse ids of the usual size, taken at once: grown
    // step by step, the old copy and the new would both be in memory at each step. What stays
    // unused is never touched, so it costs no memory.
    explicit SummaryTally(size_t images);

    // The image at batch index `index`, as its row goes out.
    void Note(const ImageResult &result, size_t index);
    // `total`: the images of the batch; fewer noted means it was interrupted, by `stopSignal`
    // or, `troubled`, by what kept it from going on.
    Summary Take(size_t total, int stopSignal, bool troubled) const;

    // One image's serial number or fuse id: `length` bytes at `offset` in the tally's bytes.
    struct Value {
        uint64_t offset;
        uint32_t index;
        uint32_t length;
    };

private:
    size_t done_ = 0;
    size_t counts_[kVerdictCount] = {0, 0, 0, 0};
    std::string bytes_;  // the values back to back
    std::vector<Value> serials_;
    std::vector<Value> fuseids_;
};

}  // namespace camhost
