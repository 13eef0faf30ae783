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

uint32_t Align4(uint32_t n) { return (n + 3U) & ~3U; }

}  // namespace

uint32_t BuildIdWordOfNotes(const unsigned char *notes, size_t size)
{
    const unsigned char *note = notes;
    const unsigned char *end = notes + size;
    while (note + sizeof(ElfW(Nhdr)) <= end) {
        ElfW(Nhdr) header;
        std::memcpy(&header, note, sizeof(header));
        const unsigned char *name = note + sizeof(header);
        const unsigned char *desc = name + Align4(header.n_namesz);
        // Other GNU notes (.note.gnu.property of CET- or BTI-marked objects) may come first.
        if (header.n_type == kNoteTypeGnuBuildId && header.n_namesz == sizeof(kNoteOwnerGnu) &&
            std::memcmp(name, kNoteOwnerGnu, sizeof(kNoteOwnerGnu)) == 0 && header.n_descsz >= 4) {
            return static_cast<uint32_t>(desc[0]) | static_cast<uint32_t>(desc[1]) << 8 |
                   static_cast<uint32_t>(desc[2]) << 16 | static_cast<uint32_t>(desc[3]) << 24;
        }
        note = desc + Align4(header.n_descsz);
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
