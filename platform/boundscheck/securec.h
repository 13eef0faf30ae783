/*
 * Bounds-checked copy, fill and formatted print: the four functions the camera module uses.
 * Built only when the system has no installed libboundscheck; its results follow that
 * library's documented contract, and the library itself where the contract is silent (how its
 * printf engine reads a format), so that the module behaves the same against either.
 */
#ifndef CAM_BOUNDSCHECK_SECUREC_H
#define CAM_BOUNDSCHECK_SECUREC_H

#include <errno.h>
#include <stdarg.h>
#include <stddef.h>

/* A C11 Annex K libc may already have it (each marks it with one of these macros). */
#if !defined(SECUREC_ERRNO_T_DEFINED) && !defined(_ERRNO_T_DEFINED) && !defined(__errno_t_defined)
#define SECUREC_ERRNO_T_DEFINED
typedef int errno_t;
#endif

/* The same token sequences as <errno.h> on Linux, so either header may come first. */
#ifndef EOK
#define EOK 0
#endif
#ifndef EINVAL
#define EINVAL 22
#endif
#ifndef ERANGE
#define ERANGE 34
#endif
/* "_AND_RESET": the error bit 128 says the destination was cleared before returning. */
#ifndef EINVAL_AND_RESET
#define EINVAL_AND_RESET 150 /* EINVAL | 128 */
#endif
#ifndef ERANGE_AND_RESET
#define ERANGE_AND_RESET 162 /* ERANGE | 128 */
#endif
#ifndef EOVERLAP_AND_RESET
#define EOVERLAP_AND_RESET 182 /* 54 | 128 */
#endif

/* Largest accepted size; a negative int converted to size_t is far above it. */
#ifndef SECUREC_MEM_MAX_LEN
#define SECUREC_MEM_MAX_LEN ((size_t)0x7fffffffUL)
#endif
#ifndef SECUREC_STRING_MAX_LEN
#define SECUREC_STRING_MAX_LEN ((size_t)0x7fffffffUL)
#endif

/* Argument types of snprintf_s are checked at the call. Not on the va_list form: there it
 * checks nothing useful, and GCC rejects a literal null format ("too many arguments"). */
#if defined(__GNUC__) || defined(__clang__)
#define SECUREC_PRINTF_ATTR(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define SECUREC_PRINTF_ATTR(fmt, first)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Copies count bytes; on a bad size, a null source or overlapping ranges, clears
 * the first destMax bytes and returns an *_AND_RESET code. EOK on success. */
errno_t memcpy_s(void *dest, size_t destMax, const void *src, size_t count);

/* Fills count bytes with (unsigned char)c; when count > destMax fills destMax bytes
 * and returns ERANGE_AND_RESET. EOK on success. */
errno_t memset_s(void *dest, size_t destMax, int c, size_t count);

/* Prints at most count characters and a terminator into destMax bytes.
 * Returns the length printed, or -1 on a bad argument, truncation or conversion error. */
int snprintf_s(char *strDest, size_t destMax, size_t count, const char *format, ...)
    SECUREC_PRINTF_ATTR(4, 5);

/* Prints into destMax bytes, cutting the text to destMax - 1 characters if needed.
 * Returns the length printed (a cut text is not an error), or -1 on a bad argument
 * or conversion error. */
int vsnprintf_truncated_s(char *strDest, size_t destMax, const char *format, va_list argList);

#ifdef __cplusplus
}
#endif

#endif /* CAM_BOUNDSCHECK_SECUREC_H */
