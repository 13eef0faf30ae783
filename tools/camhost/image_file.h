// Reading an OTP image from a file, and writing one, with one-line errors that name the file.
#pragma once

#include <string>

#include "tools/camhost/sample_image.h"

namespace camhost {

struct ImageRead {
    bool ok = false;
    OtpImage image;
    std::string error;  // "PATH: problem"
};

// Accepts exactly kOtpImageSize bytes from a file (or a pipe); anything else is an error, so
// that the plug-in is never handed a shorter buffer.
ImageRead ReadImageFile(const std::string &path);

// Empty on success. Never replaces an existing file unless `overwrite`.
std::string WriteImageFile(const std::string &path, const OtpImage &image, bool overwrite);

}  // namespace camhost
