// What a host can learn about the plug-in beyond its exported symbols: its ELF file, where it
// landed in this process, its hidden objects, and the dictionary words of its records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "elf_image.h"
#include "hilog_capture.h"

namespace cam_test {

// The built plug-in's file (PluginPath()), read once; null when it cannot be read.
const ElfImage *PluginElf();

// Load bias (link-map l_addr) of the object that contains `address`.
std::optional<uintptr_t> LoadBias(const void *address);

struct SymtabSymbol {
    uint64_t value = 0;  // link-time address
    uint64_t size = 0;
    uint16_t section = 0;  // index into ElfImage::Sections()
};

// A symbol of the static table (.symtab). The plug-in keeps its vtables and the flash record
// hidden, so they are found only there, not among the dynamic symbols.
std::optional<SymtabSymbol> FindSymtabSymbol(const ElfImage &image, const std::string &name);

// Why a test that reads the plug-in's .symtab cannot run on this file, the reason it skips with:
// empty when the file has its .symtab; for a stripped file (the image's), where the build keeps
// the plug-in as linked (CAM_PLUGIN_UNSTRIPPED_PATH, in its output folder).
std::string WithoutSymtab(const ElfImage &image);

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

// Run-time address of the plug-in's `_hilog_` start, found from any symbol inside the plug-in.
uintptr_t LoadedHilogStart(const void *symbolInPlugin);

// Dictionary words, `_hilog_` text and format address of one record of the plug-in.
void ExpectDictionaryRecord(const hilog_standin::Record &record, uintptr_t hilogStart);

}  // namespace cam_test
