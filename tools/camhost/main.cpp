// camhost: plays the camera host against the K402MBQNV plug-in and reports what it answers.
#include <cstdio>
#include <string>

#include "generic/otp_layout.h"
#include "tools/camhost/build_id.h"
#include "tools/camhost/host_facts.h"
#include "tools/camhost/image_file.h"
#include "tools/camhost/options.h"
#include "tools/camhost/plugin_session.h"
#include "tools/camhost/report.h"
#include "tools/camhost/sample_image.h"

namespace camhost {
namespace {

constexpr int kExitUsage = 2;  // usage and input errors; 0 and 1 follow the verdict

int Fail(const std::string &message)
{
    std::fprintf(stderr, "camhost: %s\n", message.c_str());
    return kExitUsage;
}

int WriteSample(const Options &options)
{
    const OtpImage image = SampleImage(options.serial ? *options.serial : kSampleSerial);
    const std::string error = WriteImageFile(options.samplePath, image, options.force);
    if (!error.empty()) {
        return Fail(error);
    }
    std::printf("camhost: wrote %s: sample image of %zu bytes, checksum 0x%04X\n",
                options.samplePath.c_str(), image.size(), ComputeChecksum(image));
    return 0;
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

    HostRequest request;
    request.pluginPath = options.pluginPath;
    request.sensorName = options.sensorName;
    request.sensorIndex = options.sensorIndex;
    request.logLevel = options.logLevel;
    SessionResult session = RunHostSession(request, image);
    if (!session.ok) {
        return Fail(session.error);
    }

    HostFacts facts;
    facts.pluginPath = session.pluginPath;
    facts.pluginBuildIdWord = ReadBuildIdWord(session.pluginPath);
    facts.recordBuildIdWord = session.recordBuildIdWord;
    facts.imagePath = options.imagePath;
    facts.imageSize = image.size();
    facts.moduleId = image[HalCamera::kOtpModuleIdOffset];
    facts.vendorId = image[HalCamera::kOtpVendorIdOffset];
    facts.storedChecksum = StoredChecksum(image);
    facts.computedChecksum = ComputeChecksum(image);
    facts.sensorNameSet = options.sensorName;
    facts.sensorIndexSet = options.sensorIndex;
    facts.logLevel = options.logLevel;
    facts.answers = std::move(session.answers);
    facts.records = std::move(session.records);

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
            return 0;
        case Mode::kWriteSample:
            return WriteSample(parsed.options);
        case Mode::kRun:
            break;
    }
    return RunHost(parsed.options);
}
