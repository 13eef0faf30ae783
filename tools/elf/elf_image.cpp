#include "tools/elf/elf_image.h"

#include <elf.h>

#include <cstring>
#include <fstream>

namespace cam_elf {
namespace {

template <typename T>
bool ReadAt(const std::vector<uint8_t> &bytes, uint64_t offset, T &out)
{
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

std::string StringAt(const std::vector<uint8_t> &bytes, uint64_t tableOffset, uint64_t tableSize,
                     uint64_t index)
{
    std::string text;
    for (uint64_t i = index; i < tableSize && tableOffset + i < bytes.size(); ++i) {
        const char c = static_cast<char>(bytes[tableOffset + i]);
        if (c == '\0') {
            break;
        }
        text.push_back(c);
    }
    return text;
}

}  // namespace

std::optional<ElfImage> ElfImage::Load(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return std::nullopt;
    }
    ElfImage image;
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return std::nullopt;
    }
    image.bytes_.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char *>(image.bytes_.data()), size)) {
        return std::nullopt;
    }
    Elf64_Ehdr header;
    if (!ReadAt(image.bytes_, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        return std::nullopt;
    }
    std::vector<Elf64_Shdr> raw(header.e_shnum);
    for (uint16_t i = 0; i < header.e_shnum; ++i) {
        if (!ReadAt(image.bytes_, header.e_shoff + uint64_t{i} * header.e_shentsize, raw[i])) {
            return std::nullopt;
        }
    }
    const Elf64_Shdr *names = header.e_shstrndx < raw.size() ? &raw[header.e_shstrndx] : nullptr;
    for (const Elf64_Shdr &s : raw) {
        ElfSection section;
        section.name = names != nullptr
                           ? StringAt(image.bytes_, names->sh_offset, names->sh_size, s.sh_name)
                           : "";
        section.type = s.sh_type;
        section.flags = s.sh_flags;
        section.address = s.sh_addr;
        section.offset = s.sh_offset;
        section.size = s.sh_size;
        image.sections_.push_back(section);
    }
    return image;
}

uint16_t ElfImage::Machine() const
{
    Elf64_Ehdr header{};
    ReadAt(bytes_, 0, header);
    return header.e_machine;
}

const ElfSection *ElfImage::Section(const std::string &name) const
{
    for (const ElfSection &section : sections_) {
        if (section.name == name) {
            return &section;
        }
    }
    return nullptr;
}

std::vector<uint8_t> ElfImage::SectionBytes(const ElfSection &section) const
{
    if (section.type == SHT_NOBITS || section.offset > bytes_.size() ||
        bytes_.size() - section.offset < section.size) {
        return {};
    }
    const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(section.offset);
    return std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(section.size));
}

std::optional<std::string> ElfImage::HilogTextAt(uint32_t offset) const
{
    const ElfSection *hilog = Section("_hilog_");
    if (hilog == nullptr || offset >= hilog->size) {
        return std::nullopt;
    }
    const std::vector<uint8_t> bytes = SectionBytes(*hilog);
    std::string text;
    for (size_t i = offset; i < bytes.size(); ++i) {
        if (bytes[i] == 0) {
            return text;
        }
        text.push_back(static_cast<char>(bytes[i]));
    }
    return std::nullopt;  // not terminated inside the section
}

std::vector<HilogFormat> ElfImage::HilogFormats() const
{
    std::vector<HilogFormat> formats;
    const ElfSection *hilog = Section("_hilog_");
    if (hilog == nullptr) {
        return formats;
    }
    const std::vector<uint8_t> bytes = SectionBytes(*hilog);
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0) {
            continue;
        }
        if (i > start) {
            formats.push_back({static_cast<uint32_t>(start),
                               std::string(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                           bytes.begin() + static_cast<std::ptrdiff_t>(i))});
        }
        start = i + 1;
    }
    return formats;
}

std::vector<std::vector<uint8_t>> ElfImage::BuildIdDescriptors() const
{
    std::vector<std::vector<uint8_t>> descriptors;
    for (const ElfSection &section : sections_) {
        if (section.type != SHT_NOTE) {
            continue;
        }
        const std::vector<uint8_t> notes = SectionBytes(section);
        size_t at = 0;
        while (at + sizeof(Elf64_Nhdr) <= notes.size()) {
            Elf64_Nhdr note;
            std::memcpy(&note, notes.data() + at, sizeof(note));
            const size_t name = at + sizeof(note);
            const size_t desc = name + ((note.n_namesz + 3U) & ~3U);
            if (desc > notes.size() || notes.size() - desc < note.n_descsz) {
                break;  // truncated note
            }
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(notes.data() + name, "GNU", 4) == 0) {
                const auto begin = notes.begin() + static_cast<std::ptrdiff_t>(desc);
                descriptors.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(note.n_descsz));
            }
            at = desc + ((note.n_descsz + 3U) & ~3U);
        }
    }
    return descriptors;
}

std::optional<uint32_t> ElfImage::BuildIdWord() const
{
    for (const std::vector<uint8_t> &descriptor : BuildIdDescriptors()) {
        if (descriptor.size() >= 4) {
            uint32_t word = 0;
            std::memcpy(&word, descriptor.data(), 4);  // the file is little-endian
            return word;
        }
    }
    return std::nullopt;
}

std::vector<ElfSymbol> ElfImage::DynamicSymbols() const
{
    std::vector<ElfSymbol> symbols;
    const ElfSection *dynsym = Section(".dynsym");
    const ElfSection *dynstr = Section(".dynstr");
    if (dynsym == nullptr || dynstr == nullptr) {
        return symbols;
    }
    for (uint64_t at = dynsym->offset + sizeof(Elf64_Sym); at < dynsym->offset + dynsym->size;
         at += sizeof(Elf64_Sym)) {
        Elf64_Sym raw;
        if (!ReadAt(bytes_, at, raw)) {
            break;
        }
        // AArch64 ld keeps local section symbols (.init, .data) in .dynsym for its dynamic
        // relocations: nameless, and no part of the library's interface.
        if (ELF64_ST_TYPE(raw.st_info) == STT_SECTION) {
            continue;
        }
        ElfSymbol symbol;
        symbol.name = StringAt(bytes_, dynstr->offset, dynstr->size, raw.st_name);
        symbol.defined = raw.st_shndx != SHN_UNDEF;
        symbol.binding = ELF64_ST_BIND(raw.st_info);
        symbol.type = ELF64_ST_TYPE(raw.st_info);
        symbol.visibility = ELF64_ST_VISIBILITY(raw.st_other);
        symbol.size = raw.st_size;
        symbols.push_back(symbol);
    }
    return symbols;
}

std::vector<uint64_t> ElfImage::DynamicValues(int64_t tag) const
{
    std::vector<uint64_t> values;
    const ElfSection *dynamic = Section(".dynamic");
    if (dynamic == nullptr) {
        return values;
    }
    for (uint64_t at = dynamic->offset; at + sizeof(Elf64_Dyn) <= dynamic->offset + dynamic->size;
         at += sizeof(Elf64_Dyn)) {
        Elf64_Dyn entry;
        if (!ReadAt(bytes_, at, entry) || entry.d_tag == DT_NULL) {
            break;
        }
        if (entry.d_tag == tag) {
            values.push_back(entry.d_un.d_val);
        }
    }
    return values;
}

std::vector<uint32_t> ElfImage::SegmentTypes() const
{
    std::vector<uint32_t> types;
    Elf64_Ehdr header{};
    ReadAt(bytes_, 0, header);
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        if (!ReadAt(bytes_, header.e_phoff + uint64_t{i} * header.e_phentsize, segment)) {
            break;
        }
        types.push_back(segment.p_type);
    }
    return types;
}

bool ElfImage::BindsNow() const
{
    for (uint64_t flags : DynamicValues(DT_FLAGS)) {
        if ((flags & DF_BIND_NOW) != 0) {
            return true;
        }
    }
    for (uint64_t flags : DynamicValues(DT_FLAGS_1)) {
        if ((flags & DF_1_NOW) != 0) {
            return true;
        }
    }
    return !DynamicValues(DT_BIND_NOW).empty();
}

namespace {

std::vector<std::string> DynamicStrings(const ElfImage &image, int64_t tag,
                                        const std::vector<uint8_t> &bytes)
{
    std::vector<std::string> found;
    const ElfSection *dynstr = image.Section(".dynstr");
    if (dynstr == nullptr) {
        return found;
    }
    for (uint64_t offset : image.DynamicValues(tag)) {
        found.push_back(StringAt(bytes, dynstr->offset, dynstr->size, offset));
    }
    return found;
}

}  // namespace

std::string ElfImage::Soname() const
{
    const std::vector<std::string> names = DynamicStrings(*this, DT_SONAME, bytes_);
    return names.empty() ? std::string() : names.front();
}

std::vector<std::string> ElfImage::Needed() const
{
    return DynamicStrings(*this, DT_NEEDED, bytes_);
}

}  // namespace cam_elf
