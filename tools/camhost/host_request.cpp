#include "tools/camhost/host_request.h"

namespace camhost {

HostRequest RequestFor(const Options &options)
{
    HostRequest request;
    request.pluginPath = FindPluginFile(options.pluginPath);
    request.sensorName = options.sensorName;
    request.sensorIndex = options.sensorIndex;
    request.logLevel = options.logLevel;
    return request;
}

}  // namespace camhost
