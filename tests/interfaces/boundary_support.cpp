/*
 * Ties a loaded shared object to its ELF file and puts captured log records into a form tests can
 * compare. LoadBias asks the dynamic linker where an object was mapped, while FindSymtabSymbol
 * reads link-time values from the file's static symbol table; adding the two gives a run-time
 * address. The other functions build the expected thread prefix, filter records and print them.
 * Nothing here keeps state between calls.
 */
#include "boundary_support.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace boundary_test {

std::optional<uintptr_t> LoadBias(const void *address)
{
    Dl_info info;
    link_map *map = nullptr;
    // A return of 0 means no loaded object contains the address; the null check covers a match
    // without a link map.
    if (dladdr1(address, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        return std::nullopt;
    }
    return static_cast<uintptr_t>(map->l_addr);
}

std::optional<SymtabSymbol> FindSymtabSymbol(const cam_test::ElfImage &image,
                                             const std::string &name)
{
    const cam_test::ElfSection *symtab = image.Section(".symtab");
    const cam_test::ElfSection *strtab = image.Section(".strtab");
    if (symtab == nullptr || strtab == nullptr) {
        return std::nullopt;
    }
    const std::vector<uint8_t> symbols = image.SectionBytes(*symtab);
    const std::vector<uint8_t> strings = image.SectionBytes(*strtab);
    // A cut-off last entry is not read: with 24-byte entries and 50 bytes, only offsets 0 and 24
    // are visited.
    for (size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.size(); at += sizeof(Elf64_Sym)) {
        Elf64_Sym raw;
        std::memcpy(&raw, symbols.data() + at, sizeof(raw));
        if (raw.st_name >= strings.size()) {
            continue;
        }
        const char *symbolName = reinterpret_cast<const char *>(strings.data()) + raw.st_name;
        // Bounding strnlen by the bytes left keeps an unterminated last name inside the table.
        // Comparing lengths first stops a mere prefix from matching.
        if (strnlen(symbolName, strings.size() - raw.st_name) == name.size() &&
            name.compare(0, name.size(), symbolName, name.size()) == 0) {
            return SymtabSymbol{raw.st_value, raw.st_size, raw.st_shndx};
        }
    }
    return std::nullopt;
}

std::string TaskPrefix()
{
    return "T:" + std::to_string(static_cast<unsigned int>(syscall(SYS_gettid))) + " ";
}

std::vector<hilog_standin::Record> RecordsWithFormat(
    const std::vector<hilog_standin::Record> &records, const std::string &format)
{
    std::vector<hilog_standin::Record> matching;
    for (const hilog_standin::Record &record : records) {
        if (record.format == format) {
            matching.push_back(record);
        }
    }
    return matching;
}

std::string Describe(const std::vector<hilog_standin::Record> &records)
{
    std::string text;
    for (const hilog_standin::Record &record : records) {
        text += "  [" + std::to_string(record.level) + " " + record.tag + "] " + record.text;
        // Text that already ends in a newline gets no second one.
        if (text.empty() || text.back() != '\n') {
            text += '\n';
        }
    }
    return text.empty() ? "  (no records)\n" : text;
}

}  // namespace boundary_test
