// Bounds-checked copy, fill and print. Every check returns in the order the callers rely on:
// a bad destination size first, then a null destination, then the faults that clear it.

#include "securec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#define SECUREC_EXPORT __attribute__((visibility("default")))

static_assert(EINVAL == 22 && ERANGE == 34, "result codes are fixed by the library's contract");

namespace {

constexpr size_t kMemMax = SECUREC_MEM_MAX_LEN;
constexpr size_t kStringMax = SECUREC_STRING_MAX_LEN;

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

// ---------------------------------------------------------------------------------------------
// Formatted output. The format is read the way the library's own engine reads it, which is not
// the C library's way: what it refuses is refused here too, %n in every spelling among it. Each
// conversion is then rendered by the C library from a directive made here, never from the
// caller's text; only a floating-point one goes as written, as the library hands it on itself.

// A width or precision in the format: a larger written number is a conversion error, and so is
// a '*' argument above kMaxFieldFromArgument.
constexpr int kMaxFieldDigitsBeforeLast = 21474836;
constexpr int kMaxFieldFromArgument = kMaxFieldDigitsBeforeLast * 10;
// An integer's precision is cut to this many digits.
constexpr int kMaxIntegerPrecision = 512;
// The precision a floating-point '*' precision below zero stands for.
constexpr int kDefaultFloatPrecision = 6;
// The engine's room for a floating-point text: its precision and this much more (the longest
// integer part, 309 or 4932 digits, and 40), within kMaxFieldFromArgument. A precision that
// leaves no room prints nothing.
constexpr int kDoubleTextExtra = 309 + 40;
constexpr int kLongDoubleTextExtra = 4932 + 40;

enum Flag : unsigned {
    kLeft = 1U << 0,       // '-'
    kSign = 1U << 1,       // '+'
    kSpace = 1U << 2,      // ' '
    kAlternate = 1U << 3,  // '#'
    kZeroPad = 1U << 4,    // '0'
};

// The size letters, as the engine reads them: hh h l ll L q j z Z t w N I I32 I64.
enum Size : unsigned {
    kChar = 1U << 0,        // hh
    kShort = 1U << 1,       // h
    kLong = 1U << 2,        // l
    kLongLong = 1U << 3,    // ll, L, q
    kLongDouble = 1U << 4,  // L, q
    kInt64 = 1U << 5,       // I64, and I alone on a 64-bit target
    kSizeT = 1U << 6,       // z, Z
    kIntMax = 1U << 7,      // j
    kPtrDiff = 1U << 8,     // t
    kWide = 1U << 9,        // w: a wide character or string
};

struct Spec {
    const char *begin = nullptr;  // its '%'
    const char *end = nullptr;    // just past its conversion
    unsigned flags = 0;
    unsigned size = 0;
    int width = 0;
    int precision = -1;  // -1: none
    bool widthFromArgument = false;
    bool precisionFromArgument = false;
    char conversion = '\0';
};

// Where the reader is inside a directive; each part may follow only those before it,
// except that flags may also follow a width.
enum class Part { kPercent, kFlags, kWidth, kDot, kPrecision, kSize };

bool IsOneOf(char c, const char *set) { return c != '\0' && std::strchr(set, c) != nullptr; }
bool IsConversion(char c) { return IsOneOf(c, "diouxXeEfFgGsScCp"); }
bool IsSizeLetter(char c) { return IsOneOf(c, "hlLqjzZtwNI"); }
bool IsFlag(char c) { return IsOneOf(c, " +-#"); }  // '0' is a flag only before a width

// Appends digit c to a written width or precision; false when the number grows too large.
bool AddDigit(int &field, char c)
{
    if (field > kMaxFieldDigitsBeforeLast) {
        return false;
    }
    field = field * 10 + (c - '0');
    return true;
}

// Reads the size letter at p (and the letters that belong to it) into spec. False for an 'I'
// that starts no size the engine knows: it stands for itself, and the directive ends.
bool ReadSize(const char *&p, Spec &spec)
{
    switch (*p) {
        case 'l':
            spec.size |= p[1] == 'l' ? kLongLong : kLong;
            p += p[1] == 'l' ? 1 : 0;
            return true;
        case 'h':
            spec.size |= p[1] == 'h' ? kChar : kShort;
            p += p[1] == 'h' ? 1 : 0;
            return true;
        case 'L':
        case 'q':
            spec.size |= kLongLong | kLongDouble;
            return true;
        case 'z':
        case 'Z':
            spec.size |= kSizeT;
            return true;
        case 'j':
            spec.size |= kIntMax;
            return true;
        case 't':
            spec.size |= kPtrDiff;
            return true;
        case 'w':
            spec.size |= kWide;
            return true;
        case 'I':
            if (sizeof(void *) == 8) {
                spec.size |= kInt64;
            }
            if (std::strncmp(p + 1, "64", 2) == 0) {
                spec.size |= kInt64;
                p += 2;
            } else if (std::strncmp(p + 1, "32", 2) == 0) {
                spec.size &= ~kInt64;
                p += 2;
            } else if (!IsOneOf(p[1], "diouxX")) {
                return false;
            }
            return true;
        default:  // 'N': read, and without effect
            return true;
    }
}

enum class Read { kConversion, kLiteralI, kError };

// Reads the directive after the '%' at spec.begin, taking '*' fields from args.
Read ReadSpec(Spec &spec, va_list *args)
{
    Part part = Part::kPercent;
    for (const char *p = spec.begin + 1;; ++p) {
        const char c = *p;
        if (IsConversion(c)) {
            spec.conversion = c;
            spec.end = p + 1;
            return Read::kConversion;
        }
        if (IsSizeLetter(c)) {
            if (!ReadSize(p, spec)) {
                spec.end = p + 1;
                return Read::kLiteralI;
            }
            part = Part::kSize;
            continue;
        }
        const bool inPrecision = part == Part::kDot || part == Part::kPrecision;
        if (part == Part::kSize) {
            return Read::kError;  // only sizes and the conversion follow a size
        }
        if (c == '.' && !inPrecision) {
            spec.precision = 0;
            part = Part::kDot;
        } else if (c == '*' && (part == Part::kPercent || part == Part::kFlags)) {
            // A negative one is a '-' flag and its magnitude.
            const long long width = va_arg(*args, int);
            const long long magnitude = width < 0 ? -width : width;
            if (magnitude > kMaxFieldFromArgument) {
                return Read::kError;
            }
            spec.flags |= width < 0 ? kLeft : 0U;
            spec.width = static_cast<int>(magnitude);
            spec.widthFromArgument = true;
            part = Part::kWidth;
        } else if (c == '*' && part == Part::kDot) {
            const int precision = va_arg(*args, int);
            if (precision > kMaxFieldFromArgument) {
                return Read::kError;
            }
            spec.precision = precision < 0 ? -1 : precision;
            spec.precisionFromArgument = true;
            part = Part::kPrecision;
        } else if (c == '0' && (part == Part::kPercent || part == Part::kFlags)) {
            spec.flags |= kZeroPad;
            part = Part::kFlags;
        } else if (c >= '0' && c <= '9' && inPrecision) {
            // Digits after a '*' are read and count for nothing.
            if (!spec.precisionFromArgument && !AddDigit(spec.precision, c)) {
                return Read::kError;
            }
            part = Part::kPrecision;
        } else if (c >= '0' && c <= '9') {
            // A number after flags is a new width, also when one came before them.
            if (!spec.widthFromArgument) {
                spec.width = part == Part::kWidth ? spec.width : 0;
                if (!AddDigit(spec.width, c)) {
                    return Read::kError;
                }
            }
            part = Part::kWidth;
        } else if (IsFlag(c) && !inPrecision) {
            spec.flags |= c == '-' ? kLeft : c == '+' ? kSign : c == ' ' ? kSpace : kAlternate;
            part = Part::kFlags;
        } else {
            return Read::kError;  // the end of the format, '%', "n", '$', '\'', ...
        }
    }
}

// The output of one print into capacity bytes, the terminator included. It keeps what fits,
// the terminator's place included, as the engine does: what a later fault leaves there stays.
// Overflowed() once more than capacity characters came, and the engine reads no further.
class Sink {
public:
    Sink(char *dest, size_t capacity) : dest_(dest), capacity_(capacity) {}

    bool Overflowed() const { return length_ > capacity_; }

    void Put(const char *text, size_t count)
    {
        const size_t room = capacity_ - Stored();
        std::memcpy(dest_ + Stored(), text, count < room ? count : room);
        length_ += count;
    }

    // Renders through the C library; false when it reports an error. The C library ends its
    // text with a terminator, which the engine does not write: the text is made elsewhere first.
    template <typename... Args>
    bool Print(const char *spec, Args... args)
    {
        char local[kLocalText];
        const int count = std::snprintf(local, sizeof local, spec, args...);
        if (count < 0) {
            return false;
        }
        const auto length = static_cast<size_t>(count);
        if (length < sizeof local) {
            Put(local, length);
            return true;
        }
        const size_t room = capacity_ - Stored();
        const size_t kept = length < room ? length : room;
        char *text = static_cast<char *>(std::malloc(kept + 1));
        if (text == nullptr) {
            // No memory for the copy: in place, where the C library's terminator stays.
            std::snprintf(dest_ + Stored(), room, spec, args...);
            length_ += length;
            return true;
        }
        std::snprintf(text, kept + 1, spec, args...);
        Put(text, kept);
        length_ += length - kept;
        std::free(text);
        return true;
    }

    // The text's length, or -1 when the terminator does not fit.
    int Finish()
    {
        if (length_ >= capacity_) {
            dest_[capacity_ - 1] = '\0';
            return -1;
        }
        dest_[length_] = '\0';
        return static_cast<int>(length_);
    }

private:
    // A conversion's text up to this long is made on the stack.
    static constexpr size_t kLocalText = 256;

    // Characters kept so far.
    size_t Stored() const { return length_ < capacity_ ? length_ : capacity_; }

    char *dest_;
    size_t capacity_;
    size_t length_ = 0;
};

// A directive for the C library: the flags that apply, then '*' width, '.*' precision
// (when withPrecision), the size and the conversion.
class CSpec {
public:
    CSpec(unsigned flags, bool withPrecision, const char *size, char conversion)
    {
        text_[0] = '%';
        size_t n = 1;
        const struct {
            Flag flag;
            char c;
        } kFlagChars[] = {
            {kLeft, '-'}, {kSign, '+'}, {kSpace, ' '}, {kAlternate, '#'}, {kZeroPad, '0'}};
        for (const auto &f : kFlagChars) {
            if ((flags & f.flag) != 0) {
                text_[n++] = f.c;
            }
        }
        text_[n++] = '*';
        if (withPrecision) {
            text_[n++] = '.';
            text_[n++] = '*';
        }
        for (; *size != '\0'; ++size) {
            text_[n++] = *size;
        }
        text_[n++] = conversion;
        text_[n] = '\0';
    }

    operator const char *() const { return text_; }

private:
    char text_[16];  // '%', five flags, "*.*", "ll", the conversion, the terminator
};

long long ReadSigned(unsigned size, va_list *args)
{
    if ((size & (kInt64 | kLongLong)) != 0) {
        return va_arg(*args, long long);
    }
    if ((size & kLong) != 0) {
        return va_arg(*args, long);
    }
    if ((size & kChar) != 0) {
        return static_cast<signed char>(va_arg(*args, int));
    }
    if ((size & kShort) != 0) {
        return static_cast<short>(va_arg(*args, int));
    }
    if ((size & kPtrDiff) != 0) {
        return va_arg(*args, ptrdiff_t);
    }
    if ((size & kSizeT) != 0) {
        return static_cast<ptrdiff_t>(va_arg(*args, size_t));
    }
    if ((size & kIntMax) != 0) {
        return va_arg(*args, intmax_t);
    }
    return va_arg(*args, int);
}

unsigned long long ReadUnsigned(unsigned size, va_list *args)
{
    if ((size & (kInt64 | kLongLong)) != 0) {
        return va_arg(*args, unsigned long long);
    }
    if ((size & kLong) != 0) {
        return va_arg(*args, unsigned long);
    }
    if ((size & kChar) != 0) {
        return static_cast<unsigned char>(va_arg(*args, unsigned));
    }
    if ((size & kShort) != 0) {
        return static_cast<unsigned short>(va_arg(*args, unsigned));
    }
    if ((size & kPtrDiff) != 0) {
        return static_cast<unsigned long long>(va_arg(*args, ptrdiff_t));
    }
    if ((size & kSizeT) != 0) {
        return va_arg(*args, size_t);
    }
    if ((size & kIntMax) != 0) {
        return va_arg(*args, uintmax_t);
    }
    return va_arg(*args, unsigned);
}

// A floating-point conversion, as the engine renders it: the C library formats the
// directive as written, with the '*' fields and the value. ("ll" is passed as "l": the
// engine reads a double for it, where the C library would read a long double.)
template <typename Float>
bool PrintFloat(Sink &out, const Spec &spec, Float value)
{
    char local[64];
    const size_t written = static_cast<size_t>(spec.end - spec.begin);
    char *text = written < sizeof local ? local : static_cast<char *>(std::malloc(written + 1));
    if (text == nullptr) {
        return true;  // the engine too prints nothing when it has no room for the copy
    }
    size_t n = 0;
    for (const char *p = spec.begin; p != spec.end; ++p) {
        if (!(p[0] == 'l' && p[1] == 'l')) {
            text[n++] = *p;
        }
    }
    text[n] = '\0';
    const int width = (spec.flags & kLeft) != 0 ? -spec.width : spec.width;
    const int precision = spec.precision < 0 ? kDefaultFloatPrecision : spec.precision;
    // A text the C library refuses is left out, not an error.
    if (spec.widthFromArgument && spec.precisionFromArgument) {
        out.Print(text, width, precision, value);
    } else if (spec.widthFromArgument) {
        out.Print(text, width, value);
    } else if (spec.precisionFromArgument) {
        out.Print(text, precision, value);
    } else {
        out.Print(text, value);
    }
    if (text != local) {
        std::free(text);
    }
    return true;
}

// Renders one conversion; false for a conversion error.
bool Render(Sink &out, const Spec &spec, va_list *args)
{
    const unsigned left = spec.flags & kLeft;
    const char c = spec.conversion;
    // C and S are wide unless a size says otherwise; c and s only with l or w.
    const bool wide = (spec.size & (kLong | kWide)) != 0 ||
                      ((c == 'C' || c == 'S') && (spec.size & (kShort | kLong | kWide)) == 0);
    switch (c) {
        case 'd':
        case 'i': {
            const int precision =
                spec.precision > kMaxIntegerPrecision ? kMaxIntegerPrecision : spec.precision;
            const long long value = ReadSigned(spec.size, args);
            return precision < 0 ? out.Print(CSpec(spec.flags, false, "ll", 'd'), spec.width, value)
                                 : out.Print(CSpec(spec.flags, true, "ll", 'd'), spec.width,
                                             precision, value);
        }
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            const int precision =
                spec.precision > kMaxIntegerPrecision ? kMaxIntegerPrecision : spec.precision;
            const unsigned long long value = ReadUnsigned(spec.size, args);
            return precision < 0
                       ? out.Print(CSpec(spec.flags, false, "ll", c), spec.width, value)
                       : out.Print(CSpec(spec.flags, true, "ll", c), spec.width, precision, value);
        }
        case 'p': {
            // "0x" and lower-case hex digits, or "(nil)"; a precision counts for nothing.
            const void *pointer = va_arg(*args, void *);
            if (pointer == nullptr) {
                return out.Print(CSpec(left, false, "", 's'), spec.width, "(nil)");
            }
            return out.Print(
                CSpec((spec.flags & (kLeft | kZeroPad)) | kAlternate, false, "ll", 'x'), spec.width,
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
        }
        case 'c':
        case 'C': {
            const int value = va_arg(*args, int);
            if (wide) {
                return out.Print(CSpec(left, false, "l", 'c'), spec.width,
                                 static_cast<wint_t>(static_cast<wchar_t>(value)));
            }
            return out.Print(CSpec(left, false, "", 'c'), spec.width, value);
        }
        case 's':
        case 'S': {
            const bool limited = spec.precision >= 0;
            if (wide) {
                const wchar_t *text = va_arg(*args, const wchar_t *);
                text = text != nullptr ? text : L"(null)";
                return limited ? out.Print(CSpec(left, true, "l", 's'), spec.width, spec.precision,
                                           text)
                               : out.Print(CSpec(left, false, "l", 's'), spec.width, text);
            }
            const char *text = va_arg(*args, const char *);
            text = text != nullptr ? text : "(null)";
            return limited ? out.Print(CSpec(left, true, "", 's'), spec.width, spec.precision, text)
                           : out.Print(CSpec(left, false, "", 's'), spec.width, text);
        }
        default: {  // e E f F g G
            const int extra =
                (spec.size & kLongDouble) != 0 ? kLongDoubleTextExtra : kDoubleTextExtra;
            if (spec.precision > kMaxFieldFromArgument - extra) {
                return true;  // nor is the value read
            }
            if ((spec.size & kLongDouble) != 0) {
                return PrintFloat(out, spec, va_arg(*args, long double));
            }
            return PrintFloat(out, spec, va_arg(*args, double));
        }
    }
}

// The engine's result: the text's length, kPrintError or kPrintTruncated.
constexpr int kPrintError = -1;
constexpr int kPrintTruncated = -2;

// Prints into capacity bytes (the terminator included). A text that does not fit is cut to
// capacity - 1 characters and the rest of the format is not read; an error leaves "".
int Format(char *dest, size_t capacity, const char *format, va_list argList)
{
    Sink out(dest, capacity);
    va_list args;
    va_copy(args, argList);
    bool failed = false;
    for (const char *p = format; !failed && *p != '\0' && !out.Overflowed();) {
        if (*p != '%') {
            const char *text = p;
            while (*p != '\0' && *p != '%') {
                ++p;
            }
            out.Put(text, static_cast<size_t>(p - text));
            continue;
        }
        if (p[1] == '%') {
            out.Put(p, 1);
            p += 2;
            continue;
        }
        Spec spec;
        spec.begin = p;
        switch (ReadSpec(spec, &args)) {
            case Read::kConversion:
                failed = !Render(out, spec, &args);
                break;
            case Read::kLiteralI:
                out.Put("I", 1);
                break;
            case Read::kError:
                failed = true;
                break;
        }
        p = spec.end;
    }
    va_end(args);
    if (failed) {
        dest[0] = '\0';
        return kPrintError;
    }
    const int length = out.Finish();
    return length < 0 ? kPrintTruncated : length;
}

// Shared by both prints: a rejected argument leaves an empty string where that is safe.
int RejectArguments(char *strDest, size_t destMax)
{
    if (strDest != nullptr && IsValidSize(destMax, kStringMax)) {
        strDest[0] = '\0';
    }
    return -1;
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
    if (src == nullptr) {
        std::memset(dest, 0, destMax);
        return EINVAL_AND_RESET;
    }
    if (count > destMax) {
        std::memset(dest, 0, destMax);
        return ERANGE_AND_RESET;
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
    // count == (size_t)-1 is refused with the rest: "no limit" exists only in the library's
    // Windows-compatible build.
    if (format == nullptr || strDest == nullptr || !IsValidSize(destMax, kStringMax) ||
        count > kStringMax - 1) {
        return RejectArguments(strDest, destMax);
    }
    va_list args;
    va_start(args, format);
    int len;
    if (destMax > count) {
        // The count is the limit: a longer text is cut to it, and that is reported as -1.
        len = Format(strDest, count + 1, format, args);
    } else {
        // The buffer is the limit: a text that does not fit leaves nothing.
        len = Format(strDest, destMax, format, args);
        if (len == kPrintTruncated) {
            strDest[0] = '\0';
        }
    }
    va_end(args);
    return len < 0 ? -1 : len;
}

SECUREC_EXPORT int vsnprintf_truncated_s(char *strDest, size_t destMax, const char *format,
                                         va_list argList)
{
    if (format == nullptr || strDest == nullptr || !IsValidSize(destMax, kStringMax)) {
        return RejectArguments(strDest, destMax);
    }
    const int len = Format(strDest, destMax, format, argList);
    // A cut text is still a success: report what was kept.
    return len == kPrintTruncated ? static_cast<int>(destMax - 1) : len;
}

}  // extern "C"
