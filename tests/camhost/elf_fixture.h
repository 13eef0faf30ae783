// Small ELF files made by the tests themselves: one plug-in-shaped file (a log dictionary, a
// build-id note, dynamic symbols and entries, program headers) that the ELF reader accepts, and
// the table of hostile variants of it, each a few edited header fields.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace elf_fixture {

using Bytes = std::vector<uint8_t>;

// The sections of SmallPlugin(), by index.
enum Section : size_t {
    kNull,
    kHilog,    // _hilog_: kFormat0, two zero bytes of alignment, kFormat1
    kBuildId,  // .note.gnu.build-id: a note of another owner with unaligned sizes, then the
               // GNU build-id note, descriptor kBuildIdDescriptor
    kDynstr,
    kDynsym,   // the undefined symbol, a section symbol, GetSpec
    kDynamic,  // DT_NEEDED "libhilog.so", DT_SONAME "cam.TQM.k402mbqnv.so", DT_FLAGS BIND_NOW,
               // DT_NULL, then another DT_NEEDED
    kNames,    // .shstrtab
    kSectionCount
};
// Its program headers: PT_LOAD over everything but the section tables, PT_DYNAMIC, PT_NOTE.
constexpr size_t kSegmentCount = 3;

constexpr char kFormat0[] = "T:%{public}u A<1>: one\n";
constexpr char kFormat1[] = "T:%{public}u B<2>: two %{public}d";
constexpr uint32_t kFormat1Offset = sizeof(kFormat0) + 2;
constexpr uint8_t kBuildIdDescriptor[20] = {0xDE, 0xAD, 0xBE, 0xEF, 1,  2,  3,  4,  5,  6,
                                            7,    8,    9,    10,   11, 12, 13, 14, 15, 16};
constexpr uint32_t kBuildIdWord = 0xEFBEADDEU;

// The machine of this build: the one camhost loads plug-ins for.
uint16_t HostMachine();
// Any other machine the reader names: AArch64 on x86-64, x86-64 on AArch64.
uint16_t OtherMachine();

Bytes SmallPlugin();

// Read, change and write back one structure of the file.
template <typename T, typename Change>
void Edit(Bytes &file, uint64_t offset, Change change)
{
    T value;
    std::memcpy(&value, file.data() + offset, sizeof(T));
    change(value);
    std::memcpy(file.data() + offset, &value, sizeof(T));
}
Elf64_Ehdr Header(const Bytes &file);
Elf64_Shdr SectionHeader(const Bytes &file, size_t index);
template <typename Change>
void EditHeader(Bytes &file, Change change)
{
    Edit<Elf64_Ehdr>(file, 0, change);
}
template <typename Change>
void EditSection(Bytes &file, size_t index, Change change)
{
    Edit<Elf64_Shdr>(file, Header(file).e_shoff + index * sizeof(Elf64_Shdr), change);
}
template <typename Change>
void EditSegment(Bytes &file, size_t index, Change change)
{
    Edit<Elf64_Phdr>(file, Header(file).e_phoff + index * sizeof(Elf64_Phdr), change);
}
// Puts `bytes` at the end of the file and points the section at them.
void MoveSectionToEnd(Bytes &file, size_t index, const Bytes &bytes);
// One ELF note: header words, the owner with its NUL, the descriptor; the header and owner
// together, and the descriptor, padded to the section's alignment (4, or 8 for a
// .note.gnu.property of ELF64).
Bytes Note(const std::string &owner, uint32_t type, const Bytes &descriptor,
           uint64_t alignment = 4);

// A file the reader must refuse, and a few words of the reason it gives.
struct HostileFile {
    const char *name;  // also the name of its fuzzing seed
    Bytes bytes;
    const char *reason;
};
// Test names carry the file's name, not its bytes.
inline void PrintTo(const HostileFile &file, std::ostream *os) { *os << file.name; }

// Every kind of inconsistency the reader checks for when it opens a file, one variant of
// SmallPlugin() each.
std::vector<HostileFile> HostileFiles();
// Consistent files whose `_hilog_` is no dictionary to trust.
std::vector<HostileFile> DictionaryProblems();

}  // namespace elf_fixture
