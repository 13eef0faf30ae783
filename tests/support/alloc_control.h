// Control over the global allocation functions of a test executable: the source file that
// defines them (alloc_control.cpp) must be one of the executable's own sources.
#pragma once

#include <cstddef>

namespace cam_test {

// While set, every non-throwing array allocation of exactly `bytes` bytes yields null; 0 lets
// all through again.
void FailNothrowArrayAllocationsOf(size_t bytes);

// While set, every throwing operator new and new[] throws std::bad_alloc (the non-throwing
// forms are left to FailNothrowArrayAllocationsOf).
void FailThrowingAllocations(bool fail);

// Calls of any replaced operator new so far, failed ones included.
size_t AllocationCount();
// The same for the throwing forms alone: the calls that could have thrown.
size_t ThrowingAllocationCount();

// Fails the scratch copy of the image (57432 bytes) for the lifetime of the guard.
class ScratchAllocationFailure {
public:
    ScratchAllocationFailure();
    ~ScratchAllocationFailure();
    ScratchAllocationFailure(const ScratchAllocationFailure &) = delete;
    ScratchAllocationFailure &operator=(const ScratchAllocationFailure &) = delete;
};

// Every throwing allocation fails for the lifetime of the guard.
class ThrowingAllocationFailure {
public:
    ThrowingAllocationFailure() { FailThrowingAllocations(true); }
    ~ThrowingAllocationFailure() { FailThrowingAllocations(false); }
    ThrowingAllocationFailure(const ThrowingAllocationFailure &) = delete;
    ThrowingAllocationFailure &operator=(const ThrowingAllocationFailure &) = delete;
};

}  // namespace cam_test
