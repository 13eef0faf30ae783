/*
 * Reads one OTP image into a caller's buffer, refusing whatever is not a regular file of exactly
 * the image's size. Both public readers share one routine and differ in the directory the name
 * starts from and in how a symbolic link is treated. The checks run in a fixed order: type by
 * name, open, type and identity of the open file, size, then the bytes themselves. The first
 * failure ends the read with its message, and only a full pass moves the buffer into the result.
 * WriteAll stands apart and keeps no state.
 */
#include "tools/camhost/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "generic/otp_layout.h"

namespace camhost {
namespace {

using HalCamera::kOtpImageSize;

using cam_files::SystemError;

// `size` comes as finished text, since an overlong stream has no exact length to give.
std::string SizeError(const std::string &path, const std::string &size)
{
    return path + ": " + size + "; an OTP image of this module is " +
           std::to_string(kOtpImageSize) + " bytes";
}

// Closes the descriptor on each way out of ReadImage. Not copyable: two owners would close one
// number twice, and by then it could belong to another file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        // A failed open left -1 here; 0 is a valid descriptor.
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string NotARegularFile(const std::string &path, mode_t mode)
{
    return path + ": " + FileKind(mode) + ", not a regular file; an OTP image is a file of " +
           std::to_string(kOtpImageSize) + " bytes";
}

namespace {

// How the last component of an image's name is taken.
enum class LinkRule {
    kFollow,        // the user's own path
    kRefuse,        // the walk found no link there
    kFollowToSame,  // the walk followed a link; it must lead to the same file still
};

std::string SwappedLink(const std::string &path)
{
    return path + ": a symbolic link now, not when the batch began; not followed";
}

// `path` serves messages only; `directoryFd` and `name` find the file. `linkTarget` must not be
// null under kFollowToSame. The buffer's storage comes back only in the image of a successful
// read.
ImageRead ReadImage(int directoryFd, const char *name, const std::string &path, LinkRule rule,
                    const FileId *linkTarget, OtpImage buffer)
{
    ImageRead result;
    const bool follow = rule != LinkRule::kRefuse;
    // The type first: opening a named pipe would wait for a writer, a device could do anything.
    struct stat status {};
    if (fstatat(directoryFd, name, &status, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        result.error = SystemError(path, errno);
        return result;
    }
    // True only under kRefuse: a stat that follows links describes the target, never the link.
    if (S_ISLNK(status.st_mode)) {
        result.error = SwappedLink(path);
        return result;
    }
    if (!S_ISREG(status.st_mode)) {
        result.error = NotARegularFile(path, status.st_mode);
        return result;
    }
    // Without blocking, in case the file was replaced by a pipe since; then the open file is
    // checked once more.
    FileDescriptor file(
        openat(directoryFd, name,
               O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW)));
    if (file.Get() < 0) {
        result.outOfDescriptors = OutOfDescriptors(errno);
        // With O_NOFOLLOW, ELOOP means a link took the name after the check above. When links are
        // followed it means a loop of links, so the system's own message fits.
        result.error = errno == ELOOP && !follow ? SwappedLink(path) : SystemError(path, errno);
        return result;
    }
    // From here on the facts are those of the open file, which renaming can no longer exchange.
    if (fstat(file.Get(), &status) != 0) {
        result.error = SystemError(path, errno);
        return result;
    }
    if (!S_ISREG(status.st_mode)) {
        result.error = NotARegularFile(path, status.st_mode);
        return result;
    }
    if (rule == LinkRule::kFollowToSame && cam_files::IdOf(status) != *linkTarget) {
        result.error = path +
                       ": a symbolic link that leads to another file than when the batch "
                       "began; not followed";
        return result;
    }
    // Refuses a wrong size before reading; the file may still change, so the count of bytes read
    // decides below.
    if (static_cast<uint64_t>(status.st_size) != kOtpImageSize) {
        result.error = SizeError(path, std::to_string(status.st_size) + " bytes");
        return result;
    }

    // One byte more than an image, so that a longer stream is recognised as such.
    buffer.resize(kOtpImageSize + 1);
    size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = read(file.Get(), buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            result.error = SystemError(path, errno);
            return result;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<size_t>(got);
    }
    // The loop stops at one byte past an image, so a longer stream's true length stays unknown.
    if (filled != kOtpImageSize) {
        result.error = SizeError(path, filled > kOtpImageSize
                                           ? "more than " + std::to_string(kOtpImageSize) + " bytes"
                                           : std::to_string(filled) + " bytes");
        return result;
    }
    // Drops the probe byte; the capacity remains for the next image.
    buffer.resize(kOtpImageSize);
    result.image = std::move(buffer);
    result.ok = true;
    return result;
}

}  // namespace

ImageRead ReadImageFile(const std::string &path, OtpImage buffer)
{
    return ReadImage(AT_FDCWD, path.c_str(), path, LinkRule::kFollow, nullptr, std::move(buffer));
}

ImageRead ReadWalkedImage(int directoryFd, const char *name, const std::string &shownPath,
                          const FileId *linkTarget, OtpImage buffer)
{
    return ReadImage(directoryFd, name, shownPath,
                     linkTarget != nullptr ? LinkRule::kFollowToSame : LinkRule::kRefuse,
                     linkTarget, std::move(buffer));
}

// If a write takes 4 of 10 bytes, the next round offers 6 from offset 4. Size 0 succeeds without a
// call.
bool WriteAll(int fd, const void *bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, static_cast<const uint8_t *>(bytes) + done, size - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace camhost
