// Helpers for the tests of the module boundary: what a host can learn about the loaded plug-in
// beyond its exported symbols, and the shape of the records it emits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "elf_image.h"
#include "hilog_capture.h"
#include "plugin.h"

namespace boundary_test {

// Load bias (link-map l_addr) of the object that contains `address`.
std::optional<uintptr_t> LoadBias(const void *address);

struct SymtabSymbol {
    uint64_t value = 0;  // link-time address
    uint64_t size = 0;
    uint16_t section = 0;  // index into ElfImage::Sections()
};

// A symbol of the static table (.symtab). The plug-in keeps its vtables and the flash record
// hidden, so they are found only there, not among the dynamic symbols.
std::optional<SymtabSymbol> FindSymtabSymbol(const cam_test::ElfImage &image,
                                             const std::string &name);

// "T:<kernel thread id> ": how every record of the calling thread begins (the stand-in task
// runtime numbers tasks by thread).
std::string TaskPrefix();

// The records whose format is exactly `format`.
std::vector<hilog_standin::Record> RecordsWithFormat(
    const std::vector<hilog_standin::Record> &records, const std::string &format);

// Every record as one line, for failure messages.
std::string Describe(const std::vector<hilog_standin::Record> &records);

// AddressSanitizer pads every global with a redzone and counts it in the symbol's size, so in
// such a build a symbol is at least, not exactly, as large as its object.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSymbolSizesIncludeRedzones = true;
#elif defined(__has_feature)
inline constexpr bool kSymbolSizesIncludeRedzones = __has_feature(address_sanitizer);
#else
inline constexpr bool kSymbolSizesIncludeRedzones = false;
#endif

// Checks the size of the symbol of an object of `objectSize` bytes.
inline bool SymbolSizeFits(uint64_t symbolSize, uint64_t objectSize)
{
    return kSymbolSizesIncludeRedzones ? symbolSize >= objectSize : symbolSize == objectSize;
}

// Level numbers and the module file's tag, as HiLog receives them.
inline constexpr int kLevelDebug = 3;
inline constexpr int kLevelInfo = 4;
inline constexpr int kLevelError = 6;
inline constexpr const char *kModuleTag = "CK402MBQNV_Spec";
// The module object's construction and destruction traces.
inline constexpr const char *kConstructorFormat = "T:%{public}u K402MBQNV_Spec<61>: %{public}s";
inline constexpr const char *kDestructorFormat = "T:%{public}u ~K402MBQNV_Spec<66>: %{public}s";

}  // namespace boundary_test
