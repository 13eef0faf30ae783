// Counts the calls of the global operator new in this process: the benchmark executable
// replaces it and exports the replacement, so the plug-in it loads allocates through it too.
#pragma once

#include <cstddef>

namespace cam_bench {
size_t AllocationCount();
}  // namespace cam_bench
