#include "tools/camhost/report.h"

#include <string>
#include <vector>

#include "tools/camhost/json_writer.h"
#include "tools/camhost/report_fields.h"

namespace camhost {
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

const uint8_t *Bytes(const std::string &text)
{
    return reinterpret_cast<const uint8_t *>(text.data());
}

constexpr ImageVerdict kVerdictOrder[] = {ImageVerdict::kAccepted, ImageVerdict::kNotChecked,
                                          ImageVerdict::kRejected, ImageVerdict::kBadInput};

}  // namespace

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
            return RenderJson(*facts, JsonLayout::kOneLine);
        }
        std::string out;
        JsonWriter json(out, JsonLayout::kOneLine);
        json.BeginObject();
        json.Key("image");
        json.BeginObject();
        PathField(json, "source", path);
        json.EndObject();
        json.Field("result", ImageVerdictName(ImageVerdict::kBadInput));
        json.Field("problem", problem);
        json.EndObject();
        return out;
    }

    const bool csv = format == BatchFormat::kCsv;
    const std::string none = csv ? "" : "-";
    std::vector<std::string> cells(kBatchColumnCount, none);
    // CSV keeps the bytes of the path as they are (quoted when it must); text escapes them.
    if (csv) {
        cells.back() = path;
    } else {
        cells.back() = EscapedText(facts != nullptr ? path : problem);  // the problem names it
    }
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

std::string SummaryText(const Summary &summary, const std::vector<BatchItem> &items)
{
    std::string text = "camhost: " + std::to_string(summary.done) + " images";
    if (summary.interrupted) {
        text += " of " + std::to_string(summary.total) + " (interrupted)";
    }
    const char *separator = ": ";
    for (const ImageVerdict verdict : kVerdictOrder) {
        text +=
            separator + std::to_string(summary.Count(verdict)) + " " + ImageVerdictName(verdict);
        separator = ", ";
    }
    text += "\n";
    const auto list = [&](const Duplicate &duplicate, const std::string &what) {
        text +=
            "camhost: " + what + " on " + std::to_string(duplicate.indices.size()) + " images:\n";
        for (const size_t index : duplicate.indices) {
            text += "    " + EscapedText(items[index].path) + "\n";
        }
    };
    for (const Duplicate &serial : summary.serials) {
        list(serial,
             "serial number \"" + SerialShown(Bytes(serial.bytes), serial.bytes.size()) + "\"");
    }
    for (const Duplicate &fuseid : summary.fuseids) {
        list(fuseid, "fuse id " + HexString(Bytes(fuseid.bytes), fuseid.bytes.size()));
    }
    return text;
}

std::string SummaryJson(const Summary &summary, const std::vector<BatchItem> &items)
{
    std::string out;
    JsonWriter json(out, JsonLayout::kOneLine);
    json.BeginObject();
    json.Key("summary");
    json.BeginObject();
    json.Field("images", summary.total);
    json.Field("reported", summary.done);
    json.Field("interrupted", summary.interrupted);
    json.Field("accepted", summary.Count(ImageVerdict::kAccepted));
    json.Field("notChecked", summary.Count(ImageVerdict::kNotChecked));
    json.Field("rejected", summary.Count(ImageVerdict::kRejected));
    json.Field("badInput", summary.Count(ImageVerdict::kBadInput));
    const auto list = [&](const char *key, const std::vector<Duplicate> &duplicates, bool serial) {
        json.Key(key);
        json.BeginArray();
        for (const Duplicate &duplicate : duplicates) {
            json.BeginObject();
            const size_t size = duplicate.bytes.size();
            if (serial) {
                json.Field("serialNumber", SerialShown(Bytes(duplicate.bytes), size));
            }
            json.Field("hex", HexString(Bytes(duplicate.bytes), size));
            json.Key("paths");
            json.BeginArray();
            bool allUtf8 = true;
            for (const size_t index : duplicate.indices) {
                json.String(items[index].path);
                allUtf8 = allUtf8 && IsUtf8(items[index].path);
            }
            json.EndArray();
            if (!allUtf8) {
                // As PathField does for one path: the bytes of each path that is not UTF-8,
                // null for the others.
                json.Key("pathsHex");
                json.BeginArray();
                for (const size_t index : duplicate.indices) {
                    const std::string &path = items[index].path;
                    if (IsUtf8(path)) {
                        json.Null();
                    } else {
                        json.String(HexString(Bytes(path), path.size()));
                    }
                }
                json.EndArray();
            }
            json.EndObject();
        }
        json.EndArray();
    };
    list("duplicateSerialNumbers", summary.serials, true);
    list("duplicateFuseIds", summary.fuseids, false);
    json.Field("exitStatus", summary.ExitStatus());
    json.EndObject();
    json.EndObject();
    return out;
}

}  // namespace camhost
