// The plug-in's binary contract, read from the built file: what it exports and imports, its
// name, the `_hilog_` section HiLog reads formats from, the build-id note, and no RTTI.

#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "elf_image.h"
#include "expected_records.h"
#include "interfaces/module_entry.h"
#include "plugin.h"

namespace {

using cam_test::ElfImage;
using cam_test::ElfSection;
using cam_test::ElfSymbol;

constexpr char kPluginFile[] = "cam.TQM.k402mbqnv.so";

class PluginElfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        image_ = ElfImage::Load(cam_test::PluginPath());
        ASSERT_TRUE(image_.has_value()) << "cannot read " << cam_test::PluginPath();
    }

    const ElfImage &Image() const { return *image_; }

    std::map<std::string, ElfSymbol> DynamicSymbolsByName() const
    {
        std::map<std::string, ElfSymbol> byName;
        for (const ElfSymbol &symbol : Image().DynamicSymbols()) {
            // The AArch64 linker lists a few local section symbols; no one can bind to those.
            if (symbol.binding == STB_LOCAL) {
                continue;
            }
            EXPECT_TRUE(byName.emplace(symbol.name, symbol).second) << "twice: " << symbol.name;
        }
        return byName;
    }

    // The NUL-terminated strings of `_hilog_`, in file order; "" marks a stray NUL (padding).
    std::vector<std::string> HilogStrings() const
    {
        std::vector<std::string> strings;
        const ElfSection *hilog = Image().Section("_hilog_");
        if (hilog == nullptr) {
            return strings;
        }
        std::string current;
        for (uint8_t byte : Image().SectionBytes(*hilog)) {
            if (byte == 0) {
                strings.push_back(current);
                current.clear();
            } else {
                current.push_back(static_cast<char>(byte));
            }
        }
        EXPECT_TRUE(current.empty()) << "unterminated text at the end of _hilog_: " << current;
        return strings;
    }

    std::optional<ElfImage> image_;
};

bool StartsWith(const std::string &text, const char *prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string Basename(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

TEST_F(PluginElfTest, FileNameAndSonameAreTheModuleName)
{
    EXPECT_EQ(Basename(cam_test::PluginPath()), kPluginFile);
    EXPECT_STREQ(HalCamera::kPluginFileName, kPluginFile);
    EXPECT_EQ(Image().Soname(), kPluginFile);
}

// What the host may bind to: the two factories under their C names, the file printer under its
// C++ name, and the level variable. The bounds-checking functions may come along only when they
// are linked into the plug-in; when they come from libboundscheck.so they are imports. The one
// other thing a toolchain may leave exported is the start-up/shut-down pair _init/_fini that
// crti.o/crtn.o define (DT_INIT/DT_FINI point at them; ours hides them through the version
// script, older linkers do not). Linker-made symbols such as _end or __bss_start are not allowed.
TEST_F(PluginElfTest, DefinesExactlyTheInterfaceSymbols)
{
    struct Expected {
        const char *name;
        uint8_t type;
        uint64_t size;  // 0: not checked (functions)
    };
    constexpr Expected kInterface[] = {
        {"GetSpec", STT_FUNC, 0},
        {"GetParam", STT_FUNC, 0},
        {"_Z15CamLogPrintFilePKcz", STT_FUNC, 0},  // CamLogPrintFile(const char*, ...)
        {"gHalLogLevel", STT_OBJECT, 4},           // int32_t
    };
    constexpr const char *kBoundsCheck[] = {"memcpy_s", "memset_s", "snprintf_s",
                                            "vsnprintf_truncated_s"};
    constexpr const char *kRunTime[] = {"_init", "_fini"};

    const std::map<std::string, ElfSymbol> symbols = DynamicSymbolsByName();
    for (const Expected &expected : kInterface) {
        SCOPED_TRACE(expected.name);
        const auto found = symbols.find(expected.name);
        ASSERT_NE(found, symbols.end());
        EXPECT_TRUE(found->second.defined);
        EXPECT_EQ(found->second.type, expected.type);
        EXPECT_EQ(found->second.binding, STB_GLOBAL);
        EXPECT_EQ(found->second.visibility, STV_DEFAULT);
        if (expected.size != 0) {
            EXPECT_EQ(found->second.size, expected.size);
        }
    }

    const std::vector<std::string> needed = Image().Needed();
    const bool sharedBoundsCheck =
        std::find(needed.begin(), needed.end(), "libboundscheck.so") != needed.end();
    for (const char *name : kBoundsCheck) {
        SCOPED_TRACE(name);
        const auto found = symbols.find(name);
        ASSERT_NE(found, symbols.end()) << "the library uses every one of the four";
        if (sharedBoundsCheck) {
            EXPECT_FALSE(found->second.defined) << "must be imported from libboundscheck.so";
        } else if (found->second.defined) {
            EXPECT_EQ(found->second.type, STT_FUNC);
        }
    }

    std::set<std::string> allowed;
    for (const Expected &expected : kInterface) {
        allowed.insert(expected.name);
    }
    if (!sharedBoundsCheck) {
        allowed.insert(std::begin(kBoundsCheck), std::end(kBoundsCheck));
    }
    allowed.insert(std::begin(kRunTime), std::end(kRunTime));
    for (const auto &[name, symbol] : symbols) {
        if (symbol.defined) {
            EXPECT_EQ(allowed.count(name), 1U) << "exports " << name;
        }
    }
}

// Every symbol bound before the library runs (-z now) and its relocated data read-only from then
// on (-z relro): no lazy lookup that fails in the middle of a host call, no writable GOT.
TEST_F(PluginElfTest, BindsEverythingAtLoadAndProtectsItsRelocations)
{
    EXPECT_TRUE(Image().BindsNow());
    const std::vector<uint32_t> segments = Image().SegmentTypes();
    EXPECT_NE(std::find(segments.begin(), segments.end(), PT_GNU_RELRO), segments.end());
}

// HiLog and the task runtime are the platform's: called through the dynamic linker, never copied
// in, and strong references, so a missing library fails at load instead of calling address 0.
TEST_F(PluginElfTest, ImportsThePlatformLoggingFunctions)
{
    const std::map<std::string, ElfSymbol> symbols = DynamicSymbolsByName();
    for (const char *name : {"HiLogPrintDict", "ffrt_this_task_get_id"}) {
        SCOPED_TRACE(name);
        const auto found = symbols.find(name);
        ASSERT_NE(found, symbols.end());
        EXPECT_FALSE(found->second.defined);
        EXPECT_EQ(found->second.binding, STB_GLOBAL);
    }
}

// A mangled type that is one of our classes, a pointer to one, or a std template over one
// ("N9HalCamera14K402MBQNV_SpecE", "St23_Sp_counted_ptr_inplaceIN9HalCamera..."). Function types
// ("FvRN9HalCamera11ISensorSpecE...") are not: clang's function sanitizer, part of
// -fsanitize=undefined, describes callee types with them for its indirect-call check, RTTI or not.
bool IsOurClassType(const std::string &encoding)
{
    const size_t type = encoding.find_first_not_of("PKRO");  // pointer, const, references
    return type != std::string::npos && encoding[type] != 'F' &&
           encoding.find("9HalCamera") != std::string::npos;
}

// No type information: no typeinfo objects or names in the dynamic table, none for our classes
// in the full symbol table (when the file still has one), and no typeinfo name of one of our
// classes anywhere in the loaded image (the names outlive stripping).
TEST_F(PluginElfTest, CarriesNoTypeInformation)
{
    for (const ElfSymbol &symbol : Image().DynamicSymbols()) {
        EXPECT_FALSE(StartsWith(symbol.name, "_ZTI") || StartsWith(symbol.name, "_ZTS"))
            << symbol.name;
    }

    const ElfSection *symtab = Image().Section(".symtab");
    const ElfSection *strtab = Image().Section(".strtab");
    if (symtab != nullptr && strtab != nullptr) {
        const std::vector<uint8_t> symbols = Image().SectionBytes(*symtab);
        const std::vector<uint8_t> names = Image().SectionBytes(*strtab);
        size_t checked = 0;
        for (size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.size(); at += sizeof(Elf64_Sym)) {
            Elf64_Sym raw;
            std::memcpy(&raw, symbols.data() + at, sizeof(raw));
            if (raw.st_name >= names.size()) {
                continue;
            }
            const std::string name(reinterpret_cast<const char *>(names.data()) + raw.st_name);
            ++checked;
            const bool typeInfo = StartsWith(name, "_ZTI") || StartsWith(name, "_ZTS");
            EXPECT_FALSE(typeInfo && IsOurClassType(name.substr(4))) << name;
        }
        EXPECT_GT(checked, 0U);
    }

    // A typeinfo name is the bare mangled type as a C string; symbol names ("_Z...") are not.
    for (const ElfSection &section : Image().Sections()) {
        if ((section.flags & SHF_ALLOC) == 0 || section.type == SHT_NOBITS) {
            continue;
        }
        const std::vector<uint8_t> bytes = Image().SectionBytes(section);
        std::string text;
        for (uint8_t byte : bytes) {
            if (byte != 0) {
                text.push_back(static_cast<char>(byte));
                continue;
            }
            EXPECT_FALSE(!StartsWith(text, "_Z") && IsOurClassType(text))
                << text << " in " << section.name;
            text.clear();
        }
    }
}

// One `_hilog_`, mapped read-only with the image (clang makes a second, writable one when
// anything with a relocation lands in it).
TEST_F(PluginElfTest, HilogSectionIsAllocatedAndReadOnly)
{
    const auto &sections = Image().Sections();
    EXPECT_EQ(std::count_if(sections.begin(), sections.end(),
                            [](const ElfSection &s) { return s.name == "_hilog_"; }),
              1);
    const ElfSection *hilog = Image().Section("_hilog_");
    ASSERT_NE(hilog, nullptr);
    EXPECT_EQ(hilog->type, static_cast<uint32_t>(SHT_PROGBITS));
    EXPECT_NE(hilog->flags & SHF_ALLOC, 0U);
    EXPECT_EQ(hilog->flags & SHF_WRITE, 0U);
    EXPECT_EQ(hilog->flags & SHF_EXECINSTR, 0U);
    EXPECT_GT(hilog->size, 0U);
}

// Strings and nothing else: no padding between them (that would read as an empty string), each
// a format of the common shape "T:%{public}u Function<line>: ...", every conversion public.
TEST_F(PluginElfTest, HilogSectionHoldsOnlyRecordFormats)
{
    const std::regex prefix(R"(T:%\{public\}u ~?[A-Za-z_][A-Za-z0-9_]*<[0-9]+>: )");
    const std::vector<std::string> strings = HilogStrings();
    ASSERT_FALSE(strings.empty());
    for (const std::string &format : strings) {
        SCOPED_TRACE(format);
        ASSERT_FALSE(format.empty()) << "a stray NUL byte: padding or a non-string in _hilog_";
        std::smatch match;
        EXPECT_TRUE(std::regex_search(format, match, prefix) && match.position(0) == 0);
        for (size_t at = format.find('%'); at != std::string::npos; at = format.find('%', at + 1)) {
            EXPECT_EQ(format.compare(at, 9, "%{public}"), 0) << "conversion at " << at;
        }
    }
}

// A format missing from `_hilog_` (dropped, or landed in .rodata), or one that the table of
// expected records does not list.
TEST_F(PluginElfTest, HilogSectionHoldsExactlyTheLibraryFormats)
{
    std::vector<std::string> found = HilogStrings();
    std::vector<std::string> expected;
    for (const cam_test::RecordSite *site : cam_test::kAllRecordSites) {
        expected.emplace_back(site->format);
    }
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// A format outside `_hilog_` (GCC moves a section-attributed static of a template or inline
// function to .rodata without a word) would give HiLog an offset that points at nothing.
TEST_F(PluginElfTest, NoFormatLivesOutsideTheHilogSection)
{
    const std::string marker = "T:%{public}u";
    for (const ElfSection &section : Image().Sections()) {
        if (section.name == "_hilog_" || (section.flags & SHF_ALLOC) == 0 ||
            section.type == SHT_NOBITS) {
            continue;
        }
        const std::vector<uint8_t> bytes = Image().SectionBytes(section);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(text.find(marker), std::string::npos) << "a format in " << section.name;
    }
}

// The build-id word of every record is the first descriptor word of this note; it has to be a
// loaded note (the library reads it through its program headers), of the md5 kind both builds
// link with (cam_build_id_ldflags, cam_k402mbqnv.gni).
TEST_F(PluginElfTest, CarriesOneGnuMd5BuildIdNote)
{
    const ElfSection *note = Image().Section(".note.gnu.build-id");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->type, static_cast<uint32_t>(SHT_NOTE));
    EXPECT_NE(note->flags & SHF_ALLOC, 0U);

    const std::vector<std::vector<uint8_t>> notes = Image().BuildIdDescriptors();
    ASSERT_EQ(notes.size(), 1U);
    const std::vector<uint8_t> &descriptor = notes.front();
    ASSERT_EQ(descriptor.size(), 16U);  // md5
    const uint32_t littleEndianWord =
        static_cast<uint32_t>(descriptor[0]) | static_cast<uint32_t>(descriptor[1]) << 8 |
        static_cast<uint32_t>(descriptor[2]) << 16 | static_cast<uint32_t>(descriptor[3]) << 24;
    EXPECT_EQ(Image().BuildIdWord(), std::optional<uint32_t>(littleEndianWord));
}

}  // namespace
