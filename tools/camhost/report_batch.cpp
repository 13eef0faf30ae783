/*
 * Renders a batch as a padded text table, CSV or JSON Lines: a header, one row per image, and a
 * closing summary. Text and CSV rows travel as a vector of cells in the order of kBatchColumns,
 * which TextRow or CsvRow then joins, while JSON goes straight through a JsonWriter. The functions
 * share only constant tables and return strings, so writing them out is left to the caller. Text
 * output escapes names from outside, but CSV and JSON take paths as they are.
 */
#include "tools/camhost/report.h"

#include <string>
#include <vector>

#include "tools/camhost/json_writer.h"
#include "tools/camhost/report_fields.h"

namespace camhost {
namespace {

// The batch table's columns: header, width (0: the last, unpadded; -1: CSV only), and the CSV
// header. The text table fits 100 columns with a path of some 30 characters: the vendor id is
// only reported, and the module's fuse id is its serial number's bytes, so both stay in the
// CSV and JSON Lines only.
struct BatchColumn {
    const char *title;
    int width;
    const char *csvName;
};

// Must be tested before a width is cast to size_t: as an unsigned number -1 would ask for an
// enormous padding.
constexpr int kCsvOnly = -1;

// RenderBatchRow fills its cells by position, 0 to 7, and the path through back(). A column added,
// moved or removed here needs those indexes changed too, and the path must stay last.
constexpr BatchColumn kBatchColumns[] = {
    {"verdict", 11, "verdict"},
    {"code", 4, "code"},
    {"module", 6, "module_id"},
    {"vendor", kCsvOnly, "vendor_id"},
    {"stored", 6, "stored_checksum"},
    {"computed", 8, "computed_checksum"},
    {"serial number", 30, "serial_number"},
    {"fuse id", kCsvOnly, "fuse_id"},
    {"path", 0, "path"},
};
// Nine columns. The CSV's problem column is not counted; BatchHeader and RenderBatchRow each
// append it as a tenth cell.
constexpr size_t kBatchColumnCount = sizeof(kBatchColumns) / sizeof(kBatchColumns[0]);
constexpr const char *kCsvProblemColumn = "problem";  // CSV only: the reason of a bad input

// A value wider than its column pushes the rest of its row to the right.
std::string TextRow(const std::vector<std::string> &cells)
{
    // The index into cells is also the index into kBatchColumns, so a row may have no more cells
    // than the table has columns. A row with the CSV problem cell must not come here.
    std::string row;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (kBatchColumns[i].width == kCsvOnly) {
            continue;
        }
        row += cells[i];
        // The last cell gets no padding, so lines do not end in blanks.
        if (i + 1 < cells.size()) {
            const size_t width = static_cast<size_t>(kBatchColumns[i].width);
            // Pads to the width plus one space between columns: "0" in the 4-wide code column gets
            // 4 - 1 + 1 = 4 spaces. The size test keeps the unsigned subtraction from wrapping
            // when a value is too wide, and one space still separates it from the next. Widths
            // count bytes, not characters.
            row.append(cells[i].size() < width ? width - cells[i].size() + 1 : 1, ' ');
        }
    }
    return row + "\n";
}

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled.
std::string CsvField(const std::string &field)
{
    // Most fields pass through unchanged. One that reads a"b,c comes out as "a""b,c" with the
    // outer quotes included.
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        return field;
    }
    std::string quoted = "\"";
    for (const char c : field) {
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

}  // namespace

std::string CsvRow(const std::vector<std::string> &cells)
{
    std::string row;
    for (size_t i = 0; i < cells.size(); ++i) {
        // An empty cell still gets its comma, so the number of fields in a row does not depend on
        // which values are known.
        row += (i > 0 ? "," : "") + CsvField(cells[i]);
    }
    return row + "\r\n";  // RFC 4180 line ends
}

namespace {

// Borrows the string's own buffer: the pointer holds only while the string lives unchanged.
const uint8_t *Bytes(const std::string &text)
{
    return reinterpret_cast<const uint8_t *>(text.data());
}

// "camhost: camhost 1.0.0, plug-in PATH (build-id word 0x...), from ... to ..., lot ..."
std::string ProvenanceText(const Provenance &provenance)
{
    std::string text =
        "camhost: camhost " + provenance.camhostVersion + ", plug-in " +
        EscapedText(provenance.pluginPath) + " (" +
        (provenance.pluginBuildIdWord ? "build-id word " + Hex32(*provenance.pluginBuildIdWord)
                                      : std::string("no build-id word")) +
        "), from " + provenance.started + " to " + provenance.ended;
    // An empty lot or station is left out here, where SummaryJson writes null.
    if (!provenance.lot.empty()) {
        text += ", lot \"" + EscapedText(provenance.lot) + "\"";
    }
    if (!provenance.station.empty()) {
        text += ", station \"" + EscapedText(provenance.station) + "\"";
    }
    return text + "\n";
}

// What the register made of the batch; its trouble on a line of its own.
std::string RegisterText(const RegisterReport &registry)
{
    // An empty target means there is no register to report on, so the summary gets no line for it.
    if (registry.target.empty()) {
        return {};
    }
    const std::string name = "camhost: register " + EscapedText(registry.target);
    std::string text;
    // The counts are left out only when an error kept everything from being registered. With no
    // error they appear even if all are 0, and after a partial update both this line and the error
    // line appear.
    if (registry.Registered() > 0 || registry.error.empty()) {
        text = name + ": " + std::to_string(registry.Registered()) +
               " images registered: " + std::to_string(registry.first) + " first, " +
               std::to_string(registry.recheck) + " re-check, " +
               std::to_string(registry.duplicate) +
               " duplicate (serial number first registered for another image), " +
               std::to_string(registry.noSerial) + " without serial number\n";
    }
    if (!registry.error.empty()) {
        text += name +
                (registry.Registered() == 0
                     ? " was not updated"
                     : " was not updated for the other " + std::to_string(registry.notRegistered) +
                           " judged images") +
                ": " + EscapedText(registry.error) + "\n";
    }
    return text;
}

// The order of the counts in SummaryText, which shows only the verdicts listed here. SummaryJson
// names its verdicts separately, so a new one has to be added in both places.
constexpr ImageVerdict kVerdictOrder[] = {ImageVerdict::kAccepted, ImageVerdict::kNotChecked,
                                          ImageVerdict::kRejected, ImageVerdict::kBadInput};

}  // namespace

std::string BatchHeader(BatchFormat format)
{
    std::vector<std::string> titles;
    for (const BatchColumn &column : kBatchColumns) {
        // Titles of CSV-only columns are collected for the text table too, because TextRow matches
        // cells to columns by index and drops them itself.
        titles.push_back(format == BatchFormat::kCsv ? column.csvName : column.title);
    }
    switch (format) {
        case BatchFormat::kText:
            return TextRow(titles);
        case BatchFormat::kCsv:
            titles.push_back(kCsvProblemColumn);
            return CsvRow(titles);
        case BatchFormat::kJsonl:
            // JSON Lines has no header line, as each object carries its own keys; the result is an
            // empty string.
            break;
    }
    return {};
}

std::string RenderBatchRow(BatchFormat format, const std::string &path, const HostFacts *facts,
                           const std::string &problem)
{
    if (format == BatchFormat::kJsonl) {
        // With facts the whole object comes from RenderJson, and `path` and `problem` are not
        // used. Without them there is only a path and a reason, so a small object is built here.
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
    // Each cell starts as the "no value" mark, "-" in text and empty in CSV, so the code below
    // sets only what is known. A bad input keeps the mark in every column between the verdict and
    // the path.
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
        // A serial number is shown only when its status is 0; otherwise the mark stays and the
        // bytes are not read.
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
    // Pushed even when empty, to match the tenth title in BatchHeader. The text table has no such
    // column and shows the problem in place of the path.
    cells.push_back(facts == nullptr ? problem : "");
    return CsvRow(cells);
}

std::string SummaryText(const Summary &summary, const std::vector<BatchItem> &items)
{
    std::string text = ProvenanceText(summary.provenance);
    text += "camhost: " + std::to_string(summary.done) + " images";
    // With 12 of 40 images done, an interrupted batch reads "12 images of 40 (interrupted)"; a
    // finished one gives only the first number.
    if (summary.interrupted) {
        text += " of " + std::to_string(summary.total) + " (interrupted)";
    }
    // The first count follows a colon, the later ones a comma.
    const char *separator = ": ";
    for (const ImageVerdict verdict : kVerdictOrder) {
        text +=
            separator + std::to_string(summary.Count(verdict)) + " " + ImageVerdictName(verdict);
        separator = ", ";
    }
    text += "\n";
    // The indices of a duplicate are positions in `items` and are not range-checked, so `items`
    // must be the same list, in the same order, that the duplicates were found in.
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
    return text + RegisterText(summary.registry);
}

std::string SummaryJson(const Summary &summary, const std::vector<BatchItem> &items)
{
    std::string out;
    JsonWriter json(out, JsonLayout::kOneLine);
    json.BeginObject();
    json.Key("summary");
    json.BeginObject();
    // `images` is the size of the batch and `reported` the number done; they can differ when the
    // batch was interrupted.
    json.Field("images", summary.total);
    json.Field("reported", summary.done);
    json.Field("interrupted", summary.interrupted);
    json.Field("accepted", summary.Count(ImageVerdict::kAccepted));
    json.Field("notChecked", summary.Count(ImageVerdict::kNotChecked));
    json.Field("rejected", summary.Count(ImageVerdict::kRejected));
    json.Field("badInput", summary.Count(ImageVerdict::kBadInput));
    // Serial numbers and fuse ids share this layout. Only serial numbers get the readable form as
    // well, since SerialShown drops trailing zero bytes while `hex` keeps every byte.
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
                // Walks the same indices again so that entry n here belongs to entry n of `paths`.
                // If only the second of two paths is not UTF-8, the array holds null and then that
                // path's hex.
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
    const Provenance &provenance = summary.provenance;
    json.Key("provenance");
    json.BeginObject();
    json.Field("camhostVersion", provenance.camhostVersion);
    json.Key("plugin");
    json.BeginObject();
    PathField(json, "path", provenance.pluginPath);
    // A plain JSON number or null, where ProvenanceText shows the same word in hex.
    OptionalNumber(json, "buildIdWord", provenance.pluginBuildIdWord);
    json.EndObject();
    json.Field("started", provenance.started);
    json.Field("ended", provenance.ended);
    // Keeps the key in the object when there is no text, so a reader finds null instead of a
    // missing key.
    const auto optionalText = [&](const char *key, const std::string &text) {
        json.Key(key);
        if (text.empty()) {
            json.Null();
        } else {
            json.String(text);
        }
    };
    optionalText("lot", provenance.lot);
    optionalText("station", provenance.station);
    json.EndObject();
    const RegisterReport &registry = summary.registry;
    json.Key("register");
    // The key is written before this test, so a value must follow in both branches: null without a
    // register, an object with one.
    if (registry.target.empty()) {
        json.Null();
    } else {
        json.BeginObject();
        json.Field("target", registry.target);
        json.Field("registered", registry.Registered());
        json.Field("first", registry.first);
        json.Field("recheck", registry.recheck);
        json.Field("duplicate", registry.duplicate);
        json.Field("noSerial", registry.noSerial);
        // Written in every case, whereas RegisterText mentions this count only after a partial
        // update.
        json.Field("notRegistered", registry.notRegistered);
        optionalText("error", registry.error);
        json.EndObject();
    }
    json.Field("exitStatus", summary.ExitStatus());
    // Closes the object under "summary", then the outer one.
    json.EndObject();
    json.EndObject();
    return out;
}

}  // namespace camhost
