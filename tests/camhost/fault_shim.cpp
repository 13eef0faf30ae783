// Preloaded into camhost by its tests (LD_PRELOAD) where the kernel will not fail on request:
// CAMHOST_FAULT="CALL=WHAT" makes every call of CALL fail with errno WHAT (a name: EIO, EPERM,
// ...). Two faults are no errno:
//   renameat2=appear  the target appears just before the rename, as if another process made it;
//   fsync=hang        fsync waits until the process is killed (a slow disk, to send a signal);
//   write=nothing     a write to a regular file takes nothing and returns 0, as some devices
//                     and FUSE file systems do (pipes and terminals are left alone).
// CALL is one of fsync, fchmod, fchown, renameat2, write, malloc; malloc=SIZE fails only
// allocations of exactly SIZE bytes (not in a sanitizer's build, whose allocator is its own).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void *__libc_malloc(size_t size) noexcept;

namespace {

struct ErrnoName {
    const char *name;
    int value;
};

constexpr ErrnoName kErrnoNames[] = {
    {"EIO", EIO},       {"EPERM", EPERM},   {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},
    {"EINVAL", EINVAL}, {"ENOSYS", ENOSYS}, {"EACCES", EACCES}, {"EROFS", EROFS},
};

// What CAMHOST_FAULT asks of `call`: its text after "CALL=", or null.
const char *FaultOf(const char *call)
{
    const char *fault = std::getenv("CAMHOST_FAULT");
    const size_t length = std::strlen(call);
    if (fault == nullptr || std::strncmp(fault, call, length) != 0 || fault[length] != '=') {
        return nullptr;
    }
    return fault + length + 1;
}

// -1 with errno set when `call` is to fail with an errno, else 0.
int Failed(const char *call)
{
    const char *fault = FaultOf(call);
    if (fault == nullptr) {
        return 0;
    }
    for (const ErrnoName &name : kErrnoNames) {
        if (std::strcmp(fault, name.name) == 0) {
            errno = name.value;
            return -1;
        }
    }
    return 0;
}

template <typename Function>
Function Real(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd)
{
    if (const char *fault = FaultOf("fsync"); fault != nullptr && std::strcmp(fault, "hang") == 0) {
        for (;;) {
            pause();
        }
    }
    return Failed("fsync") != 0 ? -1 : Real<int (*)(int)>("fsync")(fd);
}

int fchmod(int fd, mode_t mode) noexcept
{
    return Failed("fchmod") != 0 ? -1 : Real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) noexcept
{
    return Failed("fchown") != 0 ? -1
                                 : Real<int (*)(int, uid_t, gid_t)>("fchown")(fd, owner, group);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags) noexcept
{
    if (const char *fault = FaultOf("renameat2");
        fault != nullptr && std::strcmp(fault, "appear") == 0) {
        const int made = openat(toDir, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (made >= 0) {
            close(made);
        }
    }
    if (Failed("renameat2") != 0) {
        return -1;
    }
    return Real<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2")(
        fromDir, from, toDir, to, flags);
}

ssize_t write(int fd, const void *bytes, size_t size)
{
    const char *fault = FaultOf("write");
    struct stat status {};
    if (fault != nullptr && std::strcmp(fault, "nothing") == 0 && fstat(fd, &status) == 0 &&
        S_ISREG(status.st_mode)) {
        return 0;
    }
    return Real<ssize_t (*)(int, const void *, size_t)>("write")(fd, bytes, size);
}

// A sanitizer's runtime brings its own allocator, which this one must not stand in front of.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CAMHOST_SHIM_SANITIZED
#endif
#endif
#if !defined(CAMHOST_SHIM_SANITIZED) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
void *malloc(size_t size) noexcept
{
    const char *fault = FaultOf("malloc");
    if (fault != nullptr && std::strtoull(fault, nullptr, 10) == size) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
#endif

}  // extern "C"
