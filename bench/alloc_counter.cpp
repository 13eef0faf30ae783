/*
 * Replaces the ordinary global new and delete with malloc and free, counting each request on the
 * way. The total never goes down on delete, so callers measure a stretch of code by subtracting
 * two readings.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> gAllocations{0};

void *Allocate(size_t size)
{
    // Relaxed order is enough: the counter guards no other data.
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which the throwing form would take for exhaustion and abort.
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace cam_bench {
size_t AllocationCount() { return gAllocations.load(std::memory_order_relaxed); }
}  // namespace cam_bench

// Throwing forms abort instead of throwing: the benchmark never runs out of memory.
void *operator new(size_t size)
{
    void *p = Allocate(size);
    if (p == nullptr) {
        std::abort();
    }
    return p;
}
void *operator new[](size_t size) { return operator new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
