// camhost: plays the camera host against the K402MBQNV plug-in and reports what it answers, for
// one image or a batch; also lists the plug-in's log dictionary and repairs checksums.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "generic/otp_check.h"
#include "generic/otp_layout.h"
#include "tools/camhost/batch.h"
#include "tools/camhost/build_id.h"
#include "tools/camhost/exit_status.h"
#include "tools/camhost/formats.h"
#include "tools/camhost/host_facts.h"
#include "tools/camhost/host_request.h"
#include "tools/camhost/image_file.h"
#include "tools/camhost/options.h"
#include "tools/camhost/output_file.h"
#include "tools/camhost/plugin_child.h"
#include "tools/camhost/plugin_session.h"
#include "tools/camhost/register/register_modes.h"
#include "tools/camhost/report.h"
#include "tools/camhost/report_fields.h"
#include "tools/camhost/sample_image.h"
#include "tools/common/file_facts.h"

namespace camhost {
namespace {

// `text` on stdout, then `status`; a failed write is trouble.
int Print(const std::string &text, int status)
{
    OutputFile out;
    out.OpenStdout();
    out.Write(text);
    const std::string error = out.Commit();
    return error.empty() ? status : Trouble(error);
}

// The image as the file `path`, then `done` said: on stdout, unless the image went there.
int WriteImage(const std::string &path, const OtpImage &image, bool force, const std::string &done)
{
    EndWritesOnStopSignals();
    OutputFile file;
    std::string error = file.Open(path, force);
    if (error.empty()) {
        file.Write(std::string_view(reinterpret_cast<const char *>(image.data()), image.size()));
        error = file.Commit();
    }
    if (!error.empty()) {
        return Trouble(error);
    }
    if (file.IsStdout()) {
        std::fputs(done.c_str(), stderr);
        return kExitAccepted;
    }
    return Print(done, kExitAccepted);
}

int WriteSample(const Options &options)
{
    const OtpImage image = SampleImage(options.serial ? *options.serial : kSampleSerial);
    return WriteImage(options.samplePath, image, options.force,
                      "camhost: wrote " + EscapedText(options.samplePath) + ": sample image of " +
                          std::to_string(image.size()) + " bytes, checksum " +
                          Hex16(ComputeChecksum(image)) + "\n");
}

int RunHost(const Options &options)
{
    // The image is complete before the plug-in is even loaded: SetOTP takes no length.
    OtpImage image;
    if (options.imagePath.empty()) {
        image = SampleImage();
    } else {
        ImageRead read = ReadImageFile(options.imagePath);
        if (!read.ok) {
            return Trouble(read.error);
        }
        image = std::move(read.image);
    }

    HostRequest request;
    if (const std::string error = RequestFor(options, request); !error.empty()) {
        return Trouble(error);
    }
    // The file read and checked once; the child loads that very copy.
    std::optional<uint32_t> buildIdWord;
    if (const std::string error = CheckAndCopyPlugin(request, buildIdWord); !error.empty()) {
        return Trouble(error);
    }
    PluginOutput pluginOutput;
    if (const std::string error = pluginOutput.Open(); !error.empty()) {
        return Trouble(error);
    }
    SessionResult session = RunSessionInChild(request, image, options.timeoutSeconds, pluginOutput);
    pluginOutput.Finish();
    if (!session.ok) {
        const std::string shown =
            options.imagePath.empty() ? "the built-in sample" : options.imagePath;
        return Trouble(session.unanswered ? shown + ": " + session.error : session.error);
    }
    const HostFacts facts =
        CollectFacts(request, options.imagePath, image, std::move(session), buildIdWord);

    const int status = ExitStatusFor(facts.answers.finalVerdict);
    if (options.json) {
        return Print(RenderJson(facts), status);
    }
    // The records first, as they were emitted during the run, then the report.
    for (const LogRecord &record : facts.records) {
        std::fprintf(stderr, "%s\n", HiLogLine(record).c_str());
    }
    std::fflush(stderr);
    return Print(RenderText(facts), status);
}

int Formats(const Options &options)
{
    const PluginLookup plugin = FindPluginFile(options.pluginPath, /*toLoad=*/false);
    if (!plugin.error.empty()) {
        return Trouble(plugin.error);
    }
    const FormatsListing listing = ListFormats(plugin.path, options.json);
    if (!listing.ok) {
        return Trouble(listing.error);
    }
    return Print(listing.output, kExitAccepted);
}

int FixChecksum(const Options &options)
{
    ImageRead read = ReadImageFile(options.fixInput);
    if (!read.ok) {
        return Trouble(read.error);
    }
    OtpImage &image = read.image;
    const uint8_t moduleId = image[HalCamera::kOtpModuleIdOffset];
    if (moduleId != HalCamera::kOtpChecksummedModuleId) {
        char text[64];
        std::snprintf(text, sizeof(text), "0x%02X carries no checksum (only 0x%02X does)", moduleId,
                      HalCamera::kOtpChecksummedModuleId);
        return Trouble(options.fixInput + ": module id " + text + "; nothing to fix");
    }
    if (!options.force && cam_files::SameFile(options.fixInput, options.fixOutput)) {
        return Trouble(options.fixOutput + ": is IN itself; camhost rewrites it only with --force");
    }
    const uint16_t old = StoredChecksum(image);
    StoreChecksum(image);
    const uint16_t fixed = StoredChecksum(image);
    if (old != fixed) {
        std::fprintf(stderr,
                     "camhost: warning: a recomputed checksum also hides any corruption of %s; "
                     "fix only an image edited on purpose, never a module's dump\n",
                     EscapedText(options.fixInput).c_str());
    }
    return WriteImage(options.fixOutput, image, options.force,
                      "camhost: wrote " + EscapedText(options.fixOutput) + ": checksum " +
                          Hex16(old) + " -> " + Hex16(fixed) +
                          (old == fixed ? " (it was right)" : "") + "\n");
}

int Version(const Options &options)
{
    const PluginLookup lookup = FindPluginFile(options.pluginPath);
    if (!lookup.error.empty()) {
        return Trouble(lookup.error);
    }
    const std::string &plugin = lookup.path;
    const PluginBuildId read = ReadPluginBuildId(plugin);
    if (!read.error.empty()) {
        return Trouble(read.error);
    }
    const std::string wordText =
        read.word ? "build-id word " + Hex32(*read.word) : std::string("no build-id word found");
    return Print(std::string("camhost ") + CAMHOST_VERSION + " (plug-in " + EscapedText(plugin) +
                     ", " + wordText + ")\n",
                 kExitAccepted);
}

int Run(const Options &options)
{
    switch (options.mode) {
        case Mode::kHelp:
            return Print(HelpText(), kExitAccepted);
        case Mode::kWriteSample:
            return WriteSample(options);
        case Mode::kBatch:
            return RunBatch(options);
        case Mode::kFormats:
            return Formats(options);
        case Mode::kFixChecksum:
            return FixChecksum(options);
        case Mode::kVersion:
            return Version(options);
        case Mode::kLookup:
            return RunLookup(options);
        case Mode::kExport:
            return RunExport(options);
        case Mode::kRun:
            break;
    }
    return RunHost(options);
}

}  // namespace
}  // namespace camhost

int main(int argc, char **argv)
{
    using namespace camhost;
    // A file-size limit (ulimit -f) makes a write fail with "File too large", which camhost
    // reports and cleans up after, instead of killing it mid-row.
    std::signal(SIGXFSZ, SIG_IGN);
    // The plug-in's children are judged by how they end: an ignored SIGCHLD, inherited from
    // whoever started camhost, would have them reaped unseen.
    std::signal(SIGCHLD, SIG_DFL);
    const pid_t camhostPid = getpid();
    try {
        // Before anything opens a file, which would otherwise take the number of a closed one.
        if (const std::string error = ReopenClosedStandardDescriptors(); !error.empty()) {
            return Trouble(error);
        }
        const ParseResult parsed = ParseOptions(argc, argv);
        const int status = parsed.ok ? Run(parsed.options) : Trouble(parsed.error);
        if (const std::string error = CloseStdout(); !error.empty()) {
            return Trouble(error);
        }
        return status;
    } catch (const std::bad_alloc &) {
        // Unwound: every temporary file removed on the way. Said without allocating.
        static const char kMessage[] = "camhost: memory exhausted\n";
        (void)!write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
        if (getpid() != camhostPid) {
            _exit(kExitTrouble);  // a child that got here: none of the parent's exit work
        }
        return kExitTrouble;
    }
}
