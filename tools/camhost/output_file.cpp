#include "tools/camhost/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/camhost/exit_status.h"
#include "tools/camhost/image_file.h"
#include "tools/camhost/report_fields.h"

namespace camhost {
namespace {

// Bytes gathered before they are handed to the kernel: a batch row is a few hundred bytes.
constexpr size_t kBufferBytes = 64 * 1024;

using cam_files::SystemError;

std::string NotWritable(const std::string &path, mode_t mode)
{
    return path + ": " + FileKind(mode) +
           "; camhost writes to a regular file, a character device or a named pipe";
}

bool IsStream(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode); }

constexpr const char kTemporarySuffix[] = ".partial.XXXXXX";
constexpr size_t kTemporarySuffixLength = sizeof(kTemporarySuffix) - 1;

std::string FolderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// "TARGET.partial.XXXXXX", its TARGET part cut short (at a character's start) where the whole
// would be a longer name than the target's folder takes: a target of any length can be written.
std::string TemporaryPattern(const std::string &target)
{
    const size_t nameAt = target.rfind('/') + 1;  // npos + 1 is 0
    const long folderMax = pathconf(FolderOf(target).c_str(), _PC_NAME_MAX);
    const size_t nameMax = folderMax > 0 ? static_cast<size_t>(folderMax) : NAME_MAX;
    size_t nameLength = target.size() - nameAt;
    if (nameLength + kTemporarySuffixLength > nameMax && nameMax > kTemporarySuffixLength) {
        nameLength = nameMax - kTemporarySuffixLength;
        while (nameLength > 0 &&
               (static_cast<unsigned char>(target[nameAt + nameLength]) & 0xC0) == 0x80) {
            --nameLength;  // not inside a UTF-8 character
        }
    }
    return target.substr(0, nameAt + nameLength) + kTemporarySuffix;
}

// The temporary file that a stop signal removes before camhost ends (EndWritesOnStopSignals),
// kept where the handler can read it without allocating.
struct StopCleanup {
    bool armed = false;
    volatile sig_atomic_t hasPath = 0;
    char path[PATH_MAX] = {};
};
StopCleanup gStopCleanup;

extern "C" void RemoveTemporaryAndEnd(int signal)
{
    if (gStopCleanup.hasPath != 0) {
        unlink(gStopCleanup.path);
    }
    _exit(ExitForSignal(signal));
}

// The stop signals held back while the temporary file and its record change together.
class StopSignalsHeld {
public:
    StopSignalsHeld()
    {
        const sigset_t held = StopSignalSet();
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    StopSignalsHeld(const StopSignalsHeld &) = delete;
    StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;

private:
    sigset_t before_;
};

void RecordTemporary(const std::string &path)
{
    if (gStopCleanup.armed && path.size() < sizeof(gStopCleanup.path)) {
        std::memcpy(gStopCleanup.path, path.c_str(), path.size() + 1);
        gStopCleanup.hasPath = 1;
    }
}

void ForgetTemporary() { gStopCleanup.hasPath = 0; }

// The replaced file's owner, group and mode on its replacement, as `sed -i` keeps them: as root
// all of them, or camhost would hand another user's file to root; as anyone else the owner
// cannot be given away, so the file becomes theirs with the group kept where they may, and the
// mode without set-id bits. 0, else the errno of what failed.
int KeepOwnerAndMode(int fd, const struct stat &replaced)
{
    bool ownerKept = fchown(fd, replaced.st_uid, replaced.st_gid) == 0;
    if (!ownerKept) {
        const int why = errno;
        if (geteuid() == 0) {
            return why;
        }
        (void)fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);  // the group, if allowed
    }
    const mode_t mode = replaced.st_mode & (ownerKept ? 07777 : 01777);
    return fchmod(fd, mode) == 0 ? 0 : errno;
}

// `from` renamed to `to`, which must not exist: 0, else -1 with errno (EEXIST: `to` exists).
// RENAME_NOREPLACE works where link() does not (vfat, exFAT, many FUSE and SMB mounts); link()
// and unlink() serve where the file system or the kernel knows no RENAME_NOREPLACE.
int TakeNewName(const std::string &from, const std::string &to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return -1;
    }
    if (link(from.c_str(), to.c_str()) != 0) {
        return -1;
    }
    unlink(from.c_str());
    return 0;
}

}  // namespace

std::string ExistsError(const std::string &path)
{
    return path + ": exists; camhost overwrites it only with --force";
}

void EndWritesOnStopSignals()
{
    gStopCleanup.armed = true;
    HandleStopSignals(RemoveTemporaryAndEnd, 0, /*holdAll=*/true);
}

std::string OutputFile::Open(const std::string &path, bool replace)
{
    if (path == "-") {
        OpenStdout();
        return {};
    }
    shownPath_ = path;
    target_ = path;
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) {
        if (errno != ENOENT) {
            return SystemError(path, errno);
        }
        kind_ = Kind::kNewFile;
    } else {
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) {
            if (S_ISLNK(link.st_mode)) {
                return path + ": symbolic link that leads nowhere (" + std::strerror(errno) + ")";
            }
            return SystemError(path, errno);
        }
        if (IsStream(status.st_mode)) {
            // Opened as `>` opens it, without creating or truncating anything; a named pipe
            // waits for its reader, as it does for the shell.
            const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                return SystemError(path, errno);
            }
            struct stat opened {};
            if (fstat(fd, &opened) != 0) {
                const int why = errno;
                close(fd);
                return SystemError(path, why);
            }
            if (!IsStream(opened.st_mode)) {
                close(fd);  // nothing written: what took its place is as it was
                return path + ": replaced while camhost opened it; left alone";
            }
            kind_ = Kind::kStream;
            fd_ = fd;
            interactive_ = isatty(fd) == 1;
            struct stat out {};
            isStdout_ =
                fstat(STDOUT_FILENO, &out) == 0 && cam_files::IdOf(out) == cam_files::IdOf(opened);
            return {};
        }
        if (!S_ISREG(status.st_mode)) {
            return NotWritable(path, status.st_mode);
        }
        struct stat out {};
        if (fstat(STDOUT_FILENO, &out) == 0 && cam_files::IdOf(out) == cam_files::IdOf(status)) {
            // The file stdout was opened on (`-o /dev/stdout > FILE`): written as the stream it
            // is, where stdout stands in it, not replaced under it.
            OpenStdout();
            shownPath_ = path;
            return {};
        }
        if (!replace) {
            return ExistsError(path);
        }
        if (S_ISLNK(link.st_mode)) {
            char resolved[PATH_MAX];
            if (realpath(path.c_str(), resolved) == nullptr) {
                return SystemError(path, errno);
            }
            target_ = resolved;
        }
        kind_ = Kind::kReplacement;
        replaced_ = status;
    }

    std::string pattern = TemporaryPattern(target_);
    int fd = -1;
    {
        StopSignalsHeld held;  // no stop between the file's creation and its record
        fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) {
            RecordTemporary(pattern);
        }
    }
    if (fd < 0) {
        const int why = errno;
        kind_ = Kind::kNone;
        if (why == EACCES) {
            // The file itself may well be writable: say why that is not enough.
            return path + ": the folder " + FolderOf(target_) +
                   " is not writable, and camhost writes beside " + path + " before renaming";
        }
        return SystemError(path, why);
    }
    fd_ = fd;
    temporaryPath_ = pattern;
    owner_ = getpid();
    // mkstemp makes the file 0600 and the caller's; a new file gets the mode any new file gets,
    // a replacement what the replaced file had.
    int why = 0;
    if (kind_ == Kind::kReplacement) {
        why = KeepOwnerAndMode(fd, replaced_);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        why = fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    }
    if (why != 0) {
        Discard();
        return SystemError(path, why);
    }
    return {};
}

void OutputFile::OpenStdout()
{
    kind_ = Kind::kStdout;
    fd_ = STDOUT_FILENO;
    interactive_ = isatty(STDOUT_FILENO) == 1;
    isStdout_ = true;
    shownPath_ = "stdout";
}

void OutputFile::NoteError(int error)
{
    if (error_ == 0) {
        error_ = error != 0 ? error : EIO;
    }
}

std::string OutputFile::Error() const
{
    return error_ == 0 ? std::string() : SystemError(shownPath_, error_);
}

void OutputFile::Put(const char *bytes, size_t size)
{
    size_t done = 0;
    while (error_ == 0 && done < size) {
        const ssize_t put = write(fd_, bytes + done, size - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking descriptor inherited from the caller: wait until it takes more.
            pollfd ready{fd_, POLLOUT, 0};
            if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
                NoteError(errno);
            }
        } else {
            NoteError(put == 0 ? ENOSPC : errno);  // no progress: as a full device
        }
    }
}

void OutputFile::Flush()
{
    Put(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void OutputFile::Write(std::string_view bytes)
{
    if (kind_ == Kind::kNone || error_ != 0) {
        return;
    }
    if (buffer_.size() + bytes.size() > kBufferBytes) {
        Flush();
    }
    if (bytes.size() >= kBufferBytes) {
        Put(bytes.data(), bytes.size());  // not copied, and the buffer stays small
        return;
    }
    buffer_.append(bytes);
    if (interactive_) {
        Flush();  // someone is reading it as it comes
    }
}

void OutputFile::Close()
{
    if (fd_ >= 0 && kind_ != Kind::kStdout && close(fd_) != 0) {
        NoteError(errno);
    }
    fd_ = -1;
}

std::string OutputFile::Commit()
{
    Flush();
    if (kind_ == Kind::kStdout || kind_ == Kind::kStream) {
        Close();  // stdout stays open for the rest of camhost; CloseStdout closes it
        kind_ = Kind::kNone;
        return Error();
    }
    if (kind_ == Kind::kNone) {
        return Error();
    }
    // On the disk before it takes the name: a crash then leaves the old file or the new one.
    if (error_ == 0 && fsync(fd_) != 0) {
        NoteError(errno);
    }
    Close();
    if (error_ != 0) {
        Discard();
        return Error();
    }
    const bool replace = kind_ == Kind::kReplacement;
    kind_ = Kind::kNone;
    // A new name is taken only while nothing is there; rename() replaces only a regular file,
    // which Open found there and which is checked once more.
    struct stat status {};
    if (replace && lstat(target_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return shownPath_ + ": now " + FileKind(status.st_mode) + ", which camhost leaves alone";
    }
    const int placed = replace ? rename(temporaryPath_.c_str(), target_.c_str())
                               : TakeNewName(temporaryPath_, target_);
    if (placed != 0) {
        // Open found no file there, whatever --force said: one came meanwhile.
        return errno == EEXIST ? shownPath_ + ": appeared while camhost wrote it; left alone"
                               : SystemError(shownPath_, errno);
    }
    ForgetTemporary();
    temporaryPath_.clear();
    if (replace && replaced_.st_nlink > 1) {
        // A rename gives the name a new file; the file's other names still lead to the old one.
        const nlink_t others = replaced_.st_nlink - 1;
        const std::string names =
            others == 1 ? "1 other name (a hard link), which keeps"
                        : std::to_string(others) + " other names (hard links), which keep";
        std::fputs(ProblemLine(shownPath_ + ": had " + names + " the old bytes").c_str(), stderr);
    }
    return {};
}

std::string OutputFile::Keep()
{
    Flush();
    Close();
    kind_ = Kind::kNone;
    std::string kept = std::move(temporaryPath_);
    temporaryPath_.clear();
    if (error_ != 0 && !kept.empty()) {
        RemoveTemporary(kept);  // cut off at a failed write: not the results so far
        kept.clear();
    }
    return kept;
}

void OutputFile::Discard()
{
    if (kind_ == Kind::kStdout || kind_ == Kind::kStream) {
        Flush();  // what the reader was sent so far stays; the rest goes the same way
    }
    buffer_.clear();
    Close();
    kind_ = Kind::kNone;
    if (!temporaryPath_.empty()) {
        RemoveTemporary(temporaryPath_);
        temporaryPath_.clear();
    }
}

void OutputFile::RemoveTemporary(const std::string &path) const
{
    // A forked child that unwinds (its copy of this object destroyed) leaves the file to the
    // process that made it.
    if (owner_ == getpid()) {
        ForgetTemporary();
        unlink(path.c_str());
    }
}

std::string ReopenClosedStandardDescriptors()
{
    constexpr const char *kNull = "/dev/null";
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free number is `fd` itself, as the ones below it are open.
        const int opened = open(kNull, fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (opened < 0) {
            return SystemError(kNull, errno);
        }
        if (opened != fd) {
            close(opened);
            return SystemError(kNull, EBADF);
        }
    }
    return {};
}

std::string CloseStdout()
{
    return std::fclose(stdout) == 0 ? std::string() : SystemError("stdout", errno);
}

}  // namespace camhost
