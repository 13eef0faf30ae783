#include "log/hal_log.h"

#include <elf.h>
#include <link.h>

#include <cstring>

// Kept out of AddressSanitizer's reach: a host that defines its own gHalLogLevel binds this
// library's references to it, and a padded, registered copy here would then be reported as an ODR
// violation at load (and would grow the exported symbol from 4 bytes). GCC has no such attribute
// for variables.
#if defined(__clang__)
__attribute__((no_sanitize("address")))
#endif
int32_t gHalLogLevel = 4;

// This image's own ELF header, whatever object (plug-in or test program) it is linked into.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace HalCamera {
namespace {

constexpr uint32_t kNoteTypeGnuBuildId = 3;  // NT_GNU_BUILD_ID
constexpr char kNoteOwnerGnu[] = "GNU";

uint64_t Align4(uint64_t n) { return (n + 3U) & ~uint64_t{3}; }

}  // namespace

uint32_t BuildIdWordOfNotes(const unsigned char *notes, size_t size)
{
    // Offsets in 64 bits: a note's sizes are the file's to choose and must not wrap.
    uint64_t at = 0;
    while (at + sizeof(ElfW(Nhdr)) <= size) {
        ElfW(Nhdr) header;
        std::memcpy(&header, notes + at, sizeof(header));
        const uint64_t name = at + sizeof(header);
        const uint64_t desc = name + Align4(header.n_namesz);
        if (desc > size || header.n_descsz > size - desc) {
            return 0;  // the list is cut short inside this note
        }
        // Other GNU notes (.note.gnu.property of CET- or BTI-marked objects) may come first.
        if (header.n_type == kNoteTypeGnuBuildId && header.n_namesz == sizeof(kNoteOwnerGnu) &&
            std::memcmp(notes + name, kNoteOwnerGnu, sizeof(kNoteOwnerGnu)) == 0 &&
            header.n_descsz >= 4) {
            const unsigned char *word = notes + desc;
            return static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
                   static_cast<uint32_t>(word[2]) << 16 | static_cast<uint32_t>(word[3]) << 24;
        }
        at = desc + Align4(header.n_descsz);
    }
    return 0;
}

namespace {

// Walks this image's PT_NOTE segments for the GNU build-id note; 0 when it was linked without.
uint32_t ReadBuildIdWord()
{
    const auto *base = reinterpret_cast<const unsigned char *>(&__ehdr_start);
    const auto *phdrs = reinterpret_cast<const ElfW(Phdr) *>(base + __ehdr_start.e_phoff);
    // Our image's load bias: where its first segment landed, minus that segment's address.
    uintptr_t bias = 0;
    for (int i = 0; i < __ehdr_start.e_phnum; ++i) {
        if (phdrs[i].p_type == PT_LOAD) {
            bias = reinterpret_cast<uintptr_t>(base) - (phdrs[i].p_vaddr - phdrs[i].p_offset);
            break;
        }
    }
    for (int i = 0; i < __ehdr_start.e_phnum; ++i) {
        if (phdrs[i].p_type != PT_NOTE) {
            continue;
        }
        const auto *notes = reinterpret_cast<const unsigned char *>(bias + phdrs[i].p_vaddr);
        if (const uint32_t word = BuildIdWordOfNotes(notes, phdrs[i].p_memsz); word != 0) {
            return word;
        }
    }
    return 0;
}

}  // namespace

uint32_t HalLogBuildIdWord()
{
    static const uint32_t buildIdWord = ReadBuildIdWord();
    return buildIdWord;
}

}  // namespace HalCamera
