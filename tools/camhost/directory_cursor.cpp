#include "tools/camhost/directory_cursor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace camhost {
namespace {

// Descriptors kept for the top levels of the way down; below them only the deepest level keeps
// one, and a level is reached again through ".." of the one under it (checked): so that the
// depth of a tree costs no descriptors.
constexpr size_t kHeldLevels = 64;

using cam_files::IdOf;

// Why `name` in `parentFd` could not be opened as a directory (`followed`: through a link).
std::string OpenError(int parentFd, const std::string &name, bool followed, int error)
{
    struct stat status {};
    if (!followed && (error == ELOOP || error == ENOTDIR) &&
        fstatat(parentFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode)) {
        return "a symbolic link now, not when the batch began; not followed";
    }
    return std::strerror(error);
}

}  // namespace

std::string JoinPath(const std::string &directory, const std::string &name)
{
    return !directory.empty() && directory.back() == '/' ? directory + name
                                                         : directory + "/" + name;
}

std::string DirectoryPath(const std::vector<WalkedDirectory> &directories, int32_t directory)
{
    std::vector<int32_t> way;
    for (int32_t at = directory; at != kNoDirectory; at = directories[at].parent) {
        way.push_back(at);
    }
    std::string path = directories[way.back()].name;
    for (auto at = way.rbegin() + 1; at != way.rend(); ++at) {
        path = JoinPath(path, directories[*at].name);
    }
    return path;
}

int DirectoryCursor::Open(int32_t directory, std::string &error)
{
    if (!levels_.empty() && levels_.back().directory == directory) {
        return levels_.back().fd;
    }
    // The levels open now that are on the way to `directory` as well.
    size_t shared = 0;
    for (int32_t at = directory; at != kNoDirectory; at = directories_[at].parent) {
        const uint32_t depth = directories_[at].depth;
        if (depth < levels_.size() && levels_[depth].directory == at) {
            shared = depth + 1;
            break;
        }
    }
    if (!ClimbTo(shared)) {
        // A directory below was moved, so ".." leads elsewhere: down from the root by name.
        CloseAll();
        shared = 0;
    }
    std::vector<int32_t> way;
    for (int32_t at = directory; at != kNoDirectory && directories_[at].depth >= shared;
         at = directories_[at].parent) {
        way.push_back(at);
    }
    for (auto at = way.rbegin(); at != way.rend(); ++at) {
        if (!Descend(*at, error)) {
            return -1;
        }
    }
    return levels_.back().fd;
}

bool DirectoryCursor::ClimbTo(size_t keep)
{
    if (keep == 0) {
        CloseAll();
        return true;
    }
    // The highest level still open at or below the last one kept; the last level always is.
    size_t open = keep - 1;
    while (levels_[open].fd < 0) {
        ++open;
    }
    while (levels_.size() > open + 1) {
        close(levels_.back().fd);
        levels_.pop_back();
    }
    // Up from there through "..": a level without a descriptor was entered by name, not
    // through a link, so ".." of the level below leads back to it unless it was moved.
    while (levels_.size() > keep) {
        Level &parent = levels_[levels_.size() - 2];
        const int childFd = levels_.back().fd;
        const int up = openat(childFd, "..", kDirectoryFlags);
        struct stat status {};
        if (up < 0 || fstat(up, &status) != 0 ||
            IdOf(status) != directories_[parent.directory].id) {
            if (up >= 0) {
                close(up);
            }
            return false;
        }
        parent.fd = up;
        close(childFd);
        levels_.pop_back();
    }
    return true;
}

bool DirectoryCursor::Descend(int32_t directory, std::string &error)
{
    const WalkedDirectory &entry = directories_[directory];
    // A root is the user's PATH, followed wherever it leads; below it, only the links the
    // walk followed.
    const int parentFd = levels_.empty() ? AT_FDCWD : levels_.back().fd;
    const bool follow = levels_.empty() || entry.viaLink;
    const int fd =
        openat(parentFd, entry.name.c_str(), kDirectoryFlags | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        lastError_ = errno;
        error = DirectoryPath(directories_, directory) + ": " +
                OpenError(parentFd, entry.name, follow, lastError_);
        return false;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || IdOf(status) != entry.id) {
        lastError_ = 0;
        close(fd);
        error = DirectoryPath(directories_, directory) +
                (entry.viaLink ? ": a symbolic link that leads to another directory than when "
                                 "the batch began; not followed"
                               : ": another directory than when the batch began; not followed");
        return false;
    }
    levels_.push_back({directory, fd});
    // The level above is left unless it is a top one or this one was reached through a link
    // (whose ".." is the target's parent, not the link's).
    if (levels_.size() > kHeldLevels + 1 && !entry.viaLink) {
        Level &above = levels_[levels_.size() - 2];
        close(above.fd);
        above.fd = -1;
    }
    return true;
}

void DirectoryCursor::CloseAll()
{
    for (const Level &level : levels_) {
        if (level.fd >= 0) {
            close(level.fd);
        }
    }
    levels_.clear();
}

}  // namespace camhost
