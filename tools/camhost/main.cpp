// camhost: plays the camera host against the K402MBQNV plug-in and reports what it answers, for
// one image or a batch; also lists the plug-in's log dictionary and repairs checksums.
#include <sys/stat.h>

#include <cstdio>
#include <string>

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
#include "tools/camhost/plugin_session.h"
#include "tools/camhost/report.h"
#include "tools/camhost/sample_image.h"

namespace camhost {
namespace {

int Fail(const std::string &message)
{
    std::fprintf(stderr, "camhost: %s\n", message.c_str());
    return kExitTrouble;
}

int WriteSample(const Options &options)
{
    const OtpImage image = SampleImage(options.serial ? *options.serial : kSampleSerial);
    const std::string error =
        WriteNewFile(options.samplePath, image.data(), image.size(), options.force);
    if (!error.empty()) {
        return Fail(error);
    }
    std::printf("camhost: wrote %s: sample image of %zu bytes, checksum 0x%04X\n",
                options.samplePath.c_str(), image.size(), ComputeChecksum(image));
    return kExitAccepted;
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
            return Fail(read.error);
        }
        image = std::move(read.image);
    }

    const HostRequest request = RequestFor(options);
    SessionResult session = RunHostSession(request, image);
    if (!session.ok) {
        return Fail(session.error);
    }
    const std::optional<uint32_t> buildIdWord = ReadBuildIdWord(session.pluginPath);
    const HostFacts facts =
        CollectFacts(request, options.imagePath, image, std::move(session), buildIdWord);

    if (options.json) {
        std::fputs(RenderJson(facts).c_str(), stdout);
    } else {
        // The records first, as they were emitted during the run, then the report.
        for (const LogRecord &record : facts.records) {
            std::fprintf(stderr, "%s\n", HiLogLine(record).c_str());
        }
        std::fflush(stderr);
        std::fputs(RenderText(facts).c_str(), stdout);
    }
    return ExitStatusFor(facts.answers.finalVerdict);
}

int Formats(const Options &options)
{
    const FormatsListing listing = ListFormats(FindPluginFile(options.pluginPath), options.json);
    if (!listing.ok) {
        return Fail(listing.error);
    }
    std::fputs(listing.output.c_str(), stdout);
    return kExitAccepted;
}

bool SameFile(const std::string &a, const std::string &b)
{
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int FixChecksum(const Options &options)
{
    ImageRead read = ReadImageFile(options.fixInput);
    if (!read.ok) {
        return Fail(read.error);
    }
    OtpImage &image = read.image;
    const uint8_t moduleId = image[HalCamera::kOtpModuleIdOffset];
    if (moduleId != HalCamera::kOtpChecksummedModuleId) {
        char text[64];
        std::snprintf(text, sizeof(text), "0x%02X carries no checksum (only 0x%02X does)", moduleId,
                      HalCamera::kOtpChecksummedModuleId);
        return Fail(options.fixInput + ": module id " + text + "; nothing to fix");
    }
    if (!options.force && SameFile(options.fixInput, options.fixOutput)) {
        return Fail(options.fixOutput + ": is IN itself; camhost rewrites it only with --force");
    }
    const uint16_t old = StoredChecksum(image);
    StoreChecksum(image);
    const std::string error =
        WriteNewFile(options.fixOutput, image.data(), image.size(), options.force);
    if (!error.empty()) {
        return Fail(error);
    }
    std::printf("camhost: wrote %s: checksum 0x%04X -> 0x%04X%s\n", options.fixOutput.c_str(), old,
                StoredChecksum(image), old == StoredChecksum(image) ? " (it was right)" : "");
    return kExitAccepted;
}

int Version(const Options &options)
{
    const std::string plugin = FindPluginFile(options.pluginPath);
    const PluginBuildId read = ReadPluginBuildId(plugin);
    if (!read.error.empty()) {
        return Fail(read.error);
    }
    char wordText[32] = "no build-id word found";
    if (read.word) {
        std::snprintf(wordText, sizeof(wordText), "build-id word 0x%08X", *read.word);
    }
    std::printf("camhost %s (plug-in %s, %s)\n", CAMHOST_VERSION, plugin.c_str(), wordText);
    return kExitAccepted;
}

}  // namespace
}  // namespace camhost

int main(int argc, char **argv)
{
    using namespace camhost;
    const ParseResult parsed = ParseOptions(argc, argv);
    if (!parsed.ok) {
        return Fail(parsed.error);
    }
    switch (parsed.options.mode) {
        case Mode::kHelp:
            PrintHelp(stdout);
            return kExitAccepted;
        case Mode::kWriteSample:
            return WriteSample(parsed.options);
        case Mode::kBatch:
            return RunBatch(parsed.options);
        case Mode::kFormats:
            return Formats(parsed.options);
        case Mode::kFixChecksum:
            return FixChecksum(parsed.options);
        case Mode::kVersion:
            return Version(parsed.options);
        case Mode::kRun:
            break;
    }
    return RunHost(parsed.options);
}
