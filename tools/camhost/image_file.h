// Reading an OTP image from a file, with one-line errors that name the file.
#pragma once

#include <sys/types.h>

#include <cerrno>

#include <string>

#include "tools/camhost/sample_image.h"
#include "tools/common/file_facts.h"

namespace camhost {

struct ImageRead {
    bool ok = false;
    OtpImage image;
    std::string error;  // "PATH: problem"
    // No descriptor was left to open the image or its folder (OutOfDescriptors): not the
    // image's fault, and every image after it would fail the same way.
    bool outOfDescriptors = false;
};

// EMFILE or ENFILE: the process or the system has no descriptor left for another file.
inline bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

using cam_files::FileId;
using cam_files::FileKind;

// Accepts exactly kOtpImageSize bytes from a regular file; anything else is an error, so that
// the plug-in is never handed a shorter buffer. Never blocks on a named pipe or a device.
// `buffer`: storage to read into, so that a batch reuses one buffer for all its images.
// The path as the user gave it: a symbolic link is followed.
ImageRead ReadImageFile(const std::string &path, OtpImage buffer = {});

// An image of a batch: `name` in the open directory `directoryFd` (or AT_FDCWD), `shownPath` for
// messages. Only a link that the walk followed is followed again: `linkTarget` is the file it
// led to then, and it must lead there still. Without one, a symbolic link found there now was
// swapped in after the walk and is refused.
ImageRead ReadWalkedImage(int directoryFd, const char *name, const std::string &shownPath,
                          const FileId *linkTarget, OtpImage buffer);

// "PATH: a named pipe, not a regular file; ...", for any file type other than a regular file.
std::string NotARegularFile(const std::string &path, mode_t mode);

// The whole buffer, across short writes and signals; false with errno set on failure.
bool WriteAll(int fd, const void *bytes, size_t size);

}  // namespace camhost
