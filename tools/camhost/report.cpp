#include "tools/camhost/report.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "hilog_capture.h"
#include "tools/camhost/json_writer.h"
#include "tools/camhost/module_makers.h"
#include "tools/camhost/sample_image.h"

namespace camhost {
namespace {

constexpr int kLabelWidth = 17;
constexpr size_t kHexBytesPerRow = 16;
constexpr const char *kBuiltInSource = "built-in sample";

struct VerdictName {
    int32_t code;
    const char *name;
};

constexpr VerdictName kVerdictNames[] = {
    {kVerdictUnchecked, "unchecked"},
    {kVerdictAccepted, "accepted"},
    {kVerdictChecksumFailure, "rejected: checksum failure"},
};

const char *VerdictText(int32_t code)
{
    for (const VerdictName &verdict : kVerdictNames) {
        if (verdict.code == code) {
            return verdict.name;
        }
    }
    return "unknown code";
}

std::string Format(const char *format, unsigned int value)
{
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

std::string Hex8(uint8_t value) { return Format("0x%02X", value); }
std::string Hex16(uint16_t value) { return Format("0x%04X", value); }
std::string Hex32(uint32_t value) { return Format("0x%08X", value); }

// Space-separated bytes, `perRow` to a line; continuation lines start under the first value.
std::string HexRows(const uint8_t *bytes, size_t count, size_t perRow = kHexBytesPerRow)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out += i % perRow == 0 ? "\n" + std::string(kLabelWidth, ' ') : " ";
        }
        out += Format("%02x", bytes[i]);
    }
    return out;
}

// Without a printf per byte: a batch row carries dozens of these bytes.
std::string HexString(const uint8_t *bytes, size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(2 * count, '0');
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return out;
}

// A byte field read as text: trailing zero bytes are padding; anything else that is not
// printable ASCII shows as '.'.
struct FieldText {
    std::string text;
    bool printable = true;
};

FieldText TextOf(const uint8_t *bytes, size_t count)
{
    while (count > 0 && bytes[count - 1] == 0) {
        --count;
    }
    FieldText field;
    for (size_t i = 0; i < count; ++i) {
        const bool printable = bytes[i] >= 0x20 && bytes[i] < 0x7F;
        field.printable = field.printable && printable;
        field.text.push_back(printable ? static_cast<char>(bytes[i]) : '.');
    }
    return field;
}

size_t SerialLength(const PluginAnswers &answers)
{
    return answers.sn.snLen <= sizeof(answers.sn.sn) ? answers.sn.snLen : sizeof(answers.sn.sn);
}

std::vector<uint16_t> BigEndianWords(const std::vector<char> &bytes)
{
    std::vector<uint16_t> words;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        words.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) << 8 |
                                              static_cast<uint8_t>(bytes[i + 1])));
    }
    return words;
}

uint32_t LittleEndianWord(const uint8_t *bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

template <typename T>
void OptionalNumber(JsonWriter &json, const char *key, const std::optional<T> &value)
{
    json.Key(key);
    if (value) {
        json.Number(*value);
    } else {
        json.Null();
    }
}

bool ChecksumDecides(const HostFacts &facts) { return facts.moduleId == kChecksummedModuleId; }

std::string VerdictLine(const HostFacts &facts)
{
    const PluginAnswers &answers = facts.answers;
    const int32_t code = answers.finalVerdict;
    std::string line = std::string(VerdictText(code)) + " (" + std::to_string(code) + ")";
    if (code == kVerdictAccepted) {
        line += ChecksumDecides(facts) ? ", the checksum matches"
                                       : ", module id is not 0x4E so no checksum test";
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

std::string ChecksumLine(const HostFacts &facts)
{
    std::string line =
        "stored " + Hex16(facts.storedChecksum) + "  computed " + Hex16(facts.computedChecksum);
    if (!ChecksumDecides(facts)) {
        return line + "  (not tested: module id is not 0x4E)";
    }
    return line + (facts.storedChecksum == facts.computedChecksum ? "  (equal)" : "  (differ)");
}

class TextReport {
public:
    void Line(const char *label, const std::string &value)
    {
        char head[64];
        std::snprintf(head, sizeof(head), "%-*s", kLabelWidth, label);
        out_ += head;
        out_ += value;
        out_ += '\n';
    }
    void More(const std::string &value) { Line("", value); }
    std::string Take() { return std::move(out_); }

private:
    std::string out_;
};

}  // namespace

std::string HiLogLine(const LogRecord &record)
{
    return hilog_standin::ReadableLine(record.level, record.domain, record.tag, record.text);
}

std::string RenderText(const HostFacts &facts)
{
    const PluginAnswers &answers = facts.answers;
    TextReport report;

    report.Line("plug-in", facts.pluginPath);
    std::string buildId = facts.pluginBuildIdWord ? Hex32(*facts.pluginBuildIdWord)
                                                  : std::string("none found in the file");
    if (facts.recordBuildIdWord) {
        buildId += " (records carry " + Hex32(*facts.recordBuildIdWord) + ")";
    }
    report.Line("build-id word", buildId);
    report.Line("image", (facts.imagePath.empty() ? std::string(kBuiltInSource) : facts.imagePath) +
                             ", " + std::to_string(facts.imageSize) + " bytes");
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
        const size_t length = SerialLength(answers);
        report.Line("serial number", HexRows(answers.sn.sn, length));
        const FieldText text = TextOf(answers.sn.sn, length);
        if (text.text.empty()) {
            report.More("(no text: all bytes zero)");
        } else {
            report.More("\"" + text.text + "\"" +
                        (text.printable ? "" : " (bytes that are not printable shown as .)"));
        }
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

    std::string sensor = answers.sensorName + ", index " + std::to_string(facts.sensorIndexSet);
    if (answers.sensorIndexAfter != facts.sensorIndexSet) {
        sensor += " (now " + std::to_string(answers.sensorIndexAfter) +
                  ": reset by the checksum failure)";
    }
    report.Line("sensor name", sensor);
    const char *maker = MakerName(answers.sensorType);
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

std::string RenderJson(const HostFacts &facts)
{
    const PluginAnswers &answers = facts.answers;
    std::string out;
    JsonWriter json(out);
    json.BeginObject();

    json.Key("plugin");
    json.BeginObject();
    json.Field("path", facts.pluginPath);
    OptionalNumber(json, "buildIdWord", facts.pluginBuildIdWord);
    OptionalNumber(json, "recordBuildIdWord", facts.recordBuildIdWord);
    json.EndObject();

    json.Key("image");
    json.BeginObject();
    json.Field("source", facts.imagePath.empty() ? std::string(kBuiltInSource) : facts.imagePath);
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
    json.Field("equal", facts.storedChecksum == facts.computedChecksum);
    json.Field("tested", ChecksumDecides(facts));
    json.EndObject();

    json.Key("verdict");
    json.BeginObject();
    json.Field("code", answers.finalVerdict);
    json.Field("text", VerdictText(answers.finalVerdict));
    json.Field("accepted", answers.finalVerdict == kVerdictAccepted);
    json.Field("firstCode", answers.firstVerdict);
    json.Field("retried", answers.retried);
    json.EndObject();

    json.Key("serialNumber");
    json.BeginObject();
    json.Field("status", answers.snStatus);
    if (answers.snStatus == 0) {
        const size_t length = SerialLength(answers);
        const FieldText text = TextOf(answers.sn.sn, length);
        json.Field("length", length);
        json.Field("hex", HexString(answers.sn.sn, length));
        json.Field("text", text.text);
        json.Field("printable", text.printable);
    }
    json.EndObject();
    json.Field("fuseid", HexString(answers.fuseid.data(), answers.fuseid.size()));

    json.Key("whiteBalance");
    json.BeginArray(/*compact=*/true);
    for (const uint16_t word : BigEndianWords(answers.awb)) {
        json.Number(word);
    }
    json.EndArray();

    json.Key("debugInfo");
    json.BeginObject();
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
    const char *maker = MakerName(answers.sensorType);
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

namespace {

// The batch table's columns: header, width (0: the last, unpadded), and the CSV header.
struct BatchColumn {
    const char *title;
    int width;
    const char *csvName;
};

constexpr BatchColumn kBatchColumns[] = {
    {"verdict", 11, "verdict"},
    {"code", 4, "code"},
    {"module", 6, "module_id"},
    {"vendor", 6, "vendor_id"},
    {"stored", 6, "stored_checksum"},
    {"computed", 8, "computed_checksum"},
    {"serial number", 30, "serial_number"},
    {"fuse id", 60, "fuse_id"},
    {"path", 0, "path"},
};
constexpr size_t kBatchColumnCount = sizeof(kBatchColumns) / sizeof(kBatchColumns[0]);
constexpr const char *kCsvProblemColumn = "problem";  // CSV only: the reason of a bad input

std::string TextRow(const std::vector<std::string> &cells)
{
    std::string row;
    for (size_t i = 0; i < cells.size(); ++i) {
        row += cells[i];
        if (i + 1 < cells.size()) {
            const size_t width = static_cast<size_t>(kBatchColumns[i].width);
            row.append(cells[i].size() < width ? width - cells[i].size() + 1 : 1, ' ');
        }
    }
    return row + "\n";
}

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled.
std::string CsvField(const std::string &field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        return field;
    }
    std::string quoted = "\"";
    for (const char c : field) {
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

std::string CsvRow(const std::vector<std::string> &cells)
{
    std::string row;
    for (size_t i = 0; i < cells.size(); ++i) {
        row += (i > 0 ? "," : "") + CsvField(cells[i]);
    }
    return row + "\r\n";  // RFC 4180 line ends
}

}  // namespace

std::string SerialShown(const uint8_t *bytes, size_t count)
{
    const FieldText text = TextOf(bytes, count);
    if (text.printable && !text.text.empty()) {
        return text.text;
    }
    // Trailing zero bytes are padding, in hex as in text; all zero shows as one "00".
    size_t length = count;
    while (length > 1 && bytes[length - 1] == 0) {
        --length;
    }
    return HexString(bytes, length);
}

std::string HexBytes(const uint8_t *bytes, size_t count) { return HexString(bytes, count); }

std::string BatchHeader(BatchFormat format)
{
    std::vector<std::string> titles;
    for (const BatchColumn &column : kBatchColumns) {
        titles.push_back(format == BatchFormat::kCsv ? column.csvName : column.title);
    }
    switch (format) {
        case BatchFormat::kText:
            return TextRow(titles);
        case BatchFormat::kCsv:
            titles.push_back(kCsvProblemColumn);
            return CsvRow(titles);
        case BatchFormat::kJsonl:
            break;
    }
    return {};
}

std::string RenderBatchRow(BatchFormat format, const std::string &path, const HostFacts *facts,
                           const std::string &problem)
{
    if (format == BatchFormat::kJsonl) {
        if (facts != nullptr) {
            return OneJsonLine(RenderJson(*facts));
        }
        std::string out;
        JsonWriter json(out);
        json.BeginObject();
        json.Key("image");
        json.BeginObject();
        json.Field("source", path);
        json.EndObject();
        json.Field("result", ImageVerdictName(ImageVerdict::kBadInput));
        json.Field("problem", problem);
        json.EndObject();
        return OneJsonLine(out);
    }

    const bool csv = format == BatchFormat::kCsv;
    const std::string none = csv ? "" : "-";
    std::vector<std::string> cells(kBatchColumnCount, none);
    cells.back() = csv || facts != nullptr ? path : problem;  // the problem names the path
    if (facts == nullptr) {
        cells[0] = ImageVerdictName(ImageVerdict::kBadInput);
    } else {
        const PluginAnswers &answers = facts->answers;
        cells[0] = ImageVerdictName(VerdictOf(*facts));
        cells[1] = std::to_string(answers.finalVerdict);
        cells[2] = Hex8(facts->moduleId);
        cells[3] = Hex8(facts->vendorId);
        cells[4] = Hex16(facts->storedChecksum);
        cells[5] = Hex16(facts->computedChecksum);
        if (answers.snStatus == 0) {
            cells[6] = SerialShown(answers.sn.sn, SerialLength(answers));
        }
        if (!answers.fuseid.empty()) {
            cells[7] = HexString(answers.fuseid.data(), answers.fuseid.size());
        }
    }
    if (!csv) {
        return TextRow(cells);
    }
    cells.push_back(facts == nullptr ? problem : "");
    return CsvRow(cells);
}

// The writer's layout on one line: outside strings its only line breaks are its own (a break
// inside a string is escaped), each followed by indentation.
std::string OneJsonLine(const std::string &json)
{
    std::string line;
    for (size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '\n') {
            line.push_back(json[i]);
            continue;
        }
        while (i + 1 < json.size() && json[i + 1] == ' ') {
            ++i;
        }
    }
    return line + "\n";
}

}  // namespace camhost
