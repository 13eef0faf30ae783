// The files of a batch: the PATHs as given, directories walked recursively in sorted order.
#pragma once

#include <string>
#include <vector>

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

}  // namespace camhost
