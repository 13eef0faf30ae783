// The plug-in's C entry points, as the host finds them with dlsym. Each copy-assigns the
// library's singleton into the caller's shared pointer, which cannot throw.
#pragma once

#include <memory>

#include "IImagingParam.h"
#include "ISensorSpec.h"

extern "C" {
void GetSpec(std::shared_ptr<HalCamera::ISensorSpec> &spec) noexcept;
void GetParam(std::shared_ptr<HalCamera::IImagingParam> &param) noexcept;
}

namespace HalCamera {
using GetSpecFunc = void (*)(std::shared_ptr<ISensorSpec> &);
using GetParamFunc = void (*)(std::shared_ptr<IImagingParam> &);
inline constexpr const char *kPluginFileName = "cam.TQM.k402mbqnv.so";
}  // namespace HalCamera
