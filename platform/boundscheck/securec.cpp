// Bounds-checked copy, fill and print. Every check returns in the order the callers rely on:
// a bad destination size first, then a null destination, then the faults that clear it.

#include "securec.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#define SECUREC_EXPORT __attribute__((visibility("default")))

static_assert(EINVAL == 22 && ERANGE == 34, "result codes are fixed by the library's contract");

namespace {

constexpr size_t kMemMax = SECUREC_MEM_MAX_LEN;
constexpr size_t kStringMax = SECUREC_STRING_MAX_LEN;
// A count of "no limit": only destMax bounds the text.
constexpr size_t kUnlimitedCount = SIZE_MAX;

bool IsValidSize(size_t size, size_t max) { return size != 0 && size <= max; }

// Ranges of count bytes at dest and src share a byte. dest == src is not an overlap: the
// copy would change nothing.
bool Overlaps(const void *dest, const void *src, size_t count)
{
    const auto d = reinterpret_cast<uintptr_t>(dest);
    const auto s = reinterpret_cast<uintptr_t>(src);
    if (d < s) {
        return s - d < count;
    }
    return d > s && d - s < count;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char *SkipDigits(const char *p)
{
    while (IsDigit(*p)) {
        ++p;
    }
    return p;
}

// A field width or precision: "*", "*m$" or a decimal number (possibly none).
const char *SkipWidth(const char *p)
{
    if (*p != '*') {
        return SkipDigits(p);
    }
    const char *q = SkipDigits(p + 1);
    return (q != p + 1 && *q == '$') ? q + 1 : p + 1;
}

// p is just past a '%'; returns the conversion character of that specification:
// [m$] flags* [width] [.precision] length* conversion.
const char *FindConversion(const char *p)
{
    const char *q = SkipDigits(p);
    if (q != p && *q == '$') {
        p = q + 1;
    }
    while (*p != '\0' && std::strchr("-+ #0'I", *p) != nullptr) {
        ++p;
    }
    p = SkipWidth(p);
    if (*p == '.') {
        p = SkipWidth(p + 1);
    }
    // hh h l ll L q j z Z t, and the sized wN / wfN of newer C libraries.
    for (;;) {
        if (*p != '\0' && std::strchr("hlLqjzZt", *p) != nullptr) {
            ++p;
        } else if (*p == 'w') {
            p = SkipDigits(p[1] == 'f' ? p + 2 : p + 1);
        } else {
            return p;
        }
    }
}

// %n would let a format write to memory through an argument: refused like a bad conversion.
bool HasWriteBack(const char *format)
{
    for (const char *p = std::strchr(format, '%'); p != nullptr; p = std::strchr(p, '%')) {
        p = FindConversion(p + 1);
        if (*p == 'n') {
            return true;
        }
        if (*p == '\0') {
            return false;
        }
        ++p;  // past the conversion, so that the second '%' of "%%" starts nothing
    }
    return false;
}

// The text length as vsnprintf gives it (size > 0), or -1 for a conversion error.
int Format(char *dest, size_t size, const char *format, va_list args)
{
    if (HasWriteBack(format)) {
        return -1;
    }
    const int len = std::vsnprintf(dest, size, format, args);
    return len < 0 ? -1 : len;
}

// Shared by both prints: a rejected argument leaves an empty string where that is safe.
int RejectArguments(char *strDest, size_t destMax)
{
    if (strDest != nullptr && IsValidSize(destMax, kStringMax)) {
        strDest[0] = '\0';
    }
    return -1;
}

int FormatCounted(char *strDest, size_t destMax, size_t count, const char *format, va_list args)
{
    if (format == nullptr || strDest == nullptr || !IsValidSize(destMax, kStringMax) ||
        (count > kStringMax - 1 && count != kUnlimitedCount)) {
        return RejectArguments(strDest, destMax);
    }
    if (destMax > count) {
        // The count is the limit: a longer text is cut to it, and that is reported as -1.
        const int len = Format(strDest, count + 1, format, args);
        if (len < 0) {
            strDest[0] = '\0';
            return -1;
        }
        return static_cast<size_t>(len) > count ? -1 : len;
    }
    // The buffer is the limit: a text that does not fit leaves nothing.
    const int len = Format(strDest, destMax, format, args);
    if (len < 0 || static_cast<size_t>(len) > destMax - 1) {
        strDest[0] = '\0';
        return -1;
    }
    return len;
}

}  // namespace

extern "C" {

SECUREC_EXPORT errno_t memcpy_s(void *dest, size_t destMax, const void *src, size_t count)
{
    if (count != 0 && count <= destMax && destMax <= kMemMax && dest != nullptr && src != nullptr &&
        !Overlaps(dest, src, count)) {
        std::memcpy(dest, src, count);
        return EOK;
    }
    if (!IsValidSize(destMax, kMemMax)) {
        return ERANGE;
    }
    if (dest == nullptr) {
        return EINVAL;
    }
    if (count > destMax) {
        std::memset(dest, 0, destMax);
        return ERANGE_AND_RESET;
    }
    if (src == nullptr) {
        std::memset(dest, 0, destMax);
        return EINVAL_AND_RESET;
    }
    if (Overlaps(dest, src, count)) {
        std::memset(dest, 0, destMax);
        return EOVERLAP_AND_RESET;
    }
    return EOK;  // count == 0, or dest == src
}

SECUREC_EXPORT errno_t memset_s(void *dest, size_t destMax, int c, size_t count)
{
    if (count != 0 && count <= destMax && destMax <= kMemMax && dest != nullptr) {
        std::memset(dest, static_cast<unsigned char>(c), count);
        return EOK;
    }
    if (!IsValidSize(destMax, kMemMax)) {
        return ERANGE;
    }
    if (dest == nullptr) {
        return EINVAL;
    }
    if (count > destMax) {
        std::memset(dest, static_cast<unsigned char>(c), destMax);
        return ERANGE_AND_RESET;
    }
    return EOK;  // count == 0
}

SECUREC_EXPORT int snprintf_s(char *strDest, size_t destMax, size_t count, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int len = FormatCounted(strDest, destMax, count, format, args);
    va_end(args);
    return len;
}

SECUREC_EXPORT int vsnprintf_truncated_s(char *strDest, size_t destMax, const char *format,
                                         va_list argList)
{
    if (format == nullptr || strDest == nullptr || !IsValidSize(destMax, kStringMax)) {
        return RejectArguments(strDest, destMax);
    }
    const int len = Format(strDest, destMax, format, argList);
    if (len < 0) {
        strDest[0] = '\0';
        return -1;
    }
    // A cut text is still a success: report what was kept.
    return static_cast<size_t>(len) > destMax - 1 ? static_cast<int>(destMax - 1) : len;
}

}  // extern "C"
