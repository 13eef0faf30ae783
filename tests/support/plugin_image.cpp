/*
 * Ties what the plug-in's ELF file says to where the loader mapped it. The file is parsed once and
 * shared by the `_hilog_` functions, while symbol lookups use the image the caller passes. A test
 * first gets the section's loaded start from an address inside the plug-in, then hands it to the
 * record check, which compares dictionary words with the file.
 */
#include "plugin_image.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugin.h"

namespace cam_test {

const ElfImage *PluginElf()
{
    // A failed load is kept too: later calls return null without trying again.
    static const std::optional<ElfImage> image = ElfImage::Load(PluginPath());
    return image.has_value() ? &*image : nullptr;
}

std::optional<uintptr_t> LoadBias(const void *address)
{
    Dl_info info;
    link_map *map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        return std::nullopt;
    }
    return static_cast<uintptr_t>(map->l_addr);
}

std::optional<SymtabSymbol> FindSymtabSymbol(const ElfImage &image, const std::string &name)
{
    const ElfSection *symtab = image.Section(".symtab");
    const ElfSection *strtab = image.Section(".strtab");
    if (symtab == nullptr || strtab == nullptr) {
        return std::nullopt;
    }
    const std::vector<uint8_t> symbols = image.SectionBytes(*symtab);
    const std::vector<uint8_t> strings = image.SectionBytes(*strtab);
    for (size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.size(); at += sizeof(Elf64_Sym)) {
        Elf64_Sym raw;
        std::memcpy(&raw, symbols.data() + at, sizeof(raw));
        // Checked before the name pointer is formed, since a bad index would point past the string
        // table.
        if (raw.st_name >= strings.size()) {
            continue;
        }
        const char *symbolName = reinterpret_cast<const char *>(strings.data()) + raw.st_name;
        // strnlen stops at the table's end even without a terminator. Equal lengths are required
        // first, so "foo" does not match "foobar". The first match wins.
        if (strnlen(symbolName, strings.size() - raw.st_name) == name.size() &&
            name.compare(0, name.size(), symbolName, name.size()) == 0) {
            return SymtabSymbol{raw.st_value, raw.st_size, raw.st_shndx};
        }
    }
    return std::nullopt;
}

std::string WithoutSymtab(const ElfImage &image)
{
    if (image.Section(".symtab") != nullptr) {
        return {};
    }
    return "needs the unstripped file: " CAM_PLUGIN_UNSTRIPPED_PATH
           " of the build's output folder, named by CAM_PLUGIN_PATH (" +
           PluginPath() + " is stripped)";
}

uintptr_t LoadedHilogStart(const void *symbolInPlugin)
{
    const std::optional<uintptr_t> bias = LoadBias(symbolInPlugin);
    if (!bias.has_value()) {
        ADD_FAILURE() << "dladdr1 found no object for " << symbolInPlugin;
        return 0;
    }
    const ElfSection *hilog = PluginElf() != nullptr ? PluginElf()->Section("_hilog_") : nullptr;
    if (hilog == nullptr) {
        ADD_FAILURE() << "no _hilog_ section in the plug-in";
        return 0;
    }
    // A bias of 0x10000 and a section address of 0x3000 give 0x13000.
    return static_cast<uintptr_t>(*bias + hilog->address);
}

void ExpectDictionaryRecord(const hilog_standin::Record &record, uintptr_t hilogStart)
{
    SCOPED_TRACE(record.format);
    EXPECT_EQ(record.type, 3);  // HiLog's core log type
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(record.hasDict);
    const ElfImage *elf = PluginElf();
    ASSERT_NE(elf, nullptr);
    const std::optional<uint32_t> buildId = elf->BuildIdWord();
    ASSERT_TRUE(buildId.has_value());
    EXPECT_EQ(record.dictWords[0], *buildId);
    // HiLog finds the format from the two words alone: the text there must be the format.
    EXPECT_EQ(elf->HilogTextAt(record.dictWords[1]), std::optional<std::string>(record.format));
    // The second word is an offset into the section: start 0x13000 and word 0x40 mean 0x13040.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record.formatAddress), hilogStart + record.dictWords[1]);
}

}  // namespace cam_test
