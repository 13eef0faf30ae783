/*
 * Fixed answers that write nothing through their arguments, so a caller must initialise its record
 * pointer before asking.
 */
#include "base/ImagingParameterBase.h"

namespace HalCamera {

ImagingParameterBase::~ImagingParameterBase() = default;

int32_t ImagingParameterBase::HasPQSetting() { return 1; }
void ImagingParameterBase::GetLcdSetting(void **) {}
void ImagingParameterBase::GetFlashSetting(void **) {}
void ImagingParameterBase::GetFlashSoftLightSetting(void **) {}
void ImagingParameterBase::GetFlashIRLedSetting(void **) {}

}  // namespace HalCamera
