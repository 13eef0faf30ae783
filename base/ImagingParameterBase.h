// Default answers of IImagingParam: PQ settings present, no setting records.
#pragma once

#include "interfaces/IImagingParam.h"

namespace HalCamera {

class ImagingParameterBase : public IImagingParam {
public:
    ImagingParameterBase() = default;
    ~ImagingParameterBase() override;

    int32_t HasPQSetting() override;
    // The getters below leave *setting as it is: the module has no such record.
    void GetLcdSetting(void **setting) override;
    void GetFlashSetting(void **setting) override;
    void GetFlashSoftLightSetting(void **setting) override;
    void GetFlashIRLedSetting(void **setting) override;
};

}  // namespace HalCamera
