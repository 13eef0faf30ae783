// A broken plug-in build, as a factory may be handed one: the same exports and interfaces as the
// module's plug-in, answering as a good build does (every image accepted, its serial number
// from the image) until the fault chosen in the environment strikes.
//
//   CAM_HOSTILE_FAULT   the fault, one of kFaults below (unset: none)
//   CAM_HOSTILE_SERIAL  an image fault strikes only on images whose serial number starts with
//                       this (unset: on every image); the built-in sample's starts "K402MBQNV-"
//   CAM_HOSTILE_SPARE   a load fault spares the one load that creates this file: the first
//                       check passes, every later load (the workers') fails
//   CAM_HOSTILE_MARK    a hang creates this file first, for a test to know it hangs now
//   CAM_HOSTILE_GATE    a hold waits until this file exists, for a test to choose when the
//                       chosen images are answered
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/ImagingParameterBase.h"
#include "base/SensorSpecificationBase.h"
#include "interfaces/module_entry.h"

#if defined(__SANITIZE_ADDRESS__)
#define CAM_HOSTILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CAM_HOSTILE_ASAN 1
#endif
#endif
#ifndef CAM_HOSTILE_ASAN
#define CAM_HOSTILE_ASAN 0
#endif

namespace {

enum class Fault {
    kNone,
    // At load, in the module object's constructor.
    kHangOnLoad,
    kCrashOnLoad,
    kThrowOnLoad,
    kIgnoreStopSignals,  // SIGINT, SIGTERM and SIGHUP set to ignored; then hangs on a chosen image
    kStayLoaded,         // marked never to be unloaded, so its state would outlive the image
    // On a chosen image, in GetOTPTestResult.
    kHang,
    kExit0,
    kUnderscoreExit0,
    kExit3,
    kCrash,
    kThrowBadAlloc,     // an allocation that fails: std::bad_alloc out of a call
    kBadFlashSetting,   // in GetFlashSetting: a pointer to nothing
    kWriteStdout,       // a line on fd 1 at load, one through stdio's buffer on each chosen image
    kScribble,          // on a chosen image: over the start of every file it has open, then exits
    kVerdictFromImage,  // the verdict is the code a chosen image holds (byte 5, signed)
    kLeaveChild,        // a child of its own left behind, holding the process's pipes; exit 0
    kLinger,            // a child of its own left behind, holding nothing; then answers as usual
    kHold,              // waits until CAM_HOSTILE_GATE exists; then answers as usual
};

struct FaultName {
    const char *name;
    Fault fault;
};

constexpr FaultName kFaults[] = {
    {"hang-on-load", Fault::kHangOnLoad},
    {"crash-on-load", Fault::kCrashOnLoad},
    {"throw-on-load", Fault::kThrowOnLoad},
    {"ignore-stop-signals", Fault::kIgnoreStopSignals},
    {"stay-loaded", Fault::kStayLoaded},
    {"hang", Fault::kHang},
    {"exit0", Fault::kExit0},
    {"_exit0", Fault::kUnderscoreExit0},
    {"exit3", Fault::kExit3},
    {"crash", Fault::kCrash},
    {"throw-bad-alloc", Fault::kThrowBadAlloc},
    {"bad-flash-setting", Fault::kBadFlashSetting},
    {"write-stdout", Fault::kWriteStdout},
    {"scribble", Fault::kScribble},
    {"verdict-from-image", Fault::kVerdictFromImage},
    {"leave-child", Fault::kLeaveChild},
    {"linger", Fault::kLinger},
    {"hold", Fault::kHold},
};

Fault ChosenFault()
{
    const char *wanted = std::getenv("CAM_HOSTILE_FAULT");
    for (const FaultName &entry : kFaults) {
        if (wanted != nullptr && std::strcmp(wanted, entry.name) == 0) {
            return entry.fault;
        }
    }
    return Fault::kNone;
}

// False for the one load that creates CAM_HOSTILE_SPARE.
bool LoadFaultStrikes()
{
    const char *spare = std::getenv("CAM_HOSTILE_SPARE");
    if (spare == nullptr) {
        return true;
    }
    const int fd = open(spare, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    return true;
}

[[noreturn]] void HangForever()
{
    if (const char *mark = std::getenv("CAM_HOSTILE_MARK"); mark != nullptr) {
        close(open(mark, O_WRONLY | O_CREAT, 0644));
    }
    for (;;) {
        pause();
    }
}

void Crash()
{
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

// A child that holds every descriptor of this process for as long as camhost (its parent's
// parent) lives.
void LeaveChild()
{
    const pid_t host = getppid();
    if (fork() == 0) {
        while (kill(host, 0) == 0) {
            usleep(10 * 1000);
        }
        _exit(0);
    }
}

// A child that outlives its parent and camhost, unless camhost ends it: it writes its pid to
// CAM_HOSTILE_MARK (before its parent goes on), lets go of every descriptor and waits.
void Linger()
{
    int written[2];
    if (pipe(written) != 0) {
        return;
    }
    if (fork() != 0) {
        close(written[1]);
        char done = 0;
        (void)!read(written[0], &done, 1);
        close(written[0]);
        return;
    }
    if (const char *mark = std::getenv("CAM_HOSTILE_MARK"); mark != nullptr) {
        const std::string pid = std::to_string(getpid());
        const int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        (void)!write(fd, pid.data(), pid.size());
        close(fd);
    }
    for (int fd = 0; fd < 1024; ++fd) {
        close(fd);  // the pipe's write end too: that tells the parent
    }
    for (;;) {
        pause();
    }
}

void WaitForGate()
{
    const char *gate = std::getenv("CAM_HOSTILE_GATE");
    while (gate != nullptr && access(gate, F_OK) != 0) {
        usleep(1000);
    }
}

void WriteStdout(const char *line) { (void)!write(1, line, std::strlen(line)); }

// What a build gone wrong could do to its host's files: every regular file it has a descriptor
// of, from fd 3 on, written over at its first byte and far past its end (where its writer's
// later bytes cannot cover the mark).
void Scribble()
{
    constexpr char kMark[] = "HOSTILE SCRIBBLE\n";
    constexpr off_t kPastTheEnd = 1 << 20;
    for (int fd = 3; fd < 1024; ++fd) {
        struct stat status {};
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            (void)!pwrite(fd, kMark, sizeof(kMark) - 1, 0);
            (void)!pwrite(fd, kMark, sizeof(kMark) - 1, status.st_size + kPastTheEnd);
        }
    }
}

constexpr size_t kImageSize = 57432;
constexpr size_t kVerdictOffset = 5;
constexpr size_t kSerialOffset = 57346;  // 30 bytes
constexpr size_t kSerialLength = 30;

class HostileSpec : public HalCamera::SensorSpecificationBase {
public:
    HostileSpec() : fault_(ChosenFault())
    {
        const bool strikes = LoadFaultStrikes();
        switch (strikes ? fault_ : Fault::kNone) {
            case Fault::kHangOnLoad:
                HangForever();
            case Fault::kCrashOnLoad:
                Crash();
                break;
            case Fault::kThrowOnLoad:
                throw std::runtime_error("hostile plug-in: thrown at load");
            case Fault::kIgnoreStopSignals:
                signal(SIGINT, SIG_IGN);
                signal(SIGTERM, SIG_IGN);
                signal(SIGHUP, SIG_IGN);
                break;
            case Fault::kStayLoaded: {
                Dl_info self{};
                if (dladdr(reinterpret_cast<void *>(&ChosenFault), &self) != 0) {
                    dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                }
                break;
            }
            case Fault::kWriteStdout:
                WriteStdout("hostile plug-in: loaded\n");
                break;
            default:
                break;
        }
    }

    int32_t SetOTP(const void *otp) override
    {
        std::memcpy(image_, otp, kImageSize);
        const char *prefix = std::getenv("CAM_HOSTILE_SERIAL");
        chosen_ = prefix == nullptr ||
                  std::strncmp(reinterpret_cast<const char *>(image_ + kSerialOffset), prefix,
                               std::strlen(prefix)) == 0;
        return 0;
    }

    int32_t GetOtpFlag() override { return 1; }

    int32_t GetOTPTestResult() override
    {
        switch (chosen_ ? fault_ : Fault::kNone) {
            case Fault::kHang:
            case Fault::kIgnoreStopSignals:
                HangForever();
            case Fault::kExit0:
                std::exit(0);
            case Fault::kUnderscoreExit0:
                _exit(0);
            case Fault::kExit3:
                std::exit(3);
            case Fault::kCrash:
                Crash();
                break;
            case Fault::kThrowBadAlloc:
#if CAM_HOSTILE_ASAN
                // AddressSanitizer's operator new ends the process instead of throwing.
                throw std::bad_alloc();
#else
                // An allocation that fails, as the C++ library reports one.
                ::operator delete(::operator new(std::numeric_limits<size_t>::max() / 2));
                break;
#endif
            case Fault::kWriteStdout:
                std::printf("hostile plug-in: judging\n");  // held in stdio's buffer: a pipe
                break;
            case Fault::kScribble:
                Scribble();
                _exit(0);
            case Fault::kVerdictFromImage:
                return static_cast<int8_t>(image_[kVerdictOffset]);
            case Fault::kLeaveChild:
                LeaveChild();
                _exit(0);
            case Fault::kLinger:
                Linger();
                break;
            case Fault::kHold:
                WaitForGate();
                break;
            default:
                break;
        }
        return 0;
    }

    int32_t GetSN(HalCamera::_CameraSn *sn) override
    {
        std::memcpy(sn->sn, image_ + kSerialOffset, kSerialLength);
        sn->snLen = kSerialLength;
        return 0;
    }

    // What the generic layer answers in a good build; here only plausible values.
    int32_t GetOtpDebugInfo(HalCamera::_OtpDebugInfo &info) override
    {
        std::memcpy(info.otpHeader, image_, sizeof(info.otpHeader));
        return 0;
    }
    uint32_t GetOTPLength() override { return kImageSize; }
    uint32_t GetOTPLength(unsigned int) override { return kImageSize; }
    signed char GetSensorType() override { return 3; }
    void GetOtpValue(std::vector<char> &value, const std::string &) override { value.assign(6, 0); }
    void GetOtpValue(std::vector<unsigned char> &value, const std::string &) override
    {
        value.assign(image_ + kSerialOffset, image_ + kSerialOffset + kSerialLength);
    }
    int32_t GetTime(char *, int) override { return -1; }

    bool BadFlashSetting() const { return chosen_ && fault_ == Fault::kBadFlashSetting; }

private:
    const Fault fault_;
    bool chosen_ = false;
    uint8_t image_[kImageSize] = {};
};

class HostileParam : public HalCamera::ImagingParameterBase {
public:
    explicit HostileParam(const HostileSpec &spec) : spec_(spec) {}

    void GetFlashSetting(void **setting) override
    {
        static uint8_t record[32] = {0x60};
        *setting = spec_.BadFlashSetting() ? reinterpret_cast<void *>(uintptr_t{16}) : record;
    }

private:
    const HostileSpec &spec_;
};

std::shared_ptr<HostileSpec> gSpec = std::make_shared<HostileSpec>();
std::shared_ptr<HostileParam> gParam = std::make_shared<HostileParam>(*gSpec);

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int32_t gHalLogLevel = 4;

__attribute__((visibility("default"))) void GetSpec(
    std::shared_ptr<HalCamera::ISensorSpec> &spec) noexcept
{
    spec = gSpec;
}

__attribute__((visibility("default"))) void GetParam(
    std::shared_ptr<HalCamera::IImagingParam> &param) noexcept
{
    param = gParam;
}
}
