// What camhost and the ELF reader it opens plug-in files with say about files: a file's
// identity and kind, and a failed system call on it, each worded once for both.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

namespace cam_files {

// The text of the symbolic link `name` in `directoryFd` (AT_FDCWD: `name` is a path); false
// with errno set on failure. Its size from lstat is not relied on (0 for the links of /proc).
inline bool ReadLinkAt(int directoryFd, const std::string &name, std::string &text)
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = readlinkat(directoryFd, name.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return false;
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            text.assign(buffer, 0, static_cast<size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The symbolic links the kernel follows on one path before it gives up (ELOOP): camhost's own
// walks along a path follow no more.
inline constexpr int kMaxLinkHops = 40;

// A file's identity, as stat gives it.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId &other) const
    {
        return device == other.device && inode == other.inode;
    }
    bool operator!=(const FileId &other) const { return !(*this == other); }
    bool operator<(const FileId &other) const
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};

inline FileId IdOf(const struct stat &status) { return {status.st_dev, status.st_ino}; }

// The file `path` leads to (a symbolic link followed); none when it cannot be stat'ed.
inline std::optional<FileId> IdOfPath(const std::string &path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? std::optional<FileId>(IdOf(status)) : std::nullopt;
}

// Both paths lead to one file.
inline bool SameFile(const std::string &a, const std::string &b)
{
    const std::optional<FileId> first = IdOfPath(a);
    return first && first == IdOfPath(b);
}

// "a named pipe", "a directory", ...: the type of a file that is not a regular file.
inline const char *FileKind(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a named pipe";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return S_ISLNK(mode) ? "a symbolic link" : "not a regular file";
}

// "PATH: REASON" for the errno `error`.
inline std::string SystemError(const std::string &path, int error)
{
    return path + ": " + std::strerror(error);
}

}  // namespace cam_files
