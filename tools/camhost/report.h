// The report of one run: aligned text for people, one JSON object for scripts, and the
// plug-in's records as HiLog lines.
#pragma once

#include <string>

#include "tools/camhost/host_facts.h"

namespace camhost {

std::string RenderText(const HostFacts &facts);
std::string RenderJson(const HostFacts &facts);

// "I 0xD002BA0/SensorSpec: text", as HiLog shows a record (trailing newlines dropped).
std::string HiLogLine(const LogRecord &record);

}  // namespace camhost
