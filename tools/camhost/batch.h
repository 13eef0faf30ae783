// Batch mode: many images, each judged by a freshly loaded plug-in in one of N worker
// processes, the results in input order, a summary with the serial numbers and fuse ids that
// occur on more than one image.
#pragma once

#include "tools/camhost/options.h"

namespace camhost {

// The whole batch; the process's exit status (ExitStatus): accepted when every image is
// accepted or not checked, a finding for a rejected image or a duplicate serial number, trouble
// for a bad input or anything that stops the batch, or interrupted.
int RunBatch(const Options &options);

}  // namespace camhost
