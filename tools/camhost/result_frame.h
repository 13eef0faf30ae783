// What a batch worker hands its parent per image, and the frame it travels in through the
// worker's pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/camhost/host_facts.h"

namespace camhost {

// What the parent needs of one image: the verdict, the rendered row, and the serial number
// and fuse id for the duplicate search.
struct ImageResult {
    ImageVerdict verdict = ImageVerdict::kBadInput;
    std::string row;
    bool hasSerial = false;
    std::string serial;  // raw bytes
    std::string fuseid;  // raw bytes
    std::string sha256;  // of the image, when it is to be registered
    // Set by the parent: the register holds the serial number for another image.
    bool registeredBefore = false;
};

// The frame of the image at `index`: a fixed header, then the serial, fuse id and row bytes.
// `fatal`: the row is a message that ends the batch (the plug-in cannot be used).
std::string Frame(uint32_t index, const ImageResult &result, bool fatal);

// Reads the whole frame at `at` in `buffer`, if there is one, and moves `at` past it; false
// while the buffer holds only part of the next frame.
bool Unframe(const std::string &buffer, size_t &at, uint32_t &index, ImageResult &result,
             bool &fatal);

}  // namespace camhost
