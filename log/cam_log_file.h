// Plain-file log for the host: one time-stamped line appended per call, one file per minute.
#pragma once

#include "log/hal_export.h"

// Appends "\nMM-DD hh:mm:ss.uuuuuu  pid tid message" to CAM_LOG_FILE_DIR
// "camera_MM_DD_hh_mm.log". Never fails visibly: a record that cannot be written is dropped.
CAM_EXPORT void CamLogPrintFile(const char *format, ...) __attribute__((format(printf, 1, 2)));
