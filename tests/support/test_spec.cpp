/*
 * Each override answers from what the test has set, and otherwise passes the call on to the module
 * class.
 */
#include "test_spec.h"

#include <cstring>

#include "otp_images.h"

namespace cam_test {

int32_t TestSpec::GetSnOffset(unsigned char *offset)
{
    if (!snOffsetHook) {
        return K402MBQNV_Spec::GetSnOffset(offset);
    }
    if (snOffsetHook->writes) {
        *offset = snOffsetHook->offset;
    }
    return snOffsetHook->result;
}

int32_t TestSpec::GetFuseIdInfo(unsigned int *offset, unsigned int *length)
{
    if (!fuseIdHook) {
        return K402MBQNV_Spec::GetFuseIdInfo(offset, length);
    }
    // Writing and result are independent, so a hook can also return its result with both outputs
    // untouched.
    if (fuseIdHook->writes) {
        *offset = fuseIdHook->offset;
        *length = fuseIdHook->length;
    }
    return fuseIdHook->result;
}

int32_t TestSpec::GetOTP(void *otp)
{
    // A null buffer goes to the module even when a source is set, so memcpy never receives it.
    if (otpSource == nullptr || otp == nullptr) {
        return K402MBQNV_Spec::GetOTP(otp);
    }
    std::memcpy(otp, otpSource, kImageSize);
    return 0;
}

std::vector<uint8_t> Bytes(const uint8_t *data, size_t size)
{
    return std::vector<uint8_t>(data, data + size);
}

}  // namespace cam_test
