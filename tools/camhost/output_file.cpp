#include "tools/camhost/output_file.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/camhost/image_file.h"

namespace camhost {
namespace {

std::string SystemError(const std::string &path, int error)
{
    return path + ": " + std::strerror(error);
}

// Where the output of `path` appears, empty in `error` when it may: `path` itself when nothing
// is there; with `replace`, the regular file that is there, or that a symbolic link leads to.
std::string Target(const std::string &path, bool replace, std::string &error)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            error = SystemError(path, errno);
        }
        return path;
    }
    if (!replace) {
        error = ExistsError(path);
        return path;
    }
    std::string target = path;
    if (S_ISLNK(status.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) == nullptr || stat(resolved, &status) != 0) {
            error = path + ": symbolic link that leads nowhere (" + std::strerror(errno) + ")";
            return path;
        }
        target = resolved;
    }
    if (!S_ISREG(status.st_mode)) {
        error = path + ": " + FileKind(status.st_mode) +
                ", not a regular file; camhost replaces only regular files";
    }
    return target;
}

}  // namespace

std::string ExistsError(const std::string &path)
{
    return path + ": exists; camhost overwrites it only with --force";
}

std::string OutputFile::Open(const std::string &path, bool replace)
{
    shownPath_ = path;
    replace_ = replace;
    std::string error;
    target_ = Target(path, replace, error);
    if (!error.empty()) {
        return error;
    }
    std::string pattern = target_ + ".partial.XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        return SystemError(path, errno);
    }
    temporaryPath_ = pattern;
    // mkstemp makes the file 0600; the output gets the mode any new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    file_ = fdopen(fd, "w");
    if (file_ == nullptr || fchmod(fd, 0666 & ~mask) != 0) {
        const int why = errno;
        if (file_ == nullptr) {
            close(fd);
        }
        Discard();
        return SystemError(path, why);
    }
    return {};
}

void OutputFile::OpenStdout()
{
    shownPath_ = "stdout";
    file_ = stdout;
}

void OutputFile::NoteError(int error)
{
    if (error_ == 0) {
        error_ = error != 0 ? error : EIO;
    }
}

std::string OutputFile::Reason(const std::string &path) const { return SystemError(path, error_); }

void OutputFile::Write(std::string_view bytes)
{
    if (error_ == 0 && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        NoteError(errno);
    }
}

std::string OutputFile::Commit()
{
    if (std::fflush(file_) != 0) {
        NoteError(errno);
    }
    if (file_ == stdout) {
        return error_ == 0 ? std::string() : Reason(shownPath_);
    }
    // On the disk before it takes the name: a crash then leaves the old file or the new one.
    if (error_ == 0 && fsync(fileno(file_)) != 0) {
        NoteError(errno);
    }
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) {
        NoteError(errno);
    }
    if (error_ != 0) {
        Discard();
        return Reason(shownPath_);
    }
    // link() refuses an existing name: nothing appeared there meanwhile. rename() replaces only
    // what Open found to be a regular file.
    const int placed = replace_ ? rename(temporaryPath_.c_str(), target_.c_str())
                                : link(temporaryPath_.c_str(), target_.c_str());
    if (placed != 0) {
        return errno == EEXIST ? ExistsError(shownPath_) : SystemError(shownPath_, errno);
    }
    if (!replace_) {
        unlink(temporaryPath_.c_str());
    }
    temporaryPath_.clear();
    return {};
}

std::string OutputFile::Keep()
{
    if (file_ != nullptr) {
        std::fflush(file_);
        if (file_ != stdout) {
            std::fclose(file_);
        }
        file_ = nullptr;
    }
    std::string kept = std::move(temporaryPath_);
    temporaryPath_.clear();
    return kept;
}

void OutputFile::Discard()
{
    if (file_ != nullptr && file_ != stdout) {
        std::fclose(file_);
    }
    file_ = nullptr;
    if (!temporaryPath_.empty()) {
        unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
}

std::string WriteNewFile(const std::string &path, const void *bytes, size_t size, bool replace)
{
    OutputFile file;
    const std::string error = file.Open(path, replace);
    if (!error.empty()) {
        return error;
    }
    file.Write(std::string_view(static_cast<const char *>(bytes), size));
    return file.Commit();
}

}  // namespace camhost
