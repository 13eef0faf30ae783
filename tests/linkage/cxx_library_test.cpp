// Every executable and shared library of the build, read from its ELF file: the programs and the
// plug-in need the build's C++ library, and no binary needs the other one.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "elf_image.h"

namespace {

struct Binary {
    std::string type;  // CMake's target type: EXECUTABLE, SHARED_LIBRARY, MODULE_LIBRARY
    std::string path;
};

std::vector<std::string> Split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

// One "TYPE PATH" line per binary, written by the build.
std::vector<Binary> BuiltBinaries()
{
    std::vector<Binary> binaries;
    std::ifstream in(CAM_BINARY_LIST);
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        if (space != std::string::npos) {
            binaries.push_back({line.substr(0, space), line.substr(space + 1)});
        }
    }
    return binaries;
}

bool Contains(const std::vector<std::string> &names, const std::string &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(CxxLibrary, ProgramsAndPluginNeedTheBuildsOwnAndNoBinaryTheOther)
{
    const std::vector<Binary> binaries = BuiltBinaries();
    const auto plugin = std::find_if(binaries.begin(), binaries.end(), [](const Binary &binary) {
        return binary.path == CAM_PLUGIN_BUILD_PATH;
    });
    ASSERT_NE(plugin, binaries.end()) << CAM_BINARY_LIST << " misses the plug-in";
    const std::vector<std::string> foreign = Split(CAM_FOREIGN_CXX_LIBRARIES, '|');
    for (const Binary &binary : binaries) {
        SCOPED_TRACE(binary.path);
        const auto image = cam_test::ElfImage::Load(binary.path);
        ASSERT_TRUE(image.has_value()) << "cannot read the ELF file";
        const std::vector<std::string> needed = image->Needed();
        if (binary.type == "EXECUTABLE" || binary.path == plugin->path) {
            EXPECT_TRUE(Contains(needed, CAM_CXX_LIBRARY)) << "does not need " << CAM_CXX_LIBRARY;
        }
        for (const std::string &other : foreign) {
            EXPECT_FALSE(Contains(needed, other)) << "needs " << other;
        }
    }
}

}  // namespace
