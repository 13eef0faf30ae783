#include "tools/camhost/tree_walk.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "tools/camhost/image_file.h"

namespace camhost {
namespace {

using FileId = std::pair<dev_t, ino_t>;

std::string Join(const std::string &dir, const std::string &name)
{
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string RealPath(const std::string &path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool Inside(const std::string &path, const std::string &root)
{
    return root == "/" || path == root || path.compare(0, root.size() + 1, root + "/") == 0;
}

class TreeWalker {
public:
    explicit TreeWalker(std::vector<BatchItem> &items) : items_(items) {}

    void Walk(const std::string &path)
    {
        if (walked_++ > 0) {
            Exact();  // PATHs may overlap
        }
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) {
            Problem(path, std::strerror(errno));
        } else if (S_ISDIR(status.st_mode)) {
            root_ = RealPath(path);
            ancestors_ = {{status.st_dev, status.st_ino}};
            WalkDirectory(path);
        } else if (S_ISREG(status.st_mode)) {
            File(path, {status.st_dev, status.st_ino});
        } else {
            items_.push_back({path, NotARegularFile(path, status.st_mode)});
        }
    }

private:
    void Problem(const std::string &path, const std::string &problem)
    {
        items_.push_back({path, path + ": " + problem});
    }

    void File(const std::string &path, const FileId &id)
    {
        if (files_.insert(id).second) {
            items_.push_back({path, {}});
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
        for (const BatchItem &item : items_) {
            struct stat status {};
            if (item.problem.empty() && stat(item.path.c_str(), &status) == 0) {
                files_.insert({status.st_dev, status.st_ino});
            }
        }
    }

    void WalkDirectory(const std::string &dir)
    {
        DIR *stream = opendir(dir.c_str());
        if (stream == nullptr) {
            Problem(dir, std::strerror(errno));
            return;
        }
        struct Named {
            std::string name;
            unsigned char type;  // DT_REG, DT_DIR, ..., DT_UNKNOWN
            ino_t inode;
            bool operator<(const Named &other) const { return name < other.name; }
        };
        std::vector<Named> entries;
        while (const dirent *entry = readdir(stream)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                entries.push_back({name, entry->d_type, entry->d_ino});
            }
        }
        closedir(stream);
        std::sort(entries.begin(), entries.end());
        for (const Named &entry : entries) {
            const std::string path = Join(dir, entry.name);
            if (entry.type == DT_REG && !exact_) {
                // The worker checks the type again when it opens the file.
                File(path, {ancestors_.back().first, entry.inode});
            } else {
                Entry(path);
            }
        }
    }

    void Entry(const std::string &path)
    {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            Problem(path, std::strerror(errno));
            return;
        }
        if (S_ISLNK(status.st_mode)) {
            const std::string target = RealPath(path);
            if (target.empty()) {
                Problem(path, std::string("symbolic link that leads nowhere (") +
                                  std::strerror(errno) + ")");
                return;
            }
            if (!Inside(target, root_)) {
                Problem(path,
                        "symbolic link to " + target + ", outside " + root_ + "; not followed");
                return;
            }
            Exact();
            if (stat(path.c_str(), &status) != 0) {
                Problem(path, std::strerror(errno));
                return;
            }
        }
        if (S_ISREG(status.st_mode)) {
            File(path, {status.st_dev, status.st_ino});
        } else if (S_ISDIR(status.st_mode)) {
            const FileId id{status.st_dev, status.st_ino};
            if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) {
                Problem(path, "directory loop: leads back to " + RealPath(path));
                return;
            }
            ancestors_.push_back(id);
            WalkDirectory(path);
            ancestors_.pop_back();
        } else {
            items_.push_back({path, NotARegularFile(path, status.st_mode)});
        }
    }

    std::vector<BatchItem> &items_;
    size_t walked_ = 0;   // PATHs
    bool exact_ = false;  // every file's identity from stat
    std::set<FileId> files_;
    std::string root_;
    std::vector<FileId> ancestors_;  // the directories from the root down to the current one
};

}  // namespace

CollectedItems CollectBatchItems(const std::vector<std::string> &paths)
{
    CollectedItems collected;
    TreeWalker walker(collected.items);
    for (const std::string &path : paths) {
        walker.Walk(path);
    }
    if (collected.items.empty()) {
        std::string named;
        for (const std::string &path : paths) {
            named += (named.empty() ? "" : ", ") + path;
        }
        collected.usageError = named + ": no files in it; a batch needs at least one image";
    }
    return collected;
}

}  // namespace camhost
