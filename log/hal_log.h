// Diagnostic records to HiLog. Each emitting source file defines its tag and its domain toggle
// once with HAL_LOG_FILE(tag), then emits with HAL_LOGE/W/I/D(format, args...).
//
// A record's format must be a string literal; it is placed in the "_hilog_" section so that
// HiLog can find it from the dictionary words. Keep HAL_LOG* out of templates and inline
// functions: GCC drops the section of statics there.
//
// Every format is fixed text of the binary contract, the number in angle brackets included
// ("SetOTP<88>: "): that number is part of the text the log's readers match, not the line the
// statement stands on here, so it stays as it is when code moves.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "ffrt_task.h"
#include "hilog_print_dict.h"
#include "log/hal_export.h"

// The host's one logging setting; an object loaded earlier that exports the same name governs
// this library too, so it is only ever read through its dynamic symbol.
extern CAM_EXPORT int32_t gHalLogLevel;

// Start of the section holding every format; provided by the linker.
extern "C" const char __start__hilog_[] __attribute__((visibility("hidden")));

namespace HalCamera {

// HiLog level numbers.
enum HalLogLevel : int {
    HAL_LOG_DEBUG = 3,
    HAL_LOG_INFO = 4,
    HAL_LOG_WARN = 5,
    HAL_LOG_ERROR = 6,
};

inline constexpr int kHiLogTypeCore = 3;
// A file's records alternate between these two domains, the first record taking the even one.
inline constexpr uint32_t kLogDomainFirst = 0xD002BA0;
inline constexpr uint32_t kLogDomainSecond = 0xD002BA5;

// What HiLog needs to find the format inside this library image.
struct LogDictRecord {
    uint32_t buildIdWord;   // first four descriptor bytes of the GNU build-id note, little-endian
    uint32_t formatOffset;  // format address minus the start of "_hilog_"
};

// A record of level L passes when gHalLogLevel >= 7 - L: 4 lets everything through, 0 nothing.
inline bool HalLogGateOpen(int level)
{
    return __atomic_load_n(&gHalLogLevel, __ATOMIC_ACQUIRE) >= 7 - level;
}

// Reads the toggle and flips it; relaxed, since only the alternation of serial records matters.
inline uint32_t NextLogDomain(std::atomic<uint8_t> &toggle)
{
    return toggle.fetch_xor(1, std::memory_order_relaxed) == 0 ? kLogDomainFirst : kLogDomainSecond;
}

uint32_t HalLogBuildIdWord();

// The first four descriptor bytes (little-endian) of the GNU build-id note in a list of ELF
// notes; 0 when the list has none, or is cut short before it.
uint32_t BuildIdWordOfNotes(const unsigned char *notes, size_t size);

inline uint32_t HalLogFormatOffset(const char *format)
{
    return static_cast<uint32_t>(format - __start__hilog_);
}

// Everything of a record after its gate: out of line and cold, so that a caller whose record
// is gated off keeps a short path with nothing to save and restore.
template <typename... Args>
[[gnu::cold, gnu::noinline]] void HalLogEmit(int level, const char *tag,
                                             std::atomic<uint8_t> &toggle, const char *format,
                                             Args... args)
{
    const uint32_t domain = NextLogDomain(toggle);
    const LogDictRecord dict = {HalLogBuildIdWord(), HalLogFormatOffset(format)};
    const auto task = static_cast<unsigned int>(ffrt_this_task_get_id());
    HiLogPrintDict(kHiLogTypeCore, level, domain, tag, &dict, format, task, args...);
}

}  // namespace HalCamera

#define HAL_LOG_FILE(tag)                       \
    namespace {                                 \
    constexpr const char *kHalLogTag = tag;     \
    std::atomic<uint8_t> halLogDomainToggle{0}; \
    }                                           \
    static_assert(true, "")

#define HAL_HILOG_SECTION __attribute__((section("_hilog_"), used, aligned(1)))

// Nothing of the record (arguments, toggle, task number) is evaluated unless the gate is open.
// The format stays a static of the calling function (not of the template), or GCC would drop
// its section.
#define HAL_LOG_RECORD(level, format, ...)                                               \
    do {                                                                                 \
        if (::HalCamera::HalLogGateOpen(level)) {                                        \
            static const char halLogFormat[] HAL_HILOG_SECTION = format;                 \
            ::HalCamera::HalLogEmit(level, kHalLogTag, halLogDomainToggle, halLogFormat, \
                                    ##__VA_ARGS__);                                      \
        }                                                                                \
    } while (0)

#define HAL_LOGE(format, ...) HAL_LOG_RECORD(::HalCamera::HAL_LOG_ERROR, format, ##__VA_ARGS__)
#define HAL_LOGW(format, ...) HAL_LOG_RECORD(::HalCamera::HAL_LOG_WARN, format, ##__VA_ARGS__)
#define HAL_LOGI(format, ...) HAL_LOG_RECORD(::HalCamera::HAL_LOG_INFO, format, ##__VA_ARGS__)
#define HAL_LOGD(format, ...) HAL_LOG_RECORD(::HalCamera::HAL_LOG_DEBUG, format, ##__VA_ARGS__)
