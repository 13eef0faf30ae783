#include "tools/camhost/register/register_modes.h"

#include <cstdio>

#include "tools/camhost/exit_status.h"
#include "tools/camhost/json_writer.h"
#include "tools/camhost/output_file.h"
#include "tools/camhost/register/register.h"
#include "tools/camhost/report.h"
#include "tools/camhost/report_fields.h"

namespace camhost {
namespace {

// The export's columns, in order.
constexpr const char *kExportColumns[] = {
    "registered_at", "lot",     "station",  "serial_number", "serial_hex",      "fuse_id",
    "sha256",        "verdict", "register", "path",          "camhost_version", "build_id_word"};

std::string Hex(const std::string &bytes)
{
    return HexString(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

std::string ExportRow(const Registration &row)
{
    return CsvRow({row.time, row.lot, row.station, row.serialText,
                   row.serial ? Hex(*row.serial) : "", Hex(row.fuseid), Hex(row.sha256),
                   row.verdict, row.status, row.path, row.camhostVersion,
                   row.pluginBuildIdWord ? Hex32(*row.pluginBuildIdWord) : ""});
}

std::string LookupLine(const Registration &row)
{
    return row.time + "  lot \"" + EscapedText(row.lot) + "\"  station \"" +
           EscapedText(row.station) + "\"  " + row.verdict + "  " + row.status + "  sha256 " +
           Hex(row.sha256) + "  " + EscapedText(row.path) + "\n";
}

}  // namespace

int RunLookup(const Options &options)
{
    OpenedRegister opened = OpenRegister(options.registerTarget, RegisterAccess::kExisting);
    if (!opened.open) {
        return Trouble(opened.error);
    }
    OutputFile out;
    out.OpenStdout();
    size_t found = 0;
    // A serial number shows as printable text or hex: anything else is in no register.
    std::string error;
    if (IsUtf8(options.lookupSerial)) {
        error = opened.open->Lookup(options.lookupSerial, [&](const Registration &row) {
            out.Write(LookupLine(row));
            ++found;
        });
    }
    if (const std::string written = out.Commit(); !written.empty()) {
        return Trouble(written);
    }
    if (!error.empty()) {
        return Trouble(error);
    }
    if (found == 0) {
        std::fputs(
            ProblemLine("serial number \"" + options.lookupSerial + "\" is not in the register " +
                        ShownRegisterTarget(options.registerTarget))
                .c_str(),
            stderr);
        return kExitFinding;
    }
    return kExitAccepted;
}

int RunExport(const Options &options)
{
    OpenedRegister opened = OpenRegister(options.registerTarget, RegisterAccess::kExisting);
    if (!opened.open) {
        return Trouble(opened.error);
    }
    OutputFile out;
    if (options.outputPath.empty()) {
        out.OpenStdout();
    } else if (const std::string error = out.Open(options.outputPath, options.force);
               !error.empty()) {
        return Trouble(error);
    }
    out.Write(
        CsvRow(std::vector<std::string>(std::begin(kExportColumns), std::end(kExportColumns))));
    const std::string error =
        opened.open->Export([&](const Registration &row) { out.Write(ExportRow(row)); });
    if (!error.empty()) {
        out.Discard();
        return Trouble(error);
    }
    if (const std::string written = out.Commit(); !written.empty()) {
        return Trouble(written);
    }
    return kExitAccepted;
}

}  // namespace camhost
