// One host session: load the plug-in, drive it through its two interfaces as the camera host
// does, unload it, and collect its answers and the records it emitted on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/camhost/host_facts.h"
#include "tools/camhost/sample_image.h"

namespace camhost {

struct HostRequest {
    std::string pluginPath;  // empty: beside camhost, the installed library folder, the loader
    std::string sensorName;
    int32_t sensorIndex = 0;
    std::optional<int32_t> logLevel;  // unset: leave gHalLogLevel alone
};

struct SessionResult {
    bool ok = false;
    std::string error;       // one line, for "camhost: " + error
    std::string pluginPath;  // the file the loader actually mapped
    PluginAnswers answers;
    std::vector<LogRecord> records;             // in emission order, load and unload included
    std::optional<uint32_t> recordBuildIdWord;  // from the first record that carried one
};

// `image` must hold a whole image: SetOTP reads kOtpImageSize bytes without a length.
SessionResult RunHostSession(const HostRequest &request, const OtpImage &image);

}  // namespace camhost
