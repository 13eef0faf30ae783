// Task-runtime stand-in: outside the runtime every thread is its own task, so the kernel thread
// id is a stable task number for the calling thread.
#include <sys/syscall.h>
#include <unistd.h>

#include "ffrt_task.h"

extern "C" __attribute__((visibility("default"))) uint64_t ffrt_this_task_get_id(void)
{
    return static_cast<uint64_t>(syscall(SYS_gettid));
}
