#include "elf_fixture.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace elf_fixture {
namespace {

// One section before layout: its contents and the header fields that do not depend on its place in
// the file. SmallPlugin() works out the offset, address, size and name offset.
struct Part {
    const char *name;
    uint32_t type;
    uint64_t flags;
    uint64_t alignment;
    uint64_t entrySize;
    uint32_t link;
    Bytes bytes;
};

// Copies the in-memory bytes of `value`, so T must be a plain ELF structure. The header declares
// little-endian data, which holds only when the host is little-endian too.
template <typename T>
void Append(Bytes &to, const T &value)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(&value);
    to.insert(to.end(), bytes, bytes + sizeof(T));
}

// Alignment is counted from the start of `to`, not from any address. The `> 1` test comes first
// because the null section has alignment 0, which would otherwise be a division by zero.
void Pad(Bytes &to, uint64_t alignment)
{
    while (alignment > 1 && to.size() % alignment != 0) {
        to.push_back(0);
    }
}

// Each text is followed by its NUL, the layout of ELF string tables. An empty text gives a lone
// NUL, which is how .dynstr gets its empty string at offset 0.
Bytes Text(std::initializer_list<std::string> texts)
{
    Bytes bytes;
    for (const std::string &text : texts) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    return bytes;
}

std::vector<Part> Parts()
{
    Bytes hilog = Text({kFormat0});
    hilog.push_back(0);
    hilog.push_back(0);
    const Bytes second = Text({kFormat1});
    hilog.insert(hilog.end(), second.begin(), second.end());

    // "GNUX" (5 bytes with its NUL) and 3 descriptor bytes: both padded, the reader must skip
    // the padding to find the build-id note behind.
    Bytes notes = Note("GNUX", NT_GNU_BUILD_ID, {0x11, 0x22, 0x33});
    const Bytes buildId = Note("GNU", NT_GNU_BUILD_ID,
                               Bytes(std::begin(kBuildIdDescriptor), std::end(kBuildIdDescriptor)));
    notes.insert(notes.end(), buildId.begin(), buildId.end());

    // Offsets: 1 "libhilog.so", 13 "cam.TQM.k402mbqnv.so", 34 "GetSpec".
    const Bytes dynstr = Text({"", "libhilog.so", "cam.TQM.k402mbqnv.so", "GetSpec"});
    Bytes dynsym;
    Append(dynsym, Elf64_Sym{});
    // A local section symbol, as AArch64 ld keeps for its dynamic relocations: not an export.
    Elf64_Sym sectionSymbol{};
    sectionSymbol.st_info = ELF64_ST_INFO(STB_LOCAL, STT_SECTION);
    sectionSymbol.st_shndx = kHilog;
    Append(dynsym, sectionSymbol);
    Elf64_Sym getSpec{};
    getSpec.st_name = 34;
    getSpec.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
    getSpec.st_shndx = kHilog;
    getSpec.st_size = 16;
    Append(dynsym, getSpec);
    Bytes dynamic;
    // What follows DT_NULL is no entry.
    for (const Elf64_Dyn &entry :
         {Elf64_Dyn{DT_NEEDED, {1}}, Elf64_Dyn{DT_SONAME, {13}}, Elf64_Dyn{DT_FLAGS, {DF_BIND_NOW}},
          Elf64_Dyn{DT_NULL, {0}}, Elf64_Dyn{DT_NEEDED, {13}}}) {
        Append(dynamic, entry);
    }
    return {
        {"", SHT_NULL, 0, 0, 0, 0, {}},
        {"_hilog_", SHT_PROGBITS, SHF_ALLOC, 1, 0, 0, hilog},
        {".note.gnu.build-id", SHT_NOTE, SHF_ALLOC, 4, 0, 0, notes},
        {".dynstr", SHT_STRTAB, SHF_ALLOC, 1, 0, 0, dynstr},
        {".dynsym", SHT_DYNSYM, SHF_ALLOC, 8, sizeof(Elf64_Sym), kDynstr, dynsym},
        {".dynamic", SHT_DYNAMIC, SHF_ALLOC | SHF_WRITE, 8, sizeof(Elf64_Dyn), kDynstr, dynamic},
        {".shstrtab", SHT_STRTAB, 0, 1, 0, 0, {}},
    };
}

}  // namespace

Bytes Note(const std::string &owner, uint32_t type, const Bytes &descriptor, uint64_t alignment)
{
    Bytes note;
    Append(note, Elf64_Nhdr{static_cast<Elf64_Word>(owner.size() + 1),
                            static_cast<Elf64_Word>(descriptor.size()), type});
    note.insert(note.end(), owner.begin(), owner.end());
    note.push_back(0);
    Pad(note, alignment);
    note.insert(note.end(), descriptor.begin(), descriptor.end());
    Pad(note, alignment);
    return note;
}

uint16_t HostMachine()
{
#if defined(__aarch64__)
    return EM_AARCH64;
#else
    return EM_X86_64;
#endif
}

uint16_t OtherMachine() { return HostMachine() == EM_AARCH64 ? EM_X86_64 : EM_AARCH64; }

// Copies the structure out instead of casting the pointer, so the byte buffer needs no alignment.
// The file must hold at least a whole ELF header.
Elf64_Ehdr Header(const Bytes &file)
{
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof(header));
    return header;
}

// Finds the table through the file's current `e_shoff`, so it must be called before an edit that
// spoils that field. `index` is not checked.
Elf64_Shdr SectionHeader(const Bytes &file, size_t index)
{
    Elf64_Shdr section;
    std::memcpy(&section, file.data() + Header(file).e_shoff + index * sizeof(section),
                sizeof(section));
    return section;
}

// The old contents stay where they were, and only the section's offset and size change. The new
// offset is read before the insert, while the file size still marks the place where `bytes` will
// begin.
void MoveSectionToEnd(Bytes &file, size_t index, const Bytes &bytes)
{
    const uint64_t offset = file.size();
    file.insert(file.end(), bytes.begin(), bytes.end());
    EditSection(file, index, [&](Elf64_Shdr &s) {
        s.sh_offset = offset;
        s.sh_size = bytes.size();
    });
}

Bytes SmallPlugin()
{
    std::vector<Part> parts = Parts();
    Bytes names;
    std::vector<uint32_t> nameOffsets;
    for (const Part &part : parts) {
        // The null section comes first, so its empty name adds the single NUL at offset 0.
        // "_hilog_" then starts at 1 and ".note.gnu.build-id" at 9.
        nameOffsets.push_back(part.name[0] == '\0' ? 0 : static_cast<uint32_t>(names.size()));
        if (part.name[0] == '\0' && !names.empty()) {
            continue;
        }
        const Bytes text = Text({part.name});
        names.insert(names.end(), text.begin(), text.end());
    }
    // The name table must be in place before the layout below, which takes every offset and size
    // from the parts' bytes.
    parts[kNames].bytes = names;

    // Reserves 64 + 3 * 56 = 232 zero bytes for the ELF header and the program headers. They are
    // written last, once the offsets they hold are known.
    Bytes file(sizeof(Elf64_Ehdr) + kSegmentCount * sizeof(Elf64_Phdr), 0);
    std::vector<uint64_t> offsets;
    // With the present contents the sections after the null one start at 232, 292, 352, 400, 448
    // and 512. A part without bytes gets offset 0, as the null section needs.
    for (const Part &part : parts) {
        Pad(file, part.alignment);
        offsets.push_back(part.bytes.empty() ? 0 : file.size());
        file.insert(file.end(), part.bytes.begin(), part.bytes.end());
    }
    const uint64_t loaded = offsets[kNames];  // the section name table is not loaded
    Pad(file, 8);
    const uint64_t sectionTable = file.size();
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part &part = parts[i];
        Elf64_Shdr section{};
        section.sh_name = nameOffsets[i];
        section.sh_type = part.type;
        section.sh_flags = part.flags;
        // Loaded sections use their file offset as address, matching the PT_LOAD segment below,
        // which maps offset 0 at address 0.
        section.sh_addr = (part.flags & SHF_ALLOC) != 0 ? offsets[i] : 0;
        section.sh_offset = offsets[i];
        section.sh_size = part.bytes.size();
        section.sh_link = part.link;
        section.sh_addralign = part.alignment;
        section.sh_entsize = part.entrySize;
        Append(file, section);
    }

    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = HostMachine();
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof(Elf64_Ehdr);
    header.e_shoff = sectionTable;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = kSegmentCount;
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = kSectionCount;
    header.e_shstrndx = kNames;
    std::memcpy(file.data(), &header, sizeof(header));

    const auto segment = [&](uint32_t type, uint32_t flags, uint64_t offset, uint64_t size,
                             uint64_t alignment) {
        Elf64_Phdr p{};
        p.p_type = type;
        p.p_flags = flags;
        p.p_offset = offset;
        p.p_vaddr = offset;
        p.p_paddr = offset;
        p.p_filesz = size;
        p.p_memsz = size;
        p.p_align = alignment;
        return p;
    };
    const Elf64_Phdr segments[kSegmentCount] = {
        segment(PT_LOAD, PF_R | PF_W, 0, loaded, 0x1000),
        segment(PT_DYNAMIC, PF_R | PF_W, offsets[kDynamic], parts[kDynamic].bytes.size(), 8),
        segment(PT_NOTE, PF_R, offsets[kBuildId], parts[kBuildId].bytes.size(), 4),
    };
    std::memcpy(file.data() + sizeof(Elf64_Ehdr), segments, sizeof(segments));
    return file;
}

std::vector<HostileFile> HostileFiles()
{
    const Bytes good = SmallPlugin();
    const uint64_t size = good.size();
    std::vector<HostileFile> files;
    const auto add = [&](const char *name, const char *reason, auto change) {
        Bytes bytes = good;
        change(bytes);
        files.push_back({name, std::move(bytes), reason});
    };
    const auto header = [](auto change) { return [change](Bytes &f) { EditHeader(f, change); }; };
    const auto section = [](size_t index, auto change) {
        return [index, change](Bytes &f) { EditSection(f, index, change); };
    };

    // The file itself.
    add("empty", "an empty file", [](Bytes &f) { f.clear(); });
    add("magic_only", "ends inside the ELF header", [](Bytes &f) { f.resize(SELFMAG); });
    add("no_magic", "not an ELF file", [](Bytes &f) { f[1] = 'e'; });
    add("cut_in_header", "ends inside the ELF header", [](Bytes &f) { f.resize(40); });
    add("cut_in_section_table", "section header table", [](Bytes &f) { f.resize(f.size() - 1); });
    add("class_32", "a 32-bit little-endian ELF file for " /* the machine follows */,
        [](Bytes &f) { f[EI_CLASS] = ELFCLASS32; });
    add("big_endian", "a 64-bit big-endian ELF file for PowerPC64", [](Bytes &f) {
        f[EI_DATA] = ELFDATA2MSB;
        f[offsetof(Elf64_Ehdr, e_machine)] = 0;
        f[offsetof(Elf64_Ehdr, e_machine) + 1] = EM_PPC64;
    });
    add("version_0", "ELF version 0", [](Bytes &f) { f[EI_VERSION] = EV_NONE; });
    add("header_size_0", "an ELF header of 0 bytes", header([](Elf64_Ehdr &h) { h.e_ehsize = 0; }));

    // The section header table and its counts.
    add("section_entries_of_0_bytes", "section header entries of 0 bytes",
        header([](Elf64_Ehdr &h) {
            h.e_shentsize = 0;
            h.e_shnum = 65535;
        }));
    add("sections_65535", "section header table (65535 entries",
        header([](Elf64_Ehdr &h) { h.e_shnum = 65535; }));
    add("section_table_past_the_end", "lies outside the file",
        header([size](Elf64_Ehdr &h) { h.e_shoff = size + 1; }));
    add("section_table_offset_wraps", "lies outside the file",
        header([](Elf64_Ehdr &h) { h.e_shoff = UINT64_MAX - 63; }));
    add("section_table_in_the_header", "overlaps the ELF header",
        header([](Elf64_Ehdr &h) { h.e_shoff = 8; }));
    add("sections_counted_without_a_table", "but no section header table",
        header([](Elf64_Ehdr &h) { h.e_shoff = 0; }));
    // Extended numbering: the count is in section 0, here far more than the file holds.
    add("extended_section_count", "section header table (4294967296 entries", [section](Bytes &f) {
        EditHeader(f, [](Elf64_Ehdr &h) { h.e_shnum = 0; });
        section(kNull, [](Elf64_Shdr &s) { s.sh_size = uint64_t{1} << 32; })(f);
    });

    // Section names.
    add("name_table_index_out_of_range", "the section name table is section 99 of 7",
        header([](Elf64_Ehdr &h) { h.e_shstrndx = 99; }));
    add("name_table_not_a_string_table", "not a string table",
        header([](Elf64_Ehdr &h) { h.e_shstrndx = kHilog; }));
    add("name_table_past_the_end", "the section name table (offset",
        section(kNames, [size](Elf64_Shdr &s) { s.sh_offset = size; }));
    add("name_past_the_name_table", "lies outside the section name table",
        section(kHilog, [](Elf64_Shdr &s) { s.sh_name = 1000; }));
    add("name_without_its_nul", "runs past the end of the section name table",
        section(kNames, [](Elf64_Shdr &s) { s.sh_size -= 1; }));
    // Every section named by one name longer than all the rest of the file.
    add("one_long_name_for_every_section", "add up to more bytes than the file holds",
        [size](Bytes &f) {
            Bytes name(size, 'n');
            name.push_back(0);
            MoveSectionToEnd(f, kNames, name);
            for (size_t i = 0; i < kSectionCount; ++i) {
                EditSection(f, i, [](Elf64_Shdr &s) { s.sh_name = 0; });
            }
        });

    // Section contents.
    add("hilog_past_the_end", "section 1 \"_hilog_\" (offset",
        section(kHilog, [size](Elf64_Shdr &s) { s.sh_offset = size + 16; }));
    add("hilog_size_wraps", "section 1 \"_hilog_\" (offset",
        section(kHilog, [](Elf64_Shdr &s) { s.sh_size = UINT64_MAX; }));
    add("hilog_in_the_header", "section 1 \"_hilog_\" (offset 0x0) overlaps the ELF header",
        section(kHilog, [](Elf64_Shdr &s) { s.sh_offset = 0; }));
    // The name is the file's to choose; the one-line message shows it escaped.
    add("hilog_named_with_a_line_break", "section 1 \"_h\\x0Alog_\" (offset", [size](Bytes &f) {
        f[SectionHeader(f, kNames).sh_offset + SectionHeader(f, kHilog).sh_name + 2] = '\n';
        EditSection(f, kHilog, [size](Elf64_Shdr &s) { s.sh_offset = size; });
    });
    add("note_section_past_the_end", "section 2 \".note.gnu.build-id\"",
        section(kBuildId, [](Elf64_Shdr &s) { s.sh_size = 1 << 20; }));

    // Program headers.
    add("segment_entries_of_0_bytes", "program header entries of 0 bytes",
        header([](Elf64_Ehdr &h) { h.e_phentsize = 0; }));
    add("segment_table_past_the_end", "the program header table (3 entries",
        header([size](Elf64_Ehdr &h) { h.e_phoff = size - 8; }));
    add("segment_table_in_the_header", "the program header table (offset 0x0) overlaps",
        header([](Elf64_Ehdr &h) { h.e_phoff = 0; }));
    add("segment_past_the_end", "segment 0 (type 0x1)",
        [size](Bytes &f) { EditSegment(f, 0, [size](Elf64_Phdr &p) { p.p_filesz = size + 1; }); });
    // PN_XNUM: the count is in section 0's sh_info.
    add("extended_segment_count", "the program header table (65536 entries", [section](Bytes &f) {
        EditHeader(f, [](Elf64_Ehdr &h) { h.e_phnum = PN_XNUM; });
        section(kNull, [](Elf64_Shdr &s) { s.sh_info = 65536; })(f);
    });
    return files;
}

std::vector<HostileFile> DictionaryProblems()
{
    // Applies one change to the `_hilog_` section header of a new good file.
    const auto hilog = [](auto change) {
        Bytes file = SmallPlugin();
        EditSection(file, kHilog, change);
        return file;
    };
    Bytes zeros = SmallPlugin();
    const Elf64_Shdr formats = SectionHeader(zeros, kHilog);
    // Clears only the contents of the section; its header stays valid, so the problem shows when
    // the formats are read.
    std::fill_n(zeros.begin() + static_cast<std::ptrdiff_t>(formats.sh_offset), formats.sh_size, 0);
    return {
        {"hilog_missing", hilog([](Elf64_Shdr &s) { s.sh_name = 0; }), "no \"_hilog_\" section"},
        {"hilog_nobits", hilog([](Elf64_Shdr &s) { s.sh_type = SHT_NOBITS; }),
         "the \"_hilog_\" section holds no bytes of the file"},
        {"hilog_empty", hilog([](Elf64_Shdr &s) { s.sh_size = 0; }),
         "the \"_hilog_\" section is empty"},
        {"hilog_zeros", zeros, "the \"_hilog_\" section holds no NUL-terminated format"},
        // Without the last format's NUL: kFormat1Offset is 0x1A.
        {"hilog_unterminated", hilog([](Elf64_Shdr &s) { s.sh_size -= 1; }),
         "the \"_hilog_\" section ends inside a text, which starts at offset 0x1A"},
    };
}

}  // namespace elf_fixture
