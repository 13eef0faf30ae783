// The one HiLog entry point the plug-in calls: a record whose format HiLog can locate inside the
// calling library image through the dictionary words.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* type: HiLog log type (3 = core); level: 3 debug .. 6 error; dict: points to two 32-bit words,
 * the caller's build-id word and the format's offset in its "_hilog_" section. */
int HiLogPrintDict(int type, int level, unsigned int domain, const char *tag, const void *dict,
                   const char *fmt, ...);

#ifdef __cplusplus
}
#endif
