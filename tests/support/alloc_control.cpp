// Replaces the four allocating forms of operator new. Each forwards to the next definition in
// the lookup order (the sanitizer runtime's or the C++ library's), so that every block is still
// released by the matching operator delete of that same runtime and the sanitizers see
// consistent pairs.
#include "alloc_control.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "otp_images.h"

namespace {

std::atomic<size_t> gFailSize{0};
std::atomic<size_t> gCount{0};
std::atomic<size_t> gThrowingCount{0};
std::atomic<bool> gFailThrowing{false};
// The C++ library may build its non-throwing forms on the throwing ones: a call from there is
// not one that could throw into its caller.
thread_local bool gInNothrowForm = false;

// Counts a call of a throwing form and fails it when asked to.
void ThrowingFormCalled()
{
    if (gInNothrowForm) {
        return;
    }
    gThrowingCount.fetch_add(1);
    if (gFailThrowing.load()) {
        throw std::bad_alloc();
    }
}

void *CallNothrowForm(void *(*next)(std::size_t, const std::nothrow_t &) noexcept, std::size_t size,
                      const std::nothrow_t &tag)
{
    const bool outer = gInNothrowForm;
    gInNothrowForm = true;
    void *block = next(size, tag);
    gInNothrowForm = outer;
    return block;
}

template <typename Fn>
Fn NextDefinition(const char *mangledName)
{
    void *next = dlsym(RTLD_NEXT, mangledName);
    if (next == nullptr) {
        std::abort();  // no allocator behind us: nothing sensible left to do
    }
    return reinterpret_cast<Fn>(next);
}

using NewFn = void *(*)(std::size_t);
using NothrowNewFn = void *(*)(std::size_t, const std::nothrow_t &) noexcept;

}  // namespace

namespace cam_test {

void FailNothrowArrayAllocationsOf(size_t bytes) { gFailSize.store(bytes); }

void FailThrowingAllocations(bool fail) { gFailThrowing.store(fail); }

size_t AllocationCount() { return gCount.load(); }

size_t ThrowingAllocationCount() { return gThrowingCount.load(); }

ScratchAllocationFailure::ScratchAllocationFailure() { FailNothrowArrayAllocationsOf(kImageSize); }

ScratchAllocationFailure::~ScratchAllocationFailure() { FailNothrowArrayAllocationsOf(0); }

}  // namespace cam_test

void *operator new(std::size_t size)
{
    gCount.fetch_add(1);
    ThrowingFormCalled();
    static const NewFn next = NextDefinition<NewFn>("_Znwm");
    return next(size);
}

void *operator new[](std::size_t size)
{
    gCount.fetch_add(1);
    ThrowingFormCalled();
    static const NewFn next = NextDefinition<NewFn>("_Znam");
    return next(size);
}

void *operator new(std::size_t size, const std::nothrow_t &tag) noexcept
{
    gCount.fetch_add(1);
    static const NothrowNewFn next = NextDefinition<NothrowNewFn>("_ZnwmRKSt9nothrow_t");
    return CallNothrowForm(next, size, tag);
}

void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept
{
    gCount.fetch_add(1);
    const size_t failSize = gFailSize.load();
    if (failSize != 0 && size == failSize) {
        return nullptr;
    }
    static const NothrowNewFn next = NextDefinition<NothrowNewFn>("_ZnamRKSt9nothrow_t");
    return CallNothrowForm(next, size, tag);
}
