// The imaging-parameter interface as the host sees it; called by slot position like ISensorSpec.
#pragma once

#include <cstdint>

namespace HalCamera {

class IImagingParam {
public:
    // clang-format off: one slot a line, numbered, like the slot table
    virtual int32_t HasPQSetting() = 0;                         // 0
    virtual void GetLcdSetting(void **setting) = 0;             // 1
    virtual void GetFlashSetting(void **setting) = 0;           // 2
    virtual void GetFlashSoftLightSetting(void **setting) = 0;  // 3
    virtual void GetFlashIRLedSetting(void **setting) = 0;      // 4
    virtual ~IImagingParam() = default;                         // 5 complete, 6 deleting
    // clang-format on
};

inline constexpr int kImagingParamSlotCount = 7;

}  // namespace HalCamera
