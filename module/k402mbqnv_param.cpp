#include "module/k402mbqnv_param.h"

#include <memory>

#include "interfaces/module_entry.h"
#include "log/hal_export.h"

namespace HalCamera {

// Writable on purpose: the host reads it in place and may adjust it for the life of the library.
ChromatixFlashRecord g_chromatixCK402MBQNV = {
    96,
    381,                               // bytes 0..3: 60 00 7D 01
    {96, 200, 372, 5, 232, 128, 184},  // bytes 4..31
};

K402MBQNV_Param::~K402MBQNV_Param() = default;

void K402MBQNV_Param::GetFlashSetting(void **setting)
{
    // A host that passes no pointer gets nothing written, rather than a crash in its process.
    if (setting != nullptr) {
        *setting = &g_chromatixCK402MBQNV;
    }
}

// First initialiser of the library: the imaging-parameter singleton, released last at unload.
std::shared_ptr<IImagingParam> g_imagingParam = std::make_shared<K402MBQNV_Param>();

}  // namespace HalCamera

extern "C" CAM_EXPORT void GetParam(std::shared_ptr<HalCamera::IImagingParam> &param) noexcept
{
    param = HalCamera::g_imagingParam;
}
