// Batch mode: many images, each judged by a freshly loaded plug-in in one of N worker
// processes, the results in input order, a summary with the serial numbers and fuse ids that
// occur on more than one image.
#pragma once

#include <string>
#include <vector>

#include "tools/camhost/options.h"

namespace camhost {

// One file of the batch, in input order. A file that cannot be an image (not a regular file,
// a link out of the tree, a directory loop) carries its problem from the walk on.
struct BatchItem {
    std::string path;
    std::string problem;  // "PATH: ..." when the walk already knows it is bad input
};

struct CollectedItems {
    std::vector<BatchItem> items;
    std::string usageError;  // set when the PATHs name no file at all
};

// Files as given, directories walked recursively in sorted order. Links are followed only
// inside the walked directory; a file reached twice (through a link) is listed once.
CollectedItems CollectBatchItems(const std::vector<std::string> &paths);

// The whole batch; the process's exit status: 0 all accepted or not checked, 1 a rejected
// image or a duplicate serial number, 2 a bad input or trouble, 130 interrupted.
int RunBatch(const Options &options);

}  // namespace camhost
