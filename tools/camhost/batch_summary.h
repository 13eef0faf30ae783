// What the summary of a batch says: the images per verdict, and the serial numbers and fuse ids
// found on more than one image. Gathered image by image as the rows go out.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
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

    size_t Count(ImageVerdict verdict) const { return counts[static_cast<size_t>(verdict)]; }
    // The batch's exit status: the worst over its images, or interrupted.
    int ExitStatus() const;
};

class SummaryTally {
public:
    // The images that carry each serial number or fuse id.
    using ImagesByValue = std::unordered_map<std::string, std::vector<size_t>>;

    // The image at batch index `index`, as its row goes out.
    void Note(const ImageResult &result, size_t index);
    // `total`: the images of the batch; fewer noted means it was interrupted.
    Summary Take(size_t total) const;

private:
    size_t done_ = 0;
    size_t counts_[kVerdictCount] = {0, 0, 0, 0};
    ImagesByValue serials_;
    ImagesByValue fuseids_;
};

}  // namespace camhost
