// The directories of a batch's walk, and a cursor of open descriptors that moves between them:
// every entry is opened relative to its own directory, by its name alone, so that no path longer
// than a name is ever resolved (depth is not limited by PATH_MAX), and each directory on the way
// is checked to be the one the walk found (no link swapped in since is followed).
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/camhost/image_file.h"

namespace camhost {

inline constexpr int32_t kNoDirectory = -1;

// How the walk and the cursor open a directory: for reading, only a directory, not inherited.
inline constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A directory the walk entered: a PATH as given (a root of the walk) or an entry of one above.
struct WalkedDirectory {
    int32_t parent = kNoDirectory;  // index among the walk's directories; none for a root
    uint32_t depth = 0;             // 0 for a root
    std::string name;               // its name in the parent; a root's: the PATH as given
    bool viaLink = false;           // a symbolic link in the parent that the walk followed
    FileId id;                      // what the walk found there
};

// "ROOT/a/b": the directory's path as the output shows it.
std::string DirectoryPath(const std::vector<WalkedDirectory> &directories, int32_t directory);

// "DIR/NAME", without a second slash when DIR ends in one.
std::string JoinPath(const std::string &directory, const std::string &name);

class DirectoryCursor {
public:
    explicit DirectoryCursor(const std::vector<WalkedDirectory> &directories)
        : directories_(directories)
    {
    }
    ~DirectoryCursor() { CloseAll(); }
    DirectoryCursor(const DirectoryCursor &) = delete;
    DirectoryCursor &operator=(const DirectoryCursor &) = delete;

    // A descriptor of `directory`, valid until the next call. -1 with `error` ("DIR: why") when
    // a directory on the way cannot be opened or is not the one the walk found.
    int Open(int32_t directory, std::string &error);
    // The errno of the last Open that failed on a system call (0: the directory found there
    // was another one): EMFILE or ENFILE mean no descriptor was left, not a bad directory.
    int LastError() const { return lastError_; }

private:
    struct Level {
        int32_t directory;
        int fd;  // -1: left, reopened through ".." from the level below when needed
    };

    // Only the first `keep` levels left open; false when ".." did not lead back to them.
    bool ClimbTo(size_t keep);
    bool Descend(int32_t directory, std::string &error);
    void CloseAll();

    const std::vector<WalkedDirectory> &directories_;
    std::vector<Level> levels_;  // a root first, down to the directory opened last
    int lastError_ = 0;
};

}  // namespace camhost
