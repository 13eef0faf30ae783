// Reading an OTP image from a file, with one-line errors that name the file.
#pragma once

#include <sys/types.h>

#include <string>

#include "tools/camhost/sample_image.h"

namespace camhost {

struct ImageRead {
    bool ok = false;
    OtpImage image;
    std::string error;  // "PATH: problem"
};

// Accepts exactly kOtpImageSize bytes from a regular file; anything else is an error, so that
// the plug-in is never handed a shorter buffer. Never blocks on a named pipe or a device.
// `buffer`: storage to read into, so that a batch reuses one buffer for all its images.
ImageRead ReadImageFile(const std::string &path, OtpImage buffer = {});

// "a named pipe", "a directory", ...: the type of a file that is not a regular file.
const char *FileKind(mode_t mode);

// "PATH: a named pipe, not a regular file; ...", for any file type other than a regular file.
std::string NotARegularFile(const std::string &path, mode_t mode);

// The whole buffer, across short writes and signals; false with errno set on failure.
bool WriteAll(int fd, const void *bytes, size_t size);

}  // namespace camhost
