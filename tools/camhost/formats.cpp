#include "tools/camhost/formats.h"

#include <cstdio>

#include "tools/camhost/json_writer.h"
#include "tools/elf/elf_image.h"

namespace camhost {
namespace {

// A format as one line of text: C escapes for the line breaks and other control bytes.
std::string Escaped(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\x%02x", byte);
            out += escape;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

FormatsListing ListFormats(const std::string &pluginPath, bool json)
{
    FormatsListing listing;
    const std::optional<cam_elf::ElfImage> image = cam_elf::ElfImage::Load(pluginPath);
    if (!image) {
        listing.error = pluginPath + ": cannot be read as a 64-bit little-endian ELF file";
        return listing;
    }
    if (image->Section("_hilog_") == nullptr) {
        listing.error = pluginPath + ": no \"_hilog_\" section, so no log dictionary";
        return listing;
    }
    const std::optional<uint32_t> word = image->BuildIdWord();
    if (!word) {
        listing.error = pluginPath + ": no GNU build-id note, so records name no build";
        return listing;
    }
    const std::vector<cam_elf::HilogFormat> formats = image->HilogFormats();

    if (json) {
        JsonWriter writer(listing.output);
        writer.BeginObject();
        writer.Field("plugin", pluginPath);
        writer.Field("buildIdWord", *word);
        writer.Key("formats");
        writer.BeginArray();
        for (const cam_elf::HilogFormat &format : formats) {
            writer.BeginObject();
            writer.Field("offset", format.offset);
            writer.Field("format", format.text);
            writer.EndObject();
        }
        writer.EndArray();
        writer.EndObject();
    } else {
        char head[96];
        std::snprintf(head, sizeof(head), "build-id word 0x%08X, %zu formats\n", *word,
                      formats.size());
        listing.output = std::string("plug-in ") + pluginPath + "\n" + head;
        for (const cam_elf::HilogFormat &format : formats) {
            char offset[16];
            std::snprintf(offset, sizeof(offset), "0x%04X  ", format.offset);
            listing.output += offset + Escaped(format.text) + "\n";
        }
    }
    listing.ok = true;
    return listing;
}

}  // namespace camhost
