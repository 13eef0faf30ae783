// The plug-in file's build-id word: the word HiLog uses to tell library builds apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace camhost {

// First four descriptor bytes of the file's GNU build-id note (type 3, owner "GNU"), read as a
// little-endian word. Empty when the file is unreadable, no 64-bit little-endian ELF file, or
// carries no such note.
std::optional<uint32_t> ReadBuildIdWord(const std::string &path);

}  // namespace camhost
