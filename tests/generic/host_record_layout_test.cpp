// The records a host reads by offset, pinned: the field offsets in this build's headers, and
// the bytes the operations actually leave at those offsets. A field moved inside a record of
// the same size would still pass every test that reads the fields by name.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "module/k402mbqnv_param.h"
#include "otp_images.h"
#include "test_spec.h"

namespace {

using cam_test::TestSpec;
using HalCamera::_CameraSn;
using HalCamera::_OtpDebugInfo;
using HalCamera::ChromatixFlashRecord;

// clang-format off: offset, then size, as the host's headers have them
static_assert(offsetof(_CameraSn, sn) == 0 && sizeof(_CameraSn::sn) == 40, "");
static_assert(offsetof(_CameraSn, snLen) == 40 && sizeof(_CameraSn::snLen) == 1, "");
static_assert(sizeof(_CameraSn) == 41, "");
static_assert(offsetof(camerafuseid_t, fuseid) == 0 && sizeof(camerafuseid_t::fuseid) == 80, "");
static_assert(offsetof(camerafuseid_t, fuseidLen) == 80 && sizeof(camerafuseid_t::fuseidLen) == 1,
              "");
static_assert(sizeof(camerafuseid_t) == 81, "");
static_assert(offsetof(_OtpDebugInfo, otpHeader) == 0 && sizeof(_OtpDebugInfo::otpHeader) == 5, "");
static_assert(offsetof(_OtpDebugInfo, headerWord) == 5 && sizeof(_OtpDebugInfo::headerWord) == 2,
              "");
static_assert(offsetof(_OtpDebugInfo, awbWords) == 7 && sizeof(_OtpDebugInfo::awbWords) == 6, "");
static_assert(offsetof(_OtpDebugInfo, rest) == 13 && sizeof(_OtpDebugInfo::rest) == 32, "");
static_assert(sizeof(_OtpDebugInfo) == 45, "");
static_assert(offsetof(ChromatixFlashRecord, word0) == 0 &&
                  offsetof(ChromatixFlashRecord, word1) == 2,
              "");
static_assert(offsetof(ChromatixFlashRecord, values) == 4 && sizeof(ChromatixFlashRecord) == 32,
              "");
// clang-format on

constexpr unsigned char kFill = 0xA5;

TEST(HostRecordBytes, SerialNumberRecord)
{
    auto spec = std::make_unique<TestSpec>();
    const cam_test::Image image = cam_test::PatternImage(3);
    ASSERT_EQ(spec->SetOTP(image.data()), 0);
    unsigned char raw[41];
    std::memset(raw, kFill, sizeof(raw));

    ASSERT_EQ(spec->GetSN(reinterpret_cast<_CameraSn *>(raw)), 0);

    // 0..29 the serial number, 30..39 zero, 40 the count.
    EXPECT_EQ(std::memcmp(raw, image.data() + cam_test::kSerialOffset, 30), 0);
    for (size_t i = 30; i < 40; ++i) {
        EXPECT_EQ(raw[i], 0) << i;
    }
    EXPECT_EQ(raw[40], 30);
}

TEST(HostRecordBytes, FuseIdRecord)
{
    auto spec = std::make_unique<TestSpec>();
    spec->fuseIdHook = TestSpec::FuseIdHook{0, true, 100, 16};
    const cam_test::Image image = cam_test::PatternImage(5);
    unsigned char raw[81];
    std::memset(raw, kFill, sizeof(raw));

    ASSERT_EQ(spec->GetFuseidData(image.data(), *reinterpret_cast<camerafuseid_t *>(raw)), 0);

    // 0..15 image bytes 100..115, 16..79 zero, 80 the count.
    EXPECT_EQ(std::memcmp(raw, image.data() + 100, 16), 0);
    for (size_t i = 16; i < 80; ++i) {
        EXPECT_EQ(raw[i], 0) << i;
    }
    EXPECT_EQ(raw[80], 16);
}

TEST(HostRecordBytes, DebugRecord)
{
    auto spec = std::make_unique<TestSpec>();
    cam_test::Image image = cam_test::ZeroImage();
    const unsigned char head[13] = {0x01, 0x02, 0x03, 0x4E, 0x05, 0x12, 0x34,
                                    0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    std::memcpy(image.data(), head, sizeof(head));
    ASSERT_EQ(spec->SetOTP(image.data()), 0);
    unsigned char raw[45];
    std::memset(raw, kFill, sizeof(raw));

    ASSERT_EQ(spec->GetOtpDebugInfo(*reinterpret_cast<_OtpDebugInfo *>(raw)), 0);

    // 0..4 as stored; 5..12 four big-endian words in host (little-endian) order; 13..44 untouched.
    const unsigned char expected[13] = {0x01, 0x02, 0x03, 0x4E, 0x05, 0x34, 0x12,
                                        0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE};
    EXPECT_EQ(std::memcmp(raw, expected, sizeof(expected)), 0);
    for (size_t i = 13; i < 45; ++i) {
        EXPECT_EQ(raw[i], kFill) << i;
    }
}

}  // namespace
