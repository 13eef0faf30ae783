/*
 * Lists a plug-in's log formats with their offsets, as one JSON object or as text with one line
 * per format. ListFormats needs a readable file, its dictionary and its build-id word, in that
 * order, and returns at the first one missing with the error set and ok still false. Only the text
 * form passes formats through Escaped; the JSON writer gets them as they are.
 */
#include "tools/camhost/formats.h"

#include <cstdio>

#include "tools/camhost/build_id.h"
#include "tools/camhost/json_writer.h"
#include "tools/camhost/report_fields.h"

namespace camhost {
namespace {

// A format as one line of text: C escapes for the line breaks and other control bytes.
std::string Escaped(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and pass the test below
        // 0x20; unsigned, it is copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            // Doubled so that a backslash followed by n in the format stays distinct from an
            // escaped line break.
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
    const PluginFileRead read = ReadPluginFile(pluginPath);
    if (!read.elf) {
        listing.error = read.error;
        return listing;
    }
    const cam_elf::ElfImage &image = *read.elf;
    std::string problem;
    const std::optional<std::vector<cam_elf::HilogFormat>> dictionary = image.HilogFormats(problem);
    if (!dictionary) {
        listing.error = pluginPath + ": " + problem;
        return listing;
    }
    const std::optional<uint32_t> word = image.BuildIdWord();
    if (!word) {
        listing.error = pluginPath + ": no GNU build-id note, so records name no build";
        return listing;
    }
    const std::vector<cam_elf::HilogFormat> &formats = *dictionary;

    if (json) {
        JsonWriter writer(listing.output);
        writer.BeginObject();
        PathField(writer, "plugin", pluginPath);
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
        // The path stays out of this fixed buffer because its length has no bound here.
        std::snprintf(head, sizeof(head), "build-id word 0x%08X, %zu formats\n", *word,
                      formats.size());
        listing.output = "plug-in " + EscapedText(pluginPath) + "\n" + head;
        for (const cam_elf::HilogFormat &format : formats) {
            char offset[16];
            // Four digits are a minimum: 0x1F prints as 0x001F, 0x12345 in full.
            std::snprintf(offset, sizeof(offset), "0x%04X  ", format.offset);
            listing.output += offset + Escaped(format.text) + "\n";
        }
    }
    listing.ok = true;
    return listing;
}

}  // namespace camhost
