// The host session that the command line asks for, the same for one image and for a batch.
#pragma once

#include "tools/camhost/options.h"
#include "tools/camhost/plugin_session.h"

namespace camhost {

// The plug-in resolved by the default lookup when --plugin is not given.
HostRequest RequestFor(const Options &options);

}  // namespace camhost
