// Reads what the host and HiLog rely on straight from an ELF file (64-bit, little-endian:
// x86-64 and AArch64 alike): sections, dynamic symbols and the build-id note. Shared by camhost
// and the tests.
//
// The file is untrusted input. Only a regular file is opened, without blocking; its header is
// read first, and every count, size and offset of the headers is checked against the file's
// size before it is used, so that no read goes past what the headers describe and memory stays
// bounded by the file's size. Section contents are read from the open file when asked for.
#pragma once

#include <cstdint>
#include <memory>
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
    uint64_t alignment = 0;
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

// "x86-64", "AArch64", ...; "machine 0xNNNN" for one this table does not name.
std::string MachineName(uint16_t machine);

class ElfImage {
public:
    // Empty optional when the file cannot be read or is no consistent 64-bit little-endian ELF
    // file; `error` then says why, in a few words without the path ("a directory, not a regular
    // file", "No such file or directory", "section 12 \"_hilog_\" (...) lies outside the file").
    static std::optional<ElfImage> Load(const std::string &path, std::string &error);
    static std::optional<ElfImage> Load(const std::string &path);
    // The same checks on bytes already in memory (the fuzz target, the tests' hostile files).
    static std::optional<ElfImage> FromBytes(std::vector<uint8_t> bytes, std::string &error);

    uint16_t Machine() const { return machine_; }
    uint16_t FileType() const { return fileType_; }  // ET_DYN, ET_EXEC, ...
    uint64_t FileSize() const { return fileSize_; }
    // `size` bytes of the file from `offset`; empty optional when they are not all there.
    std::optional<std::vector<uint8_t>> FileBytes(uint64_t offset, uint64_t size) const;
    const std::vector<ElfSection> &Sections() const { return sections_; }
    const ElfSection *Section(const std::string &name) const;
    // Empty for SHT_NOBITS, and when the bytes cannot be read (the file shrank since).
    std::vector<uint8_t> SectionBytes(const ElfSection &section) const;
    // The NUL-terminated text at `offset` in `_hilog_`; empty optional when out of range.
    std::optional<std::string> HilogTextAt(uint32_t offset) const;
    // Every NUL-terminated text of `_hilog_` in offset order, the zero bytes between them
    // (alignment) skipped. Empty optional, with `error` saying why, when there is no such
    // section, it holds no bytes of the file, is empty, holds no terminated text or ends inside
    // one: a dictionary that cannot be trusted whole.
    std::optional<std::vector<HilogFormat>> HilogFormats(std::string &error) const;
    // Descriptors of every GNU build-id note (type 3, owner "GNU"), in file order.
    std::vector<std::vector<uint8_t>> BuildIdDescriptors() const;
    // First four descriptor bytes of the GNU build-id note as a little-endian word.
    std::optional<uint32_t> BuildIdWord() const;
    std::vector<ElfSymbol> DynamicSymbols() const;
    std::string Soname() const;
    std::vector<std::string> Needed() const;
    // The folders the loader searches for Needed(): DT_RUNPATH, else DT_RPATH, colon-separated
    // as written ("$ORIGIN" unexpanded); empty for none.
    std::string RunPath() const;
    // The values of the dynamic entries with this tag (DT_FLAGS, DT_FLAGS_1, ...), in file order.
    std::vector<uint64_t> DynamicValues(int64_t tag) const;
    // The types of the program headers (PT_LOAD, PT_GNU_RELRO, ...), in file order.
    std::vector<uint32_t> SegmentTypes() const { return segmentTypes_; }
    // Linked with -z now: the loader binds every symbol before the library runs.
    bool BindsNow() const;

private:
    class File;  // the open file, or the bytes in memory

    static std::optional<ElfImage> Read(std::shared_ptr<const File> file, std::string &error);
    // The texts at these offsets of a string table section; "" for one that is not there.
    std::vector<std::string> StringsAt(const ElfSection *table,
                                       const std::vector<uint64_t> &offsets) const;

    std::shared_ptr<const File> file_;
    uint64_t fileSize_ = 0;
    uint16_t machine_ = 0;
    uint16_t fileType_ = 0;
    std::vector<ElfSection> sections_;
    std::vector<uint32_t> segmentTypes_;
};

}  // namespace cam_elf
