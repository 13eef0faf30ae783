// The work each measured operation must do at the least, written plainly and compiled out of
// line at the same optimisation level, so that a ratio shows only the library's own overhead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "interfaces/ISensorSpec.h"

namespace cam_bench {

// new (std::nothrow) of `size` bytes, a copy of `image` into it, delete[].
uint8_t AllocCopyFree(const uint8_t *image, size_t size);

// The checksum over bytes 0..count-1: a plain sum, modulo 65535.
uint32_t SumModulo65535(const uint8_t *bytes, size_t count);

// memcpy of `count` bytes: the speed at which the checksum range can be read at all.
void CopyBytes(uint8_t *to, const uint8_t *from, size_t count);

// A virtual call that only stores the index: one implementation in this executable, one in a
// shared library (calls into a loaded library cost more on some machines, whatever they do).
class IndexSink {
public:
    virtual ~IndexSink() = default;
    virtual void Set(int index) = 0;
};
std::unique_ptr<IndexSink> MakeLocalIndexStore();
std::unique_ptr<IndexSink> MakeSharedLibraryIndexStore();

// Copy assignment of a shared owner, behind a call into a shared library, as GetSpec is.
void CopyInSharedLibrary(std::shared_ptr<HalCamera::ISensorSpec> &to,
                         const std::shared_ptr<HalCamera::ISensorSpec> &from);

// std::string::find of each of the eighteen maker keys, in the library's key order; the index
// of the first found, or -1.
int EighteenFinds(const std::string &name);

}  // namespace cam_bench
