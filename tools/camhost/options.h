// Command line of camhost: what to run (one image, a batch, the format dictionary, a checksum
// repair, --write-sample, --version or --help) and with what.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace camhost {

// The default sensor name ends in a maker suffix, so that the default run resolves a maker.
inline constexpr const char *kDefaultSensorName = "K402MBQNV_SUNNY";
inline constexpr int32_t kDefaultSensorIndex = 0;
// More worker processes than this only add start-up cost and memory.
inline constexpr unsigned kMaxJobs = 1024;

// The time a plug-in child has for its load and for each image (--timeout). A judgment takes
// milliseconds and a load well under a second even under an emulator or a sanitizer: ten
// seconds is far more than a slow station needs, and a hung build still costs the line only
// seconds per image.
inline constexpr unsigned kDefaultTimeoutSeconds = 10;
inline constexpr unsigned kMaxTimeoutSeconds = 86400;

enum class Mode { kRun, kBatch, kWriteSample, kFormats, kFixChecksum, kVersion, kHelp };

enum class BatchFormat { kText, kCsv, kJsonl };

struct Options {
    Mode mode = Mode::kRun;
    // Host flow, one image or a batch.
    std::string pluginPath;  // empty: the default lookup
    std::string sensorName = kDefaultSensorName;
    int32_t sensorIndex = kDefaultSensorIndex;
    std::optional<int32_t> logLevel;  // unset: the plug-in keeps its own gHalLogLevel
    unsigned timeoutSeconds = kDefaultTimeoutSeconds;
    bool json = false;      // one image, and --formats
    std::string imagePath;  // one image; empty: the built-in sample image
    // Batch.
    std::vector<std::string> paths;  // files and directories, as given
    BatchFormat format = BatchFormat::kText;
    unsigned jobs = 0;       // 0: the number of online CPUs
    std::string outputPath;  // empty: stdout
    // --write-sample.
    std::string samplePath;
    std::optional<std::string> serial;  // unset: the built-in sample's serial number
    // --fix-checksum.
    std::string fixInput;
    std::string fixOutput;
    // --write-sample, --fix-checksum and --output: replace an existing file.
    bool force = false;
};

struct ParseResult {
    bool ok = false;
    Options options;
    std::string error;  // one line, without the "camhost: " prefix
};

// GNU conventions through getopt_long: "--opt=value" or "--opt value", unique prefixes of long
// names, combined short options, options anywhere among the PATHs, "--" ends the options.
// argv may be permuted.
ParseResult ParseOptions(int argc, char **argv);

// What --help prints.
std::string HelpText();

}  // namespace camhost
