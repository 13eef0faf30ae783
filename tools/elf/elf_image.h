// Reads what the host and HiLog rely on straight from an ELF file (64-bit, little-endian:
// x86-64 and AArch64 alike): sections, dynamic symbols and the build-id note. Shared by camhost
// and the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cam_elf {

struct ElfSection {
    std::string name;
    uint32_t type = 0;
    uint64_t flags = 0;
    uint64_t address = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct ElfSymbol {
    std::string name;
    bool defined = false;
    uint8_t binding = 0;     // STB_*
    uint8_t type = 0;        // STT_*
    uint8_t visibility = 0;  // STV_*
    uint64_t size = 0;
};

// One format string of `_hilog_`: its offset in the section (what a record carries) and text.
struct HilogFormat {
    uint32_t offset = 0;
    std::string text;
};

class ElfImage {
public:
    // Empty optional when the file cannot be read or is no 64-bit little-endian ELF file.
    static std::optional<ElfImage> Load(const std::string &path);

    uint16_t Machine() const;
    const std::vector<uint8_t> &Bytes() const { return bytes_; }
    const std::vector<ElfSection> &Sections() const { return sections_; }
    const ElfSection *Section(const std::string &name) const;
    std::vector<uint8_t> SectionBytes(const ElfSection &section) const;
    // The NUL-terminated text at `offset` in `_hilog_`; empty optional when out of range.
    std::optional<std::string> HilogTextAt(uint32_t offset) const;
    // Every NUL-terminated text of `_hilog_` in offset order, the zero bytes between them
    // (alignment) skipped; an unterminated tail is left out.
    std::vector<HilogFormat> HilogFormats() const;
    // Descriptors of every GNU build-id note (type 3, owner "GNU"), in file order.
    std::vector<std::vector<uint8_t>> BuildIdDescriptors() const;
    // First four descriptor bytes of the GNU build-id note as a little-endian word.
    std::optional<uint32_t> BuildIdWord() const;
    std::vector<ElfSymbol> DynamicSymbols() const;
    std::string Soname() const;
    std::vector<std::string> Needed() const;
    // The values of the dynamic entries with this tag (DT_FLAGS, DT_FLAGS_1, ...), in file order.
    std::vector<uint64_t> DynamicValues(int64_t tag) const;
    // The types of the program headers (PT_LOAD, PT_GNU_RELRO, ...), in file order.
    std::vector<uint32_t> SegmentTypes() const;
    // Linked with -z now: the loader binds every symbol before the library runs.
    bool BindsNow() const;

private:
    std::vector<uint8_t> bytes_;
    std::vector<ElfSection> sections_;
};

}  // namespace cam_elf
