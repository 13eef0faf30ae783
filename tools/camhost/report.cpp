/*
 * Turns the facts gathered in one run into output: aligned text, one JSON object, or a single log
 * line. Both renderers read the same HostFacts without changing it and share the helpers that name
 * a verdict, decide whether the checksum counts and slice bytes into words, so the two forms agree
 * on those points. They differ in what they leave out: the text replaces a failed section with its
 * status or skips it, while the JSON keeps most keys and gives the status beside them. No state
 * outlives a call.
 */
#include "tools/camhost/report.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "generic/module_makers.h"
#include "generic/otp_check.h"
#include "hilog_capture.h"
#include "tools/camhost/json_writer.h"
#include "tools/camhost/report_fields.h"
#include "tools/camhost/sample_image.h"

namespace camhost {
namespace {

// Width of the label column, in characters. It is a minimum for the padding, so a label of 17
// characters or more would touch its value; the longest used here has 13. HexRows and VerdictLine
// indent their own continuation lines by the same amount.
constexpr int kLabelWidth = 17;
constexpr size_t kHexBytesPerRow = 16;
// Shown where a path would be when imagePath is empty, which is how the facts mark a run without
// an image file.
constexpr const char *kBuiltInSource = "built-in sample";

struct VerdictName {
    int32_t code;
    const char *name;
};

// The names appear in both the text and the JSON "text" field, so a changed name also changes what
// scripts read.
constexpr VerdictName kVerdictNames[] = {
    {kVerdictUnchecked, "unchecked"},
    {kVerdictAccepted, "accepted"},
    {kVerdictChecksumFailure, "rejected: checksum failure"},
};

// Never null: a code outside the table gets a fixed text, and the callers print the number as
// well, so an unexpected code can still be identified.
const char *VerdictText(int32_t code)
{
    for (const VerdictName &verdict : kVerdictNames) {
        if (verdict.code == code) {
            return verdict.name;
        }
    }
    return "unknown code";
}

// Space-separated bytes, `perRow` to a line; continuation lines start under the first value.
std::string HexRows(const uint8_t *bytes, size_t count, size_t perRow = kHexBytesPerRow)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            // The separator goes before each byte but the first, so no row ends in a space. With
            // 17 bytes and 16 to a row, the byte at index 16 is preceded by a newline and the
            // indent.
            out += i % perRow == 0 ? "\n" + std::string(kLabelWidth, ' ') : " ";
        }
        out += HexString(bytes + i, 1);
    }
    return out;
}

// Pairs bytes with the high one first: 0x01 0x90 gives 0x0190. An odd last byte is dropped, and
// testing i + 1 rather than size() - 1 keeps an empty vector from wrapping round.
std::vector<uint16_t> BigEndianWords(const std::vector<char> &bytes)
{
    std::vector<uint16_t> words;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // char may be signed, so each byte passes through uint8_t first; otherwise a low byte of
        // 0x90 would sign-extend and overwrite the high byte with ones.
        words.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) << 8 |
                                              static_cast<uint8_t>(bytes[i + 1])));
    }
    return words;
}

// Needs four readable bytes: 78 56 34 12 gives 0x12345678. Each byte is widened before its shift,
// so a top byte of 0x80 or more does not run into the sign bit of an int.
uint32_t LittleEndianWord(const uint8_t *bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The one test of whether the checksum bears on the verdict; the text wording and the JSON
// "tested" field both depend on it.
bool ChecksumDecides(const HostFacts &facts)
{
    return facts.moduleId == HalCamera::kOtpChecksummedModuleId;
}

// Starts with the name and number of the final code, then adds what that code means for the image.
// Everything but the accepted code and the checksum failure is marked as taken as rejected. The
// note on a retry is independent of the code and goes on a second line.
std::string VerdictLine(const HostFacts &facts)
{
    const PluginAnswers &answers = facts.answers;
    const int32_t code = answers.finalVerdict;
    std::string line = std::string(VerdictText(code)) + " (" + std::to_string(code) + ")";
    if (code == kVerdictAccepted) {
        line += ChecksumDecides(facts)
                    ? std::string(", the checksum matches")
                    : ", module id is not " + Hex8(HalCamera::kOtpChecksummedModuleId) +
                          " so no checksum test";
    } else if (code == kVerdictUnchecked) {
        line += " even when asked twice; taken as rejected";
    } else if (code != kVerdictChecksumFailure) {
        line += "; taken as rejected";
    }
    if (answers.retried) {
        line += "\n" + std::string(kLabelWidth, ' ') + "first answer -1, asked once more";
    }
    return line;
}

// Both values are shown even when they play no part in the verdict; whether they match is stated
// only when the checksum decides.
std::string ChecksumLine(const HostFacts &facts)
{
    std::string line =
        "stored " + Hex16(facts.storedChecksum) + "  computed " + Hex16(facts.computedChecksum);
    if (!ChecksumDecides(facts)) {
        return line + "  (not tested: module id is not " +
               Hex8(HalCamera::kOtpChecksummedModuleId) + ")";
    }
    return line + (facts.storedChecksum == facts.computedChecksum ? "  (equal)" : "  (differ)");
}

class TextReport {
public:
    // Only the label goes through the fixed buffer; the value is appended separately and may be of
    // any length. A value with line breaks must bring its own indent, as HexRows does.
    void Line(const char *label, const std::string &value)
    {
        char head[64];
        std::snprintf(head, sizeof(head), "%-*s", kLabelWidth, label);
        out_ += head;
        out_ += value;
        out_ += '\n';
    }
    // An empty label is padded to the full column, which puts the value under the one above.
    void More(const std::string &value) { Line("", value); }
    // Moves the text out, so it is the last call on a report.
    std::string Take() { return std::move(out_); }

private:
    std::string out_;
};

}  // namespace

std::string HiLogLine(const LogRecord &record)
{
    return EscapedText(
        hilog_standin::ReadableLine(record.level, record.domain, record.tag, record.text));
}

std::string RenderText(const HostFacts &facts)
{
    const PluginAnswers &answers = facts.answers;
    TextReport report;

    report.Line("plug-in", EscapedText(facts.pluginPath));
    std::string buildId = facts.pluginBuildIdWord ? Hex32(*facts.pluginBuildIdWord)
                                                  : std::string("none found in the file");
    // The word carried by the records stands beside the one found in the file, so that a reader
    // can compare them.
    if (facts.recordBuildIdWord) {
        buildId += " (records carry " + Hex32(*facts.recordBuildIdWord) + ")";
    }
    report.Line("build-id word", buildId);
    report.Line("image", (facts.imagePath.empty() ? std::string(kBuiltInSource)
                                                  : EscapedText(facts.imagePath)) +
                             ", " + std::to_string(facts.imageSize) + " bytes");
    // A failed SetOTP is noted under the image and does not end the report; the later sections are
    // still written.
    if (answers.setOtpStatus != 0) {
        report.More("SetOTP answered " + std::to_string(answers.setOtpStatus));
    }
    report.Line("module id", Hex8(facts.moduleId) +
                                 (ChecksumDecides(facts) ? " ('N': the checksum decides)" : ""));
    report.Line("vendor id", Hex8(facts.vendorId));
    report.Line("checksum", ChecksumLine(facts));
    report.Line("verdict", VerdictLine(facts));

    if (answers.snStatus != 0) {
        report.Line("serial number", "GetSN answered " + std::to_string(answers.snStatus));
    } else {
        // One length serves the hex, the text and the comparison with the fuseid item, so all
        // three cover the same bytes.
        const size_t length = SerialLength(answers);
        report.Line("serial number", HexRows(answers.sn.sn, length));
        const FieldText text = TextOf(answers.sn.sn, length);
        if (text.text.empty()) {
            report.More("(no text: all bytes zero)");
        } else {
            report.More("\"" + text.text + "\"" +
                        (text.printable ? "" : " (bytes that are not printable shown as .)"));
        }
        // Sizes are compared first: std::equal takes its count from fuseid alone and would
        // otherwise read more of the serial number than `length`. The item gets a line only when
        // it differs.
        const bool fuseidSame =
            answers.fuseid.size() == length &&
            std::equal(answers.fuseid.begin(), answers.fuseid.end(), answers.sn.sn);
        if (!fuseidSame) {
            report.Line("fuseid item", answers.fuseid.empty()
                                           ? std::string("empty")
                                           : HexRows(answers.fuseid.data(), answers.fuseid.size()));
        }
    }

    std::string balance;
    for (const uint16_t word : BigEndianWords(answers.awb)) {
        balance += (balance.empty() ? "" : " ") + Hex16(word);
    }
    report.Line("white balance", balance.empty() ? std::string("no \"awb\" item") : balance);

    if (answers.debugInfoStatus != 0) {
        report.Line("debug record",
                    "GetOtpDebugInfo answered " + std::to_string(answers.debugInfoStatus));
    } else {
        const HalCamera::_OtpDebugInfo &info = answers.debugInfo;
        const uint16_t headerWord = info.headerWord;
        const uint16_t awb[3] = {info.awbWords[0], info.awbWords[1], info.awbWords[2]};
        report.Line("debug record", "header " + HexRows(info.otpHeader, sizeof(info.otpHeader)) +
                                        ", word " + Hex16(headerWord) + ", white balance " +
                                        Hex16(awb[0]) + " " + Hex16(awb[1]) + " " + Hex16(awb[2]));
    }

    std::string sensor =
        EscapedText(answers.sensorName) + ", index " + std::to_string(facts.sensorIndexSet);
    // With index 2 set and 0 afterwards the line reads "index 2 (now 0: reset by the checksum
    // failure)"; an unchanged index is shown once.
    if (answers.sensorIndexAfter != facts.sensorIndexSet) {
        sensor += " (now " + std::to_string(answers.sensorIndexAfter) +
                  ": reset by the checksum failure)";
    }
    report.Line("sensor name", sensor);
    // Null when the type has no maker, and a null pointer must not be appended to a string, hence
    // the test below.
    const char *maker = HalCamera::MakerName(answers.sensorType);
    report.Line("sensor type", std::to_string(answers.sensorType) + " " +
                                   (maker != nullptr ? maker : "(no maker suffix in the name)"));
    report.Line("OTP lengths", std::to_string(answers.otpLength) +
                                   " (type 0: " + std::to_string(answers.otpLengthType0) +
                                   ", type 4: " + std::to_string(answers.otpLengthType4) + ")");
    report.Line("flash setting", answers.hasFlashSetting
                                     ? HexRows(answers.flashSetting.data(), kFlashSettingSize)
                                     : std::string("none"));
    return report.Take();
}

// The writer appends to `out` as it goes, so each Begin needs its End before `out` is returned. A
// key is followed by exactly one value, which is why absent makers and flash settings are written
// as null.
std::string RenderJson(const HostFacts &facts, JsonLayout layout)
{
    const PluginAnswers &answers = facts.answers;
    std::string out;
    JsonWriter json(out, layout);
    json.BeginObject();

    json.Key("plugin");
    json.BeginObject();
    PathField(json, "path", facts.pluginPath);
    OptionalNumber(json, "buildIdWord", facts.pluginBuildIdWord);
    OptionalNumber(json, "recordBuildIdWord", facts.recordBuildIdWord);
    json.EndObject();

    json.Key("image");
    json.BeginObject();
    PathField(json, "source",
              facts.imagePath.empty() ? std::string(kBuiltInSource) : facts.imagePath);
    // Tells the built-in sample from a file that happens to have the same name as its label.
    json.Field("builtIn", facts.imagePath.empty());
    json.Field("size", facts.imageSize);
    json.Field("setOtpStatus", answers.setOtpStatus);
    json.Field("otpFlag", answers.otpFlag);
    json.EndObject();

    json.Field("result", ImageVerdictName(VerdictOf(facts)));
    json.Field("moduleId", facts.moduleId);
    json.Field("vendorId", facts.vendorId);

    json.Key("checksum");
    json.BeginObject();
    json.Field("stored", facts.storedChecksum);
    json.Field("computed", facts.computedChecksum);
    // Reported whether or not the checksum was tested, so a script has to read it together with
    // "tested".
    json.Field("equal", facts.storedChecksum == facts.computedChecksum);
    json.Field("tested", ChecksumDecides(facts));
    json.EndObject();

    json.Key("verdict");
    json.BeginObject();
    json.Field("code", answers.finalVerdict);
    json.Field("text", VerdictText(answers.finalVerdict));
    // True for the accepted code alone; unchecked and unknown codes give false, in line with the
    // text's "taken as rejected".
    json.Field("accepted", answers.finalVerdict == kVerdictAccepted);
    json.Field("firstCode", answers.firstVerdict);
    json.Field("retried", answers.retried);
    json.EndObject();

    json.Key("serialNumber");
    json.BeginObject();
    json.Field("status", answers.snStatus);
    // With any other status the object holds the status alone, so scripts must not expect the
    // length, hex or text.
    if (answers.snStatus == 0) {
        const size_t length = SerialLength(answers);
        const FieldText text = TextOf(answers.sn.sn, length);
        json.Field("length", length);
        json.Field("hex", HexString(answers.sn.sn, length));
        json.Field("text", text.text);
        json.Field("printable", text.printable);
    }
    json.EndObject();
    // Written whatever GetSN answered and even when equal to the serial number, unlike in the text
    // report.
    json.Field("fuseid", HexString(answers.fuseid.data(), answers.fuseid.size()));

    json.Key("whiteBalance");
    json.BeginArray(/*compact=*/true);
    // Plain numbers, not hex: the word 0x0190 appears as 400. Without a whole word the array is
    // empty.
    for (const uint16_t word : BigEndianWords(answers.awb)) {
        json.Number(word);
    }
    json.EndArray();

    json.Key("debugInfo");
    json.BeginObject();
    // The fields below are written for every status, so a reader should look at this one first;
    // the text report shows only the status when it is not 0.
    json.Field("status", answers.debugInfoStatus);
    const HalCamera::_OtpDebugInfo &info = answers.debugInfo;
    json.Field("header", HexString(info.otpHeader, sizeof(info.otpHeader)));
    json.Field("headerWord", static_cast<uint16_t>(info.headerWord));
    json.Key("awbWords");
    json.BeginArray(/*compact=*/true);
    for (size_t i = 0; i < 3; ++i) {
        json.Number(static_cast<uint16_t>(info.awbWords[i]));
    }
    json.EndArray();
    json.EndObject();

    json.Key("sensor");
    json.BeginObject();
    json.Field("name", answers.sensorName);
    json.Field("index", facts.sensorIndexSet);
    json.Field("indexAfterVerdict", answers.sensorIndexAfter);
    json.Field("type", answers.sensorType);
    const char *maker = HalCamera::MakerName(answers.sensorType);
    json.Key("maker");
    if (maker != nullptr) {
        json.String(maker);
    } else {
        json.Null();
    }
    json.EndObject();

    json.Key("otpLength");
    json.BeginObject();
    json.Field("total", answers.otpLength);
    json.Field("type0", answers.otpLengthType0);
    json.Field("type4", answers.otpLengthType4);
    json.EndObject();

    json.Key("flashSetting");
    if (answers.hasFlashSetting) {
        json.BeginObject();
        json.Field("hex", HexString(answers.flashSetting.data(), kFlashSettingSize));
        json.Key("words");  // little-endian 32-bit, the record's layout is the host's
        json.BeginArray(/*compact=*/true);
        // Reads bytes i to i + 3 on each step, so kFlashSettingSize has to stay a multiple of 4.
        for (size_t i = 0; i < kFlashSettingSize; i += 4) {
            json.Number(LittleEndianWord(answers.flashSetting.data() + i));
        }
        json.EndArray();
        json.EndObject();
    } else {
        json.Null();
    }

    OptionalNumber(json, "logLevel", facts.logLevel);
    json.Key("records");
    json.BeginArray();
    // Records keep the order they have in the facts; an empty list still gives an empty array.
    for (const LogRecord &record : facts.records) {
        json.BeginObject();
        json.Field("level", record.level);
        json.Field("domain", record.domain);
        json.Field("tag", record.tag);
        json.Field("text", record.text);
        json.Field("format", record.format);
        OptionalNumber(json, "formatOffset", record.formatOffset);
        json.EndObject();
    }
    json.EndArray();

    json.EndObject();
    return out;
}

}  // namespace camhost
