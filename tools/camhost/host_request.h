// The host session that the command line asks for, the same for one image and for a batch.
#pragma once

#include <string>

#include "tools/camhost/options.h"
#include "tools/camhost/plugin_session.h"

namespace camhost {

// `request` as the options ask, its plug-in file resolved (FindPluginFile). Empty, else why no
// plug-in file was found.
std::string RequestFor(const Options &options, HostRequest &request);

}  // namespace camhost
