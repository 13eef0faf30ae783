#include "tools/camhost/build_id.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace camhost {
namespace {

using Bytes = std::vector<uint8_t>;

template <typename T>
bool ReadAt(const Bytes &bytes, uint64_t offset, T &out)
{
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

uint64_t AlignUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// Walks the notes of one PT_NOTE segment.
std::optional<uint32_t> FindInNotes(const Bytes &bytes, uint64_t begin, uint64_t size,
                                    uint64_t alignment)
{
    if (begin > bytes.size() || bytes.size() - begin < size) {
        return std::nullopt;
    }
    const uint64_t end = begin + size;
    uint64_t at = begin;
    while (at + sizeof(Elf64_Nhdr) <= end) {
        Elf64_Nhdr note;
        std::memcpy(&note, bytes.data() + at, sizeof(note));
        const uint64_t name = at + sizeof(note);
        const uint64_t desc = name + AlignUp(note.n_namesz, alignment);
        const uint64_t next = desc + AlignUp(note.n_descsz, alignment);
        if (desc > end || next > end) {
            return std::nullopt;
        }
        if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == sizeof("GNU") &&
            std::memcmp(bytes.data() + name, "GNU", sizeof("GNU")) == 0 && note.n_descsz >= 4) {
            const uint8_t *word = bytes.data() + desc;
            return static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
                   static_cast<uint32_t>(word[2]) << 16 | static_cast<uint32_t>(word[3]) << 24;
        }
        at = next;
    }
    return std::nullopt;
}

}  // namespace

std::optional<uint32_t> ReadBuildIdWord(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf64_Ehdr header;
    if (!ReadAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        return std::nullopt;
    }
    // Program headers, not sections: they are what the loader keeps, even in a stripped file.
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        if (!ReadAt(bytes, header.e_phoff + uint64_t{i} * header.e_phentsize, segment)) {
            return std::nullopt;
        }
        if (segment.p_type != PT_NOTE) {
            continue;
        }
        const uint64_t alignment = segment.p_align == 8 ? 8 : 4;
        if (const auto word = FindInNotes(bytes, segment.p_offset, segment.p_filesz, alignment)) {
            return word;
        }
    }
    return std::nullopt;
}

}  // namespace camhost
