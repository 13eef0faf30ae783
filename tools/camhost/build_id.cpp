#include "tools/camhost/build_id.h"

#include "tools/elf/elf_image.h"

namespace camhost {

std::optional<uint32_t> ReadBuildIdWord(const std::string &path)
{
    const std::optional<cam_elf::ElfImage> image = cam_elf::ElfImage::Load(path);
    return image ? image->BuildIdWord() : std::nullopt;
}

}  // namespace camhost
