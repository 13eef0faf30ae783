// The plug-in file read without loading it, as untrusted input: every mode opens it through
// ReadPluginFile, so that a missing, unreadable or inconsistent file gets the same one-line
// error in each. Also its build-id word: the word HiLog uses to tell library builds apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/elf/elf_image.h"

namespace camhost {

struct PluginFileRead {
    std::optional<cam_elf::ElfImage> elf;
    std::string error;  // "PATH: problem" when `elf` is empty
};

// A regular file (checked before it is opened, and opened without blocking) holding a
// consistent 64-bit little-endian ELF file. Its machine is not judged here: --formats reads the
// dictionary of a plug-in built for another machine as well.
PluginFileRead ReadPluginFile(const std::string &path);

struct PluginBuildId {
    std::optional<uint32_t> word;  // empty: the file carries no GNU build-id note
    std::string error;             // "PATH: problem" when the file cannot be read as above
};

// First four descriptor bytes of the file's GNU build-id note (type 3, owner "GNU"), read as a
// little-endian word.
PluginBuildId ReadPluginBuildId(const std::string &path);

// The same word; empty also when the file cannot be read.
std::optional<uint32_t> ReadBuildIdWord(const std::string &path);

}  // namespace camhost
