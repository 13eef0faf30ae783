// Control over the global allocation functions of a test executable: the source file that
// defines them (alloc_control.cpp) must be one of the executable's own sources.
#pragma once

#include <cstddef>

namespace cam_test {

// While set, every non-throwing array allocation of exactly `bytes` bytes yields null; 0 lets
// all through again.
void FailNothrowArrayAllocationsOf(size_t bytes);

// Calls of any replaced operator new so far, failed ones included.
size_t AllocationCount();

// Fails the scratch copy of the image (57432 bytes) for the lifetime of the guard.
class ScratchAllocationFailure {
public:
    ScratchAllocationFailure();
    ~ScratchAllocationFailure();
    ScratchAllocationFailure(const ScratchAllocationFailure &) = delete;
    ScratchAllocationFailure &operator=(const ScratchAllocationFailure &) = delete;
};

}  // namespace cam_test
