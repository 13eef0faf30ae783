// The real module class, from the static archive, with its state in reach and the two layout
// hooks answering as a test says: what the tests of the generic and module layers run on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "module/k402mbqnv_spec.h"

namespace cam_test {

// A hook left unset keeps the module's own answer (the base default: failure).
class TestSpec : public HalCamera::K402MBQNV_Spec {
public:
    using K402MBQNV_Spec::moduleSensorIndex;
    using K402MBQNV_Spec::otpData;
    using K402MBQNV_Spec::otpFlag;
    using K402MBQNV_Spec::otpRetryFlag;
    using K402MBQNV_Spec::otpTestResult;
    using K402MBQNV_Spec::primaryOtpLength;
    using K402MBQNV_Spec::secondaryOtpLength;
    using K402MBQNV_Spec::testRecordFormats;

    struct SnOffsetHook {
        int32_t result;
        bool writes;  // false: the output is left as the caller set it
        uint8_t offset;
    };
    struct FuseIdHook {
        int32_t result;
        bool writes;
        unsigned int offset;
        unsigned int length;
    };

    std::optional<SnOffsetHook> snOffsetHook;
    std::optional<FuseIdHook> fuseIdHook;
    // When set, GetOTP hands out these 57432 bytes instead of the stored image.
    const uint8_t *otpSource = nullptr;

    int32_t GetSnOffset(unsigned char *offset) override;
    int32_t GetFuseIdInfo(unsigned int *offset, unsigned int *length) override;
    int32_t GetOTP(void *otp) override;
};

std::vector<uint8_t> Bytes(const uint8_t *data, size_t size);

}  // namespace cam_test
