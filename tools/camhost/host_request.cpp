/*
 * Copies the host settings out of the parsed options and resolves the plug-in path, passing on the
 * lookup's error text unchanged.
 */
#include "tools/camhost/host_request.h"

#include <utility>

namespace camhost {

std::string RequestFor(const Options &options, HostRequest &request)
{
    PluginLookup lookup = FindPluginFile(options.pluginPath);
    request.pluginPath = std::move(lookup.path);
    request.sensorName = options.sensorName;
    request.sensorIndex = options.sensorIndex;
    request.logLevel = options.logLevel;
    return lookup.error;
}

}  // namespace camhost
