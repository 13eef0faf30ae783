// The plug-in under test (CAM_PLUGIN_PATH) against the one this build makes, when they are two
// files: another build of the same sources (the GN build's) must look the same to the host and
// to HiLog. The build-id descriptors themselves differ, since the debug info holds the paths.

#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "elf_image.h"
#include "plugin.h"

namespace {

using cam_test::ElfImage;

// What the host can bind to: name, type, binding, visibility, and an object's size. A function's
// size is that of its code, which the compile flags change (the device's defaults add stack
// protection and zero-initialised locals): not part of the binding.
using Export = std::tuple<std::string, int, int, int, uint64_t>;

std::vector<Export> Exports(const ElfImage &image)
{
    std::vector<Export> exports;
    for (const cam_test::ElfSymbol &symbol : image.DynamicSymbols()) {
        if (symbol.defined && symbol.binding != STB_LOCAL) {
            exports.emplace_back(symbol.name, symbol.type, symbol.binding, symbol.visibility,
                                 symbol.type == STT_FUNC ? 0 : symbol.size);
        }
    }
    std::sort(exports.begin(), exports.end());
    return exports;
}

// The loader searches the NEEDED libraries as one set; their order is the linker's affair.
std::vector<std::string> SortedNeeded(const ElfImage &image)
{
    std::vector<std::string> needed = image.Needed();
    std::sort(needed.begin(), needed.end());
    return needed;
}

std::vector<uint8_t> HilogBytes(const ElfImage &image)
{
    const cam_test::ElfSection *hilog = image.Section("_hilog_");
    return hilog != nullptr ? image.SectionBytes(*hilog) : std::vector<uint8_t>();
}

// The strings of a section of C strings, sorted.
std::vector<std::string> SortedStrings(const std::vector<uint8_t> &bytes)
{
    std::vector<std::string> strings;
    std::string current;
    for (const uint8_t byte : bytes) {
        if (byte == 0) {
            strings.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(byte));
        }
    }
    if (!current.empty()) {
        strings.push_back(current);
    }
    std::sort(strings.begin(), strings.end());
    return strings;
}

std::vector<size_t> BuildIdSizes(const ElfImage &image)
{
    std::vector<size_t> sizes;
    for (const std::vector<uint8_t> &descriptor : image.BuildIdDescriptors()) {
        sizes.push_back(descriptor.size());
    }
    return sizes;
}

bool HasRelro(const ElfImage &image)
{
    const std::vector<uint32_t> segments = image.SegmentTypes();
    return std::find(segments.begin(), segments.end(), PT_GNU_RELRO) != segments.end();
}

class PluginMatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::error_code error;
        if (std::filesystem::equivalent(cam_test::PluginPath(), CAM_PLUGIN_BUILD_PATH, error)) {
            GTEST_SKIP() << "the suite tests the plug-in this build makes";
        }
        tested_ = ElfImage::Load(cam_test::PluginPath());
        ASSERT_TRUE(tested_.has_value()) << "cannot read " << cam_test::PluginPath();
        built_ = ElfImage::Load(CAM_PLUGIN_BUILD_PATH);
        ASSERT_TRUE(built_.has_value()) << "cannot read " << CAM_PLUGIN_BUILD_PATH;
    }

    const ElfImage &Tested() const { return *tested_; }
    const ElfImage &Built() const { return *built_; }

private:
    std::optional<ElfImage> tested_;
    std::optional<ElfImage> built_;
};

TEST_F(PluginMatchTest, SameMachineAndName)
{
    EXPECT_EQ(Tested().Machine(), Built().Machine());
    EXPECT_EQ(Tested().Soname(), Built().Soname());
}

TEST_F(PluginMatchTest, SameExports) { EXPECT_EQ(Exports(Tested()), Exports(Built())); }

// The same libraries, but for the runtime libraries that the device's default flags add or leave
// out.
TEST_F(PluginMatchTest, SameNeededLibraries)
{
    const std::vector<std::string> flagDependent = {
        "libgcc_s.so.1",          // --as-needed leaves it out where libunwind unwinds (libc++)
        "libm.so.6",              // --as-needed leaves it out when nothing calls it
        "ld-linux-aarch64.so.1",  // -fstack-protector-strong: AArch64 glibc's guard is the loader's
    };
    std::vector<std::string> tested = SortedNeeded(Tested());
    std::vector<std::string> built = SortedNeeded(Built());
    for (const std::string &library : flagDependent) {
        tested.erase(std::remove(tested.begin(), tested.end(), library), tested.end());
        built.erase(std::remove(built.begin(), built.end(), library), built.end());
    }
    EXPECT_EQ(tested, built);
}

// HiLog finds a record's format at its offset in `_hilog_` of the same file: the same formats and
// nothing else. Their order is the compiler's: GCC for AArch64 lays them out in declaration order
// through section anchors, which -fdata-sections (a device default) turns off.
TEST_F(PluginMatchTest, SameHilogSection)
{
    const std::vector<uint8_t> built = HilogBytes(Built());
    EXPECT_FALSE(built.empty());
    EXPECT_EQ(HilogBytes(Tested()).size(), built.size());
    EXPECT_EQ(SortedStrings(HilogBytes(Tested())), SortedStrings(built));
}

TEST_F(PluginMatchTest, OneMd5BuildIdNoteEach)
{
    EXPECT_EQ(BuildIdSizes(Tested()), std::vector<size_t>{16});
    EXPECT_EQ(BuildIdSizes(Built()), std::vector<size_t>{16});
}

TEST_F(PluginMatchTest, BothBindNowAndProtectTheirRelocations)
{
    EXPECT_TRUE(Built().BindsNow());
    EXPECT_EQ(Tested().BindsNow(), Built().BindsNow());
    EXPECT_TRUE(HasRelro(Built()));
    EXPECT_EQ(HasRelro(Tested()), HasRelro(Built()));
}

}  // namespace
