/*
 * Reference workloads for the benchmarks: each does the bare work of one library operation. The
 * barriers make buffer writes observable, so the optimiser cannot drop them.
 */
#include "baselines.h"

#include <cstring>
#include <new>

#include <benchmark/benchmark.h>

namespace cam_bench {

uint8_t AllocCopyFree(const uint8_t *image, size_t size)
{
    auto *copy = new (std::nothrow) uint8_t[size];
    // Escapes, so that the allocation and the copy cannot be elided.
    benchmark::DoNotOptimize(copy);
    std::memcpy(copy, image, size);
    benchmark::ClobberMemory();
    // Reads one byte, so size must be at least 1.
    const uint8_t first = copy[0];
    delete[] copy;
    return first;
}

uint32_t SumModulo65535(const uint8_t *bytes, size_t count)
{
    // Reducing once at the end is exact up to 16843009 bytes, since 255 times that is 4294967295,
    // the uint32_t maximum.
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += bytes[i];
    }
    return sum % 65535;
}

void CopyBytes(uint8_t *to, const uint8_t *from, size_t count)
{
    std::memcpy(to, from, count);
    benchmark::ClobberMemory();
}

namespace {

class LocalIndexStore : public IndexSink {
public:
    void Set(int value) override;
    int index = -1;
};

void LocalIndexStore::Set(int value) { index = value; }

}  // namespace

std::unique_ptr<IndexSink> MakeLocalIndexStore() { return std::make_unique<LocalIndexStore>(); }

int EighteenFinds(const std::string &name)
{
    // Built on the first call only.
    static const std::string keys[] = {
        "_BYD", "_FOXCONN", "_LG",    "_LUXVISIONS", "_M01",   "_M02",
        "_M03", "_M04",     "_M05",   "_M06",        "_M07",   "_M08",
        "_M09", "_OFILM",   "_QTECH", "_SAMSUNG",    "_SHARP", "_SUNNY",
    };
    for (int i = 0; i < 18; ++i) {
        if (name.find(keys[i]) != std::string::npos) {
            // Key order decides, not position: "_SUNNY_BYD" gives 0, not 17.
            return i;
        }
    }
    return -1;
}

}  // namespace cam_bench
