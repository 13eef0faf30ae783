// camhost --register DB --lookup SERIAL and --register DB --export: the register read back.
#pragma once

#include "tools/camhost/options.h"

namespace camhost {

// Every registration of the serial number, one line each; exit 0 when found, 1 when not.
int RunLookup(const Options &options);

// Every registration as CSV, on stdout or to --output FILE.
int RunExport(const Options &options);

}  // namespace camhost
