// camhost run as a subprocess by the C++ tests: behind the emulator of a cross build, its
// output caught in files, and killed if it outlives a deadline (a hang is a fault some cases
// catch).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace camhost_test {

struct Outcome {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::filesystem::path &path);

// `args` after camhost's own path (CAMHOST_PATH unless `camhost` names another copy); its
// stdout and stderr in files in `outputDir`; run in `workingDir` when given, else in ours.
Outcome RunCamhost(const std::vector<std::string> &args, const std::filesystem::path &outputDir,
                   const std::string &camhost = CAMHOST_PATH,
                   const std::optional<std::filesystem::path> &workingDir = std::nullopt);

}  // namespace camhost_test
