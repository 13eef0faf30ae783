// The tests' name for the shared ELF reader.
#pragma once

#include "tools/elf/elf_image.h"

namespace cam_test {

using cam_elf::ElfImage;
using cam_elf::ElfSection;
using cam_elf::ElfSymbol;

}  // namespace cam_test
