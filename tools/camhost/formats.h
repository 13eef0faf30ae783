// --formats: the plug-in's log dictionary read from its file, for turning dictionary records
// (build-id word + format offset) back into text.
#pragma once

#include <string>

namespace camhost {

struct FormatsListing {
    bool ok = false;
    std::string output;  // text or one JSON object, for stdout
    std::string error;   // "PATH: problem"
};

FormatsListing ListFormats(const std::string &pluginPath, bool json);

}  // namespace camhost
