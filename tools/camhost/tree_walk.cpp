#include "tools/camhost/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "tools/common/file_facts.h"

namespace camhost {
namespace {

using cam_files::IdOf;
using cam_files::kMaxLinkHops;
using cam_files::ReadLinkAt;

// No descriptor left (ulimit -n, or the system's table full) ends the batch: the file is not at
// fault, and the rest of the batch would fail the same way.
std::string NeedsDescriptors(const std::string &problem)
{
    return problem +
           "; camhost needs more open files than it may have (ulimit -n) to run the batch";
}

// A file the walk already knows to be bad input.
BatchItem BadItem(const std::string &path, std::string problem)
{
    BatchItem item;
    item.path = path;
    item.problem = std::move(problem);
    return item;
}

// Closes its descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Reset(-1); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return fd_; }
    void Reset(int fd)
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// Whether the directory `fd` is `root` or lies below it: up through ".." until either is met.
// `error`: the errno of a step that failed (then false), else 0.
bool WithinRoot(int fd, const FileId &root, int &error)
{
    Descriptor at(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    FileId previous;
    for (;;) {
        struct stat status {};
        if (at.Get() < 0 || fstat(at.Get(), &status) != 0) {
            error = errno;
            return false;
        }
        const FileId id = IdOf(status);
        if (id == root) {
            return true;
        }
        if (id == previous) {
            return false;  // "/", whose ".." is itself
        }
        previous = id;
        at.Reset(openat(at.Get(), "..", kDirectoryFlags));
    }
}

// Where a symbolic link leads, and whether that is inside the walked tree.
struct LinkTarget {
    std::string problem;  // empty when it leads to something
    int error = 0;        // the errno behind the problem
    bool inside = false;
    struct stat status {};  // of what it leads to
};

// The link `name` in `directoryFd` resolved a step at a time, as the kernel resolves it, so that
// the directory its target lies in is known without a path: the tree holds the target when it
// holds that directory (or the target is a directory in the tree).
LinkTarget FollowLink(int directoryFd, const std::string &name, const FileId &root)
{
    LinkTarget target;
    const auto nowhere = [&](int error) {
        target.error = error;
        target.problem =
            std::string("symbolic link that leads nowhere (") + std::strerror(error) + ")";
        return target;
    };
    Descriptor at(fcntl(directoryFd, F_DUPFD_CLOEXEC, 0));
    if (at.Get() < 0) {
        return nowhere(errno);
    }
    std::string current = name;
    for (int hops = 0;; ++hops) {
        if (fstatat(at.Get(), current.c_str(), &target.status, AT_SYMLINK_NOFOLLOW) != 0) {
            return nowhere(errno);
        }
        if (!S_ISLNK(target.status.st_mode)) {
            break;
        }
        std::string text;
        if (hops == kMaxLinkHops) {
            return nowhere(ELOOP);
        }
        if (!ReadLinkAt(at.Get(), current, text)) {
            return nowhere(errno);
        }
        const size_t slash = text.rfind('/');
        if (slash != std::string::npos) {
            const std::string directory = slash == 0 ? "/" : text.substr(0, slash);
            at.Reset(openat(at.Get(), directory.c_str(), kDirectoryFlags));  // its links and all
            if (at.Get() < 0) {
                return nowhere(errno);
            }
            text.erase(0, slash + 1);
        }
        current = text.empty() ? "." : text;
    }
    if (S_ISDIR(target.status.st_mode)) {
        at.Reset(openat(at.Get(), current.c_str(), kDirectoryFlags));
        if (at.Get() < 0) {
            return nowhere(errno);
        }
    }
    int error = 0;
    target.inside = WithinRoot(at.Get(), root, error);
    return error != 0 ? nowhere(error) : target;
}

class TreeWalker {
public:
    explicit TreeWalker(CollectedItems &collected)
        : items_(collected.items), directories_(collected.directories), cursor_(directories_)
    {
    }

    void Walk(const std::string &path)
    {
        if (!fatal_.empty()) {
            return;
        }
        if (walked_++ > 0) {
            Exact();  // PATHs may overlap
        }
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) {
            Problem(path, std::strerror(errno));
        } else if (S_ISDIR(status.st_mode)) {
            WalkTree(path, IdOf(status));
        } else if (S_ISREG(status.st_mode)) {
            struct stat link {};
            const bool viaLink = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
            File({path, {}, kNoDirectory, 0, viaLink, IdOf(status)});
        } else {
            items_.push_back(BadItem(path, NotARegularFile(path, status.st_mode)));
        }
    }

    // What ends the walk: empty while it goes on.
    const std::string &Fatal() const { return fatal_; }

private:
    struct Entry {
        std::string name;
        unsigned char type;  // DT_REG, DT_DIR, ..., DT_UNKNOWN
        ino_t inode;
        bool operator<(const Entry &other) const { return name < other.name; }
    };

    // A directory being walked: its entries in sorted order, the next one to visit.
    struct Frame {
        int32_t directory;
        size_t pathLength;  // its path is the first pathLength bytes of path_
        std::vector<Entry> entries;
        size_t next;
    };

    void Problem(const std::string &path, const std::string &problem)
    {
        items_.push_back(BadItem(path, path + ": " + problem));
    }

    // Whether `error` ends the walk (no descriptors left); `problem` is then its message.
    bool EndsWalk(int error, const std::string &problem)
    {
        if (!OutOfDescriptors(error)) {
            return false;
        }
        if (fatal_.empty()) {
            fatal_ = NeedsDescriptors(problem);
        }
        return true;
    }

    void File(BatchItem item)
    {
        if (files_.insert(item.id).second) {
            items_.push_back(std::move(item));
        }
    }

    // A regular file's directory entry gives its identity without an lstat per file: the
    // directory's device and the entry's inode, which is what stat gives on most filesystems
    // but not on all (an overlay of several filesystems). So once a file can be reached in two
    // ways (a link followed, a second PATH), every identity comes from stat.
    void Exact()
    {
        if (exact_) {
            return;
        }
        exact_ = true;
        files_.clear();
        for (BatchItem &item : items_) {
            if (!item.problem.empty()) {
                continue;
            }
            if (item.directory != kNoDirectory && !item.viaLink) {
                std::string error;
                const int fd = cursor_.Open(item.directory, error);
                if (fd < 0 && EndsWalk(cursor_.LastError(), error)) {
                    return;
                }
                struct stat status {};
                if (fd >= 0 && fstatat(fd, item.path.c_str() + item.nameAt, &status,
                                       AT_SYMLINK_NOFOLLOW) == 0) {
                    item.id = IdOf(status);
                }
            }
            files_.insert(item.id);
        }
    }

    // Depth first without recursion, so that the depth of a tree costs no stack: one path, cut
    // back to the directory being walked, and a frame per directory on the way down.
    void WalkTree(const std::string &rootPath, const FileId &rootId)
    {
        rootPath_ = rootPath;
        rootId_ = rootId;
        path_ = rootPath;
        Enter(AddDirectory(kNoDirectory, rootPath, false, rootId));
        while (!frames_.empty() && fatal_.empty()) {
            Frame &frame = frames_.back();
            if (frame.next == frame.entries.size()) {
                ancestors_.erase(directories_[frame.directory].id);
                frames_.pop_back();
                continue;
            }
            const Entry entry = std::move(frame.entries[frame.next++]);
            const int32_t directory = frame.directory;
            path_.resize(frame.pathLength);
            std::string error;
            const int fd = cursor_.Open(directory, error);
            if (fd < 0) {
                if (EndsWalk(cursor_.LastError(), error)) {
                    return;
                }
                // Moved or replaced while the walk was below it: the rest of it is not listed.
                items_.push_back(
                    BadItem(path_, error + "; the rest of " + path_ + " is not walked"));
                frame.next = frame.entries.size();
                continue;
            }
            Visit(fd, directory, entry);
        }
    }

    void Visit(int fd, int32_t directory, const Entry &entry)
    {
        std::string path = JoinPath(path_, entry.name);
        const size_t nameAt = path.size() - entry.name.size();
        if (entry.type == DT_REG && !exact_) {
            // The worker checks the type again when it opens the file.
            const FileId id{directories_[directory].id.device, entry.inode};
            File({std::move(path), {}, directory, nameAt, /*viaLink=*/false, id});
            return;
        }
        struct stat status {};
        if (fstatat(fd, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            Problem(path, std::strerror(errno));
            return;
        }
        const bool viaLink = S_ISLNK(status.st_mode);
        if (viaLink) {
            const LinkTarget target = FollowLink(fd, entry.name, rootId_);
            if (!target.problem.empty()) {
                if (EndsWalk(target.error, path + ": " + target.problem)) {
                    return;
                }
                Problem(path, target.problem);
                return;
            }
            if (!target.inside) {
                std::string text;
                ReadLinkAt(fd, entry.name, text);
                Problem(path,
                        "symbolic link to " + text + ", outside " + rootPath_ + "; not followed");
                return;
            }
            status = target.status;
            Exact();  // moves the cursor: `fd` is not used after this
        }
        if (S_ISREG(status.st_mode)) {
            File({std::move(path), {}, directory, nameAt, viaLink, IdOf(status)});
        } else if (S_ISDIR(status.st_mode)) {
            const FileId id = IdOf(status);
            if (ancestors_.count(id) != 0) {
                Problem(path, "directory loop: leads back to " + AncestorPath(id));
                return;
            }
            path_ = std::move(path);
            Enter(AddDirectory(directory, entry.name, viaLink, id));
        } else {
            items_.push_back(BadItem(path, NotARegularFile(path, status.st_mode)));
        }
    }

    int32_t AddDirectory(int32_t parent, const std::string &name, bool viaLink, const FileId &id)
    {
        const uint32_t depth = parent == kNoDirectory ? 0 : directories_[parent].depth + 1;
        directories_.push_back({parent, depth, name, viaLink, id});
        return static_cast<int32_t>(directories_.size() - 1);
    }

    // The directory at path_, its entries read and sorted, becomes the one walked.
    void Enter(int32_t directory)
    {
        std::string error;
        const int fd = cursor_.Open(directory, error);
        if (fd < 0) {
            if (!EndsWalk(cursor_.LastError(), error)) {
                items_.push_back(BadItem(path_, error));
            }
            return;
        }
        // A stream of its own: the cursor keeps its descriptor.
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        DIR *stream = copy >= 0 ? fdopendir(copy) : nullptr;
        if (stream == nullptr) {
            const int why = errno;
            if (!EndsWalk(why, path_ + ": " + std::strerror(why))) {
                Problem(path_, std::strerror(why));
            }
            if (copy >= 0) {
                close(copy);
            }
            return;
        }
        rewinddir(stream);
        std::vector<Entry> entries;
        errno = 0;
        while (const dirent *entry = readdir(stream)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                entries.push_back({name, entry->d_type, entry->d_ino});
            }
        }
        const int readError = errno;
        closedir(stream);
        if (readError != 0) {
            Problem(path_, std::string(std::strerror(readError)) + " while listing it; " +
                               std::to_string(entries.size()) + " entries read are walked");
        }
        std::sort(entries.begin(), entries.end());
        ancestors_.insert(directories_[directory].id);
        frames_.push_back({directory, path_.size(), std::move(entries), 0});
    }

    std::string AncestorPath(const FileId &id) const
    {
        for (const Frame &frame : frames_) {
            if (directories_[frame.directory].id == id) {
                return path_.substr(0, frame.pathLength);
            }
        }
        return path_;
    }

    std::vector<BatchItem> &items_;
    std::vector<WalkedDirectory> &directories_;
    std::string fatal_;  // what ended the walk
    DirectoryCursor cursor_;
    size_t walked_ = 0;   // PATHs
    bool exact_ = false;  // every file's identity from stat
    std::set<FileId> files_;
    // The tree being walked.
    std::string rootPath_;
    FileId rootId_;
    std::string path_;            // of the directory being walked, or of the entry being visited
    std::vector<Frame> frames_;   // the directories from the root down to the current one
    std::set<FileId> ancestors_;  // their identities
};

}  // namespace

CollectedItems CollectBatchItems(const std::vector<std::string> &paths)
{
    CollectedItems collected;
    {
        TreeWalker walker(collected);
        for (const std::string &path : paths) {
            walker.Walk(path);
        }
        collected.error = walker.Fatal();
    }  // its descriptors closed before any worker is forked
    if (!collected.error.empty()) {
        collected.items.clear();  // not a batch of what could be listed
    } else if (collected.items.empty()) {
        std::string named;
        for (const std::string &path : paths) {
            named += (named.empty() ? "" : ", ") + path;
        }
        collected.error = named + ": no files in it; a batch needs at least one image";
    }
    return collected;
}

ImageRead ReadBatchImage(DirectoryCursor &cursor, const BatchItem &item, OtpImage buffer)
{
    int directoryFd = AT_FDCWD;
    const char *name = item.path.c_str();
    if (item.directory != kNoDirectory) {
        std::string error;
        directoryFd = cursor.Open(item.directory, error);
        if (directoryFd < 0) {
            ImageRead failed;
            failed.outOfDescriptors = OutOfDescriptors(cursor.LastError());
            failed.error =
                failed.outOfDescriptors ? NeedsDescriptors(error) : item.path + ": " + error;
            return failed;
        }
        name += item.nameAt;
    }
    ImageRead read = ReadWalkedImage(directoryFd, name, item.path,
                                     item.viaLink ? &item.id : nullptr, std::move(buffer));
    if (read.outOfDescriptors) {
        read.error = NeedsDescriptors(read.error);
    }
    return read;
}

}  // namespace camhost
