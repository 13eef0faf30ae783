// Command line of camhost: what to run (the host flow, --write-sample or --help) and with what.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace camhost {

// The default sensor name ends in a maker suffix, so that the default run resolves a maker.
inline constexpr const char *kDefaultSensorName = "K402MBQNV_SUNNY";
inline constexpr int32_t kDefaultSensorIndex = 0;

enum class Mode { kRun, kWriteSample, kHelp };

struct Options {
    Mode mode = Mode::kRun;
    // Host flow.
    std::string pluginPath;  // empty: the default lookup
    std::string sensorName = kDefaultSensorName;
    int32_t sensorIndex = kDefaultSensorIndex;
    std::optional<int32_t> logLevel;  // unset: the plug-in keeps its own gHalLogLevel
    bool json = false;
    std::string imagePath;  // empty: the built-in sample image
    // --write-sample.
    std::string samplePath;
    std::optional<std::string> serial;  // unset: the built-in sample's serial number
    bool force = false;
};

struct ParseResult {
    bool ok = false;
    Options options;
    std::string error;  // one line, without the "camhost: " prefix
};

ParseResult ParseOptions(int argc, char **argv);

void PrintHelp(std::FILE *out);

}  // namespace camhost
