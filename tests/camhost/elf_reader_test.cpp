// The ELF reader that camhost opens plug-in files with, on small files made here: what it reads
// from a consistent one, the reason it gives for each hostile one (from memory and from a file
// alike), and how its accessors stay inside damaged tables.
//
// With CAM_ELF_SEED_DIR set, the hostile files are also written there: they are the committed
// seeds of the reader's fuzz target (fuzz/elf_seeds).
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "elf_fixture.h"
#include "tools/elf/elf_image.h"

namespace {

namespace fs = std::filesystem;
using cam_elf::ElfImage;
using cam_elf::HilogFormat;
using namespace elf_fixture;

void WriteFile(const fs::path &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

class ScratchDir {
public:
    ScratchDir()
    {
        char pattern[] = "/tmp/elf_reader_test.XXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        path_ = pattern;
    }
    ~ScratchDir() { fs::remove_all(path_); }
    const fs::path &Path() const { return path_; }

private:
    fs::path path_;
};

std::vector<std::pair<uint32_t, std::string>> Pairs(const std::vector<HilogFormat> &formats)
{
    std::vector<std::pair<uint32_t, std::string>> pairs;
    for (const HilogFormat &format : formats) {
        pairs.emplace_back(format.offset, format.text);
    }
    return pairs;
}

std::optional<ElfImage> Read(const Bytes &bytes)
{
    std::string error;
    std::optional<ElfImage> image = ElfImage::FromBytes(bytes, error);
    EXPECT_TRUE(image.has_value()) << error;
    return image;
}

// ---------------------------------------------------------------------------------------------
// A consistent file: every accessor, against the fixture's own facts.

void WriteSeed(const char *name, const Bytes &bytes)
{
    if (const char *seeds = std::getenv("CAM_ELF_SEED_DIR")) {
        WriteFile(fs::path(seeds) / name, bytes);
    }
}

TEST(ElfReader, ReadsEveryTableOfAConsistentFile)
{
    WriteSeed("small_plugin", SmallPlugin());
    const std::optional<ElfImage> image = Read(SmallPlugin());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->Machine(), HostMachine());
    EXPECT_EQ(image->FileType(), ET_DYN);
    ASSERT_EQ(image->Sections().size(), kSectionCount);
    EXPECT_EQ(image->Sections()[kBuildId].name, ".note.gnu.build-id");

    std::string error;
    const auto formats = image->HilogFormats(error);
    ASSERT_TRUE(formats.has_value()) << error;
    // The two zero bytes between the formats are alignment, not an empty format.
    EXPECT_EQ(Pairs(*formats), (std::vector<std::pair<uint32_t, std::string>>{
                                   {0, kFormat0}, {kFormat1Offset, kFormat1}}));
    EXPECT_EQ(image->HilogTextAt(kFormat1Offset), std::optional<std::string>(kFormat1));
    EXPECT_EQ(image->HilogTextAt(kFormat1Offset + 3), std::optional<std::string>(kFormat1 + 3));
    EXPECT_EQ(image->HilogTextAt(kFormat1Offset + sizeof(kFormat1)), std::nullopt);

    // Behind a note of another owner whose name and descriptor are padded.
    EXPECT_EQ(image->BuildIdWord(), std::optional<uint32_t>(kBuildIdWord));
    ASSERT_EQ(image->BuildIdDescriptors().size(), 1U);
    EXPECT_EQ(image->BuildIdDescriptors()[0],
              Bytes(std::begin(kBuildIdDescriptor), std::end(kBuildIdDescriptor)));

    const std::vector<cam_elf::ElfSymbol> symbols = image->DynamicSymbols();
    ASSERT_EQ(symbols.size(), 1U);  // not the section symbol
    EXPECT_EQ(symbols[0].name, "GetSpec");
    EXPECT_TRUE(symbols[0].defined);
    EXPECT_EQ(symbols[0].binding, STB_GLOBAL);
    EXPECT_EQ(symbols[0].type, STT_FUNC);
    EXPECT_EQ(image->Needed(), std::vector<std::string>{"libhilog.so"});  // none after DT_NULL
    EXPECT_EQ(image->Soname(), "cam.TQM.k402mbqnv.so");
    EXPECT_TRUE(image->BindsNow());
    EXPECT_EQ(image->SegmentTypes(), (std::vector<uint32_t>{PT_LOAD, PT_DYNAMIC, PT_NOTE}));
}

// Extended numbering, as with 65280 sections or more: the section count, the name table's index
// and the segment count kept in section 0.
TEST(ElfReader, ReadsTheCountsKeptInSectionZero)
{
    Bytes file = SmallPlugin();
    EditHeader(file, [](Elf64_Ehdr &h) {
        h.e_shnum = 0;
        h.e_shstrndx = SHN_XINDEX;
        h.e_phnum = PN_XNUM;
    });
    EditSection(file, kNull, [](Elf64_Shdr &s) {
        s.sh_size = kSectionCount;
        s.sh_link = kNames;
        s.sh_info = kSegmentCount;
    });
    const std::optional<ElfImage> image = Read(file);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->Sections().size(), kSectionCount);
    EXPECT_EQ(image->Sections()[kBuildId].name, ".note.gnu.build-id");
    EXPECT_EQ(image->SegmentTypes(), (std::vector<uint32_t>{PT_LOAD, PT_DYNAMIC, PT_NOTE}));
}

// Each of the three marks that the dynamic linker binds every symbol at load, in place of the
// fixture's DT_FLAGS entry.
TEST(ElfReader, BindsNowByAnyOfItsMarks)
{
    struct Case {
        const char *name;
        Elf64_Dyn entry;
        bool bindsNow;
    };
    const Case cases[] = {
        {"DF_BIND_NOW in DT_FLAGS", {DT_FLAGS, {DF_BIND_NOW}}, true},
        {"DF_1_NOW in DT_FLAGS_1", {DT_FLAGS_1, {DF_1_NOW}}, true},
        {"DT_BIND_NOW", {DT_BIND_NOW, {0}}, true},
        {"other flags only", {DT_FLAGS_1, {DF_1_NODELETE}}, false},
    };
    for (const Case &c : cases) {
        Bytes file = SmallPlugin();
        Edit<Elf64_Dyn>(file, SectionHeader(file, kDynamic).sh_offset + 2 * sizeof(Elf64_Dyn),
                        [&c](Elf64_Dyn &entry) { entry = c.entry; });
        const std::optional<ElfImage> image = Read(file);
        ASSERT_TRUE(image.has_value()) << c.name;
        EXPECT_EQ(image->BindsNow(), c.bindsNow) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Hostile files: refused with the reason, whether read from memory or from a file.

class HostileElf : public ::testing::TestWithParam<HostileFile> {};

TEST_P(HostileElf, IsRefusedWithItsReason)
{
    const HostileFile &file = GetParam();
    std::string error;
    EXPECT_FALSE(ElfImage::FromBytes(file.bytes, error).has_value());
    EXPECT_NE(error.find(file.reason), std::string::npos) << error;

    ScratchDir dir;
    const fs::path path = dir.Path() / file.name;
    WriteFile(path, file.bytes);
    std::string fromFile;
    EXPECT_FALSE(ElfImage::Load(path.string(), fromFile).has_value());
    EXPECT_EQ(fromFile, error);

    WriteSeed(file.name, file.bytes);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileElf, ::testing::ValuesIn(HostileFiles()),
                         [](const auto &p) { return std::string(p.param.name); });

class DictionaryProblem : public ::testing::TestWithParam<HostileFile> {};

TEST_P(DictionaryProblem, LeavesNoFormatsToTrust)
{
    const HostileFile &file = GetParam();
    const std::optional<ElfImage> image = Read(file.bytes);
    ASSERT_TRUE(image.has_value());
    std::string error;
    EXPECT_EQ(image->HilogFormats(error), std::nullopt);
    EXPECT_NE(error.find(file.reason), std::string::npos) << error;

    WriteSeed(file.name, file.bytes);
}

INSTANTIATE_TEST_SUITE_P(Files, DictionaryProblem, ::testing::ValuesIn(DictionaryProblems()),
                         [](const auto &p) { return std::string(p.param.name); });

// The last format without its NUL is no text at its offset either.
TEST(ElfReader, AnUnterminatedFormatHasNoText)
{
    Bytes file = SmallPlugin();
    EditSection(file, kHilog, [](Elf64_Shdr &s) { s.sh_size -= 1; });
    const std::optional<ElfImage> image = Read(file);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->HilogTextAt(kFormat1Offset), std::nullopt);
    EXPECT_EQ(image->HilogTextAt(0), std::optional<std::string>(kFormat0));
}

// ---------------------------------------------------------------------------------------------
// Damaged notes and dynamic tables in a file that is otherwise consistent: the accessors take
// what lies inside the tables and nothing beyond.

Bytes WithNotes(const Bytes &notes, uint64_t alignment)
{
    Bytes file = SmallPlugin();
    MoveSectionToEnd(file, kBuildId, notes);
    EditSection(file, kBuildId, [alignment](Elf64_Shdr &s) { s.sh_addralign = alignment; });
    return file;
}

Bytes Concat(const Bytes &a, const Bytes &b)
{
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

TEST(ElfReader, BuildIdWordComesFromTheFirstWholeGnuBuildIdNote)
{
    const Bytes word = {0x01, 0x02, 0x03, 0x04};
    // An unaligned note first: 5-byte owner, 3-byte descriptor, both padded.
    const Bytes unaligned = Note("GNUX", NT_GNU_BUILD_ID, {0xAA, 0xBB, 0xCC});
    Bytes hugeName = Note("GNU", NT_GNU_BUILD_ID, word);
    Edit<Elf64_Nhdr>(hugeName, 0, [](Elf64_Nhdr &n) { n.n_namesz = UINT32_MAX; });
    Bytes hugeDescriptor = Note("GNU", NT_GNU_BUILD_ID, word);
    Edit<Elf64_Nhdr>(hugeDescriptor, 0, [](Elf64_Nhdr &n) { n.n_descsz = UINT32_MAX - 2; });
    // An x86 feature property (GNU_PROPERTY_X86_FEATURE_1_AND = IBT | SHSTK), padded to 8.
    const Bytes property = Note("GNU", NT_GNU_PROPERTY_TYPE_0,
                                {0x02, 0x00, 0x00, 0xC0, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x00},
                                8);
    struct Case {
        const char *name;
        Bytes notes;
        std::optional<uint32_t> word;
        uint64_t alignment = 4;
    };
    const Case cases[] = {
        {"4-byte descriptor after an unaligned note",
         Concat(unaligned, Note("GNU", NT_GNU_BUILD_ID, word)), 0x04030201U},
        {"3-byte descriptor: no word", Note("GNU", NT_GNU_BUILD_ID, {1, 2, 3}), std::nullopt},
        {"GNU property note only", Note("GNU", NT_GNU_PROPERTY_TYPE_0, word), std::nullopt},
        {"name size past the section", Concat(hugeName, Note("GNU", 3, word)), std::nullopt},
        {"descriptor size past the section", hugeDescriptor, std::nullopt},
        {"header cut short", Bytes(sizeof(Elf64_Nhdr) - 1, 0), std::nullopt},
        // Aligned to 8: "GNU" ends at 16, where its descriptor starts.
        {"8-aligned: a GNU property note, then the build-id",
         Concat(property, Note("GNU", NT_GNU_BUILD_ID, word, 8)), 0x04030201U, 8},
        {"8-aligned: 5-byte owner and 3-byte descriptor, each padded to 8, then the build-id",
         Concat(Note("GNUX", NT_GNU_BUILD_ID, {0xAA, 0xBB, 0xCC}, 8),
                Note("GNU", NT_GNU_BUILD_ID, word, 8)),
         0x04030201U, 8},
    };
    for (const Case &c : cases) {
        const std::optional<ElfImage> image = Read(WithNotes(c.notes, c.alignment));
        ASSERT_TRUE(image.has_value()) << c.name;
        EXPECT_EQ(image->BuildIdWord(), c.word) << c.name;
    }
}

TEST(ElfReader, DamagedDynamicTablesGiveOnlyWhatLiesInside)
{
    // .dynstr cut to "\0libh": the soname and the symbol's name lie past it, the needed
    // library's name has no NUL inside it.
    Bytes cut = SmallPlugin();
    EditSection(cut, kDynstr, [](Elf64_Shdr &s) { s.sh_size = 5; });
    const std::optional<ElfImage> image = Read(cut);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->Needed(), std::vector<std::string>{""});
    EXPECT_EQ(image->Soname(), "");
    ASSERT_EQ(image->DynamicSymbols().size(), 1U);
    EXPECT_EQ(image->DynamicSymbols()[0].name, "");

    // A partial symbol entry at the end is no symbol.
    Bytes partial = SmallPlugin();
    EditSection(partial, kDynsym, [](Elf64_Shdr &s) { s.sh_size -= 1; });
    const std::optional<ElfImage> partialImage = Read(partial);
    ASSERT_TRUE(partialImage.has_value());
    EXPECT_TRUE(partialImage->DynamicSymbols().empty());

    // 200 DT_NEEDED entries, each naming one text as long as the file: the names handed out
    // stay within the file's size.
    Bytes many = SmallPlugin();
    Bytes strings(1, 0);
    strings.insert(strings.end(), many.size(), 'x');
    strings.push_back(0);
    MoveSectionToEnd(many, kDynstr, strings);
    Bytes dynamic;
    for (int i = 0; i < 200; ++i) {
        const Elf64_Dyn needed{DT_NEEDED, {1}};
        const auto *bytes = reinterpret_cast<const uint8_t *>(&needed);
        dynamic.insert(dynamic.end(), bytes, bytes + sizeof(needed));
    }
    MoveSectionToEnd(many, kDynamic, dynamic);
    const std::optional<ElfImage> manyImage = Read(many);
    ASSERT_TRUE(manyImage.has_value());
    const std::vector<std::string> needed = manyImage->Needed();
    EXPECT_EQ(needed.size(), 200U);
    const size_t total =
        std::accumulate(needed.begin(), needed.end(), size_t{0},
                        [](size_t sum, const std::string &s) { return sum + s.size(); });
    EXPECT_GT(total, 0U);
    EXPECT_LE(total, manyImage->FileSize());
}

// ---------------------------------------------------------------------------------------------
// Files: the type judged before the file is opened, and a file that changes after it was read.

TEST(ElfReaderFiles, OnlyARegularFileIsOpened)
{
    ScratchDir dir;
    const fs::path fifo = dir.Path() / "pipe.so";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socketPath = dir.Path() / "socket.so";
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.string().size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    fs::create_symlink(fifo, dir.Path() / "link.so");

    struct Case {
        fs::path path;
        const char *error;
    };
    const Case cases[] = {
        {dir.Path() / "absent.so", "No such file or directory"},
        {dir.Path(), "a directory, not a regular file"},
        {fifo, "a named pipe, not a regular file"},  // an open would wait for a writer
        {dir.Path() / "link.so", "a named pipe, not a regular file"},
        {socketPath, "a socket, not a regular file"},
        {"/dev/null", "a character device, not a regular file"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(ElfImage::Load(c.path.string(), error).has_value()) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    close(sock);
}

TEST(ElfReaderFiles, AFileCutShortAfterItWasOpenedGivesNoBytes)
{
    ScratchDir dir;
    const fs::path path = dir.Path() / "plugin.so";
    WriteFile(path, SmallPlugin());
    std::string error;
    const std::optional<ElfImage> image = ElfImage::Load(path.string(), error);
    ASSERT_TRUE(image.has_value()) << error;
    EXPECT_EQ(image->BuildIdWord(), std::optional<uint32_t>(kBuildIdWord));

    ASSERT_EQ(truncate(path.c_str(), sizeof(Elf64_Ehdr)), 0);

    const cam_elf::ElfSection *hilog = image->Section("_hilog_");
    ASSERT_NE(hilog, nullptr);
    EXPECT_TRUE(image->SectionBytes(*hilog).empty());
    EXPECT_EQ(image->HilogTextAt(0), std::nullopt);
    EXPECT_EQ(image->HilogFormats(error), std::nullopt);
    EXPECT_EQ(error, "the \"_hilog_\" section cannot be read");
    EXPECT_EQ(image->BuildIdWord(), std::nullopt);
    EXPECT_EQ(image->FileBytes(0, image->FileSize()), std::nullopt);
}

}  // namespace
