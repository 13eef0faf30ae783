/*
 * Reads a plug-in's ELF file and narrows the result step by step, from the image to its build-id
 * word with an error, then to the word alone.
 */
#include "tools/camhost/build_id.h"

namespace camhost {

PluginFileRead ReadPluginFile(const std::string &path)
{
    PluginFileRead read;
    std::string problem;
    read.elf = cam_elf::ElfImage::Load(path, problem);
    if (!read.elf) {
        read.error = path + ": " + problem;
    }
    return read;
}

PluginBuildId ReadPluginBuildId(const std::string &path)
{
    PluginFileRead read = ReadPluginFile(path);
    PluginBuildId result;
    result.error = std::move(read.error);
    // An image without the note leaves both word and error empty.
    if (read.elf) {
        result.word = read.elf->BuildIdWord();
    }
    return result;
}

std::optional<uint32_t> ReadBuildIdWord(const std::string &path)
{
    return ReadPluginBuildId(path).word;
}

}  // namespace camhost
