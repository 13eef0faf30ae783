/*
 * Packs one image's result into a byte string and takes it apart again. The header holds the
 * length of each part, so raw bytes, zeros included, need no separator. Frame and Unframe must
 * agree on the order: serial, fuse id, sha256, row.
 */
#include "tools/camhost/result_frame.h"

#include <algorithm>
#include <cstring>

namespace camhost {
namespace {

// The header of a frame; a worker and its parent are one build of one machine.
struct WireHeader {
    // Copied as raw memory; the explicit padding puts rowLength at offset 12 without a hidden gap.
    uint32_t index;
    uint8_t verdict;
    uint8_t hasSerial;
    uint8_t serialLength;
    uint8_t fuseidLength;
    uint8_t fatal;  // the row is a message that ends the batch (the plug-in cannot be used)
    uint8_t sha256Length;
    uint8_t padding[2];
    uint32_t rowLength;
};

}  // namespace

std::string Frame(uint32_t index, const ImageResult &result, bool fatal)
{
    WireHeader header{};
    header.index = index;
    header.verdict = static_cast<uint8_t>(result.verdict);
    header.hasSerial = result.hasSerial ? 1 : 0;
    // The length has one byte, so longer values are cut to 255. The append below uses the same
    // capped length, which keeps the header and the data in step.
    header.serialLength = static_cast<uint8_t>(std::min<size_t>(result.serial.size(), 255));
    header.fuseidLength = static_cast<uint8_t>(std::min<size_t>(result.fuseid.size(), 255));
    header.fatal = fatal ? 1 : 0;
    header.sha256Length = static_cast<uint8_t>(std::min<size_t>(result.sha256.size(), 255));
    header.rowLength = static_cast<uint32_t>(result.row.size());
    std::string frame(reinterpret_cast<const char *>(&header), sizeof(header));
    frame.append(result.serial, 0, header.serialLength);
    frame.append(result.fuseid, 0, header.fuseidLength);
    frame.append(result.sha256, 0, header.sha256Length);
    frame += result.row;
    return frame;
}

bool Unframe(const std::string &buffer, size_t &at, uint32_t &index, ImageResult &result,
             bool &fatal)
{
    WireHeader header;
    // `at` must not be past the end, or this unsigned subtraction wraps.
    if (buffer.size() - at < sizeof(header)) {
        return false;
    }
    // Copied out because a frame may start at an unaligned address.
    std::memcpy(&header, buffer.data() + at, sizeof(header));
    const size_t total = sizeof(header) + header.serialLength + header.fuseidLength +
                         header.sha256Length + header.rowLength;
    // Nothing has been stored or moved yet, so the caller can add bytes and try again.
    if (buffer.size() - at < total) {
        return false;
    }
    size_t field = at + sizeof(header);
    index = header.index;
    fatal = header.fatal != 0;
    result.verdict = static_cast<ImageVerdict>(header.verdict);
    result.hasSerial = header.hasSerial != 0;
    result.serial.assign(buffer, field, header.serialLength);
    field += header.serialLength;
    result.fuseid.assign(buffer, field, header.fuseidLength);
    field += header.fuseidLength;
    result.sha256.assign(buffer, field, header.sha256Length);
    field += header.sha256Length;
    result.row.assign(buffer, field, header.rowLength);
    at += total;
    return true;
}

}  // namespace camhost
