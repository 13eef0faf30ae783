// Imaging parameters of the K402MBQNV module: one flash setting record, every other default.
#pragma once

#include <cstdint>

#include "base/ImagingParameterBase.h"

namespace HalCamera {

// The flash setting record. Its field layout is the host's; the plug-in fixes only these
// 32 bytes (little-endian words) and never reads or writes them after load.
struct ChromatixFlashRecord {
    uint16_t word0;  // 96
    uint16_t word1;  // 381
    uint32_t values[7];
};
static_assert(sizeof(ChromatixFlashRecord) == 32, "host record layout");

extern ChromatixFlashRecord g_chromatixCK402MBQNV;

class K402MBQNV_Param : public ImagingParameterBase {
public:
    K402MBQNV_Param() = default;
    ~K402MBQNV_Param() override;

    void GetFlashSetting(void **setting) override;
};

}  // namespace HalCamera
