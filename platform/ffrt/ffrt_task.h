// The task runtime's one call the plug-in makes: the number of the task it runs on.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint64_t ffrt_this_task_get_id(void);

#ifdef __cplusplus
}
#endif
