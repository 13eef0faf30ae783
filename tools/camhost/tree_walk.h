// The files of a batch: the PATHs as given, directories walked recursively in sorted order,
// each file later opened relative to the directory the walk found it in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/camhost/directory_cursor.h"
#include "tools/camhost/image_file.h"

namespace camhost {

// One file of the batch, in input order. A file that cannot be an image (not a regular file,
// a link out of the tree, a directory loop) carries its problem from the walk on.
struct BatchItem {
    std::string path;                  // as the output shows it
    std::string problem;               // "PATH: ..." when the walk already knows it is bad input
    int32_t directory = kNoDirectory;  // the walked directory it is in; none: a PATH as given
    size_t nameAt = 0;                 // where its name in that directory starts in `path`
    bool viaLink = false;              // a symbolic link the walk followed, to the file `id`
    FileId id;                         // what the walk found (exactly so only through a link)
};

struct CollectedItems {
    std::vector<BatchItem> items;
    std::vector<WalkedDirectory> directories;  // the directories the items are in
    // Set when there is no batch to run: the PATHs name no file at all, or the walk ran out of
    // descriptors (then no item is listed).
    std::string error;
};

// Files as given, directories walked recursively in sorted order. Links are followed only
// inside the walked directory; a file reached twice (through a link) is listed once.
CollectedItems CollectBatchItems(const std::vector<std::string> &paths);

// The image of `item`, opened by its name in its own directory (`cursor` moves there): a
// symbolic link is followed only where the walk followed one, and only to the same file. A
// failure for lack of descriptors (`outOfDescriptors`) says so: it ends the batch.
ImageRead ReadBatchImage(DirectoryCursor &cursor, const BatchItem &item, OtpImage buffer);

}  // namespace camhost
