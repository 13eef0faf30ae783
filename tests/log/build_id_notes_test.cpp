// The dictionary record's first word comes from the GNU build-id note (type 3). Our own builds
// carry no other note, but objects of CET- or BTI-marked toolchains link a GNU property note
// (type 5) beside it, often first: the reader must go by type, not take the first GNU note.
#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "elf_image.h"
#include "log/hal_log.h"

namespace {

// One ELF note: header words (name size, descriptor size, type), the owner name with its NUL,
// then the descriptor, each padded to 4 bytes.
void AppendNote(std::vector<unsigned char> &notes, const std::string &owner, uint32_t type,
                const std::vector<unsigned char> &desc)
{
    const auto word = [&](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            notes.push_back(static_cast<unsigned char>(value >> shift));
        }
    };
    const auto padded = [&](const unsigned char *bytes, size_t size) {
        notes.insert(notes.end(), bytes, bytes + size);
        notes.resize((notes.size() + 3) & ~size_t{3}, 0);
    };
    word(static_cast<uint32_t>(owner.size() + 1));
    word(static_cast<uint32_t>(desc.size()));
    word(type);
    padded(reinterpret_cast<const unsigned char *>(owner.c_str()), owner.size() + 1);
    padded(desc.data(), desc.size());
}

const std::vector<unsigned char> kBuildId = {0xDE, 0xAD, 0xBE, 0xEF, 1,  2,  3,  4,  5,  6,
                                             7,    8,    9,    10,   11, 12, 13, 14, 15, 16};
// An x86 feature property (GNU_PROPERTY_X86_FEATURE_1_AND = IBT | SHSTK), 16 bytes.
const std::vector<unsigned char> kProperty = {0x02, 0x00, 0x00, 0xC0, 0x04, 0x00, 0x00, 0x00,
                                              0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

TEST(BuildIdNotes, TheBuildIdNoteIsFoundByTypeAndOwner)
{
    struct Case {
        const char *name;
        std::vector<unsigned char> notes;
        uint32_t word;
        size_t cut = 0;  // bytes of `notes` left out of the list's size
    };
    std::vector<Case> cases;
    {
        Case c{"property note first", {}, 0xEFBEADDEU};
        AppendNote(c.notes, "GNU", NT_GNU_PROPERTY_TYPE_0, kProperty);
        AppendNote(c.notes, "GNU", NT_GNU_BUILD_ID, kBuildId);
        cases.push_back(c);
    }
    {
        Case c{"a type-3 note of another owner first", {}, 0xEFBEADDEU};
        AppendNote(c.notes, "GNUX", NT_GNU_BUILD_ID, {0x11, 0x22, 0x33, 0x44});
        AppendNote(c.notes, "GNU", NT_GNU_BUILD_ID, kBuildId);
        cases.push_back(c);
    }
    {
        // Its first four name bytes are "GNU\0", but the name is five bytes long.
        Case c{"a type-3 note of owner \"GNU\\0\\0\" first", {}, 0xEFBEADDEU};
        AppendNote(c.notes, std::string("GNU\0", 4), NT_GNU_BUILD_ID, {0x11, 0x22, 0x33, 0x44});
        AppendNote(c.notes, "GNU", NT_GNU_BUILD_ID, kBuildId);
        cases.push_back(c);
    }
    {
        // The build-id note's name and descriptor lie past the size given.
        Case c{"the list ends right after the build-id note's header", {}, 0, 4 + kBuildId.size()};
        AppendNote(c.notes, "GNU", NT_GNU_PROPERTY_TYPE_0, kProperty);
        AppendNote(c.notes, "GNU", NT_GNU_BUILD_ID, kBuildId);
        cases.push_back(c);
    }
    {
        // 5-byte owner and 3-byte descriptor, each padded to 4; then the shortest descriptor
        // that still carries a word.
        Case c{"a 4-byte descriptor after an unaligned note", {}, 0x04030201U};
        AppendNote(c.notes, "GNUX", NT_GNU_BUILD_ID, {0xAA, 0xBB, 0xCC});
        AppendNote(c.notes, "GNU", NT_GNU_BUILD_ID, {0x01, 0x02, 0x03, 0x04});
        cases.push_back(c);
    }
    {
        Case c{"property note alone", {}, 0};
        AppendNote(c.notes, "GNU", NT_GNU_PROPERTY_TYPE_0, kProperty);
        cases.push_back(c);
    }
    for (const Case &c : cases) {
        EXPECT_EQ(HalCamera::BuildIdWordOfNotes(c.notes.data(), c.notes.size() - c.cut), c.word)
            << c.name;
    }
}

// An 8-aligned note of this program's own: the linker gives it a note segment apart from the
// 4-aligned build-id note, as it does .note.gnu.property in CET- or BTI-marked programs.
__asm__(
    ".pushsection .note.cam.aligned8, \"a\", %note\n"
    ".balign 8\n"
    ".long 4, 8, 1\n"  // name size, descriptor size, type
    ".asciz \"CAM\"\n"
    ".quad 0\n"
    ".popsection\n");

// The reader of the records' first word in a real image: this program, whose build-id note does
// not lie in its first note segment.
TEST(BuildIdNotes, EveryNoteSegmentOfTheImageIsSearched)
{
    const std::optional<cam_test::ElfImage> self = cam_test::ElfImage::Load("/proc/self/exe");
    ASSERT_TRUE(self.has_value());
    const std::vector<uint32_t> segments = self->SegmentTypes();
    ASSERT_GE(std::count(segments.begin(), segments.end(), uint32_t{PT_NOTE}), 2);
    ASSERT_TRUE(self->BuildIdWord().has_value()) << "linked without a build-id note";
    EXPECT_EQ(HalCamera::HalLogBuildIdWord(), *self->BuildIdWord());
}

}  // namespace
