// A stand-in plug-in for camhost's tests: GetOTPTestResult answers, every time it is asked, the
// code its image holds (byte 5, signed), so that an image can make it answer -1 twice, or a code
// the module never gives. Every other answer is the base classes' default or nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/ImagingParameterBase.h"
#include "base/SensorSpecificationBase.h"
#include "interfaces/module_entry.h"

namespace {

constexpr size_t kVerdictByte = 5;

class VerdictSpec : public HalCamera::SensorSpecificationBase {
public:
    using SensorSpecificationBase::GetOTPTestResult;
    using SensorSpecificationBase::SetOTP;

    int32_t SetOTP(const void *otp) override
    {
        verdict_ = static_cast<int8_t>(static_cast<const uint8_t *>(otp)[kVerdictByte]);
        return 0;
    }
    int32_t GetOTPTestResult() override { return verdict_; }

    int32_t GetOtpDebugInfo(HalCamera::_OtpDebugInfo &) override { return -1; }
    uint32_t GetOTPLength() override { return 0; }
    uint32_t GetOTPLength(unsigned int) override { return 0; }
    signed char GetSensorType() override { return -1; }
    void GetOtpValue(std::vector<char> &, const std::string &) override {}
    void GetOtpValue(std::vector<unsigned char> &, const std::string &) override {}
    int32_t GetTime(char *, int) override { return -1; }

private:
    int32_t verdict_ = 0;
};

}  // namespace

// Not make_shared: its type tag is a unique symbol, which would keep the library loaded.
extern "C" void GetSpec(std::shared_ptr<HalCamera::ISensorSpec> &spec) noexcept
{
    static const std::shared_ptr<HalCamera::ISensorSpec> instance(new VerdictSpec);
    spec = instance;
}

extern "C" void GetParam(std::shared_ptr<HalCamera::IImagingParam> &param) noexcept
{
    static const std::shared_ptr<HalCamera::IImagingParam> instance(
        new HalCamera::ImagingParameterBase);
    param = instance;
}
