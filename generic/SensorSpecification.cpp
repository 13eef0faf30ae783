#include "generic/SensorSpecification.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <new>

#include "generic/factory_record.h"
#include "generic/module_makers.h"
#include "log/hal_log.h"
#include "securec.h"

HAL_LOG_FILE("SensorSpec");

namespace HalCamera {
namespace {

constexpr unsigned int kOtpTypePrimary = 0;
constexpr unsigned int kOtpTypeSecondary = 4;

// Each maker's name key and alias key, in the table's row order.
std::map<std::string, signed char> ModuleTypeTable()
{
    std::map<std::string, signed char> table;
    for (const ModuleMaker &maker : kModuleMakers) {
        table.emplace(maker.nameKey, maker.code);
        table.emplace(maker.aliasKey, maker.code);
    }
    return table;
}

constexpr char kAwbKey[] = "awb";
constexpr char kFuseIdKey[] = "fuseid";

constexpr size_t kFuseIdCapacity = sizeof(camerafuseid_t::fuseid);  // 80

// "YYYY-MM-DD hh:mm:ss": 19 characters for years 1000..9999, so 20 bytes with the terminator.
constexpr char kTimeFormat[] = "%04d-%02d-%02d %02d:%02d:%02d";

uint16_t ReadBigEndian16(const uint8_t *bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// A scratch copy of the image taken through the object's own GetOTP, so that a module that
// keeps its image elsewhere is still served. Null when the allocation failed.
std::unique_ptr<uint8_t[]> CopyImage(ISensorSpec &spec)
{
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[kOtpImageSize]);
    if (copy != nullptr) {
        (void)spec.GetOTP(copy.get());
    }
    return copy;
}

// A named item of the image: the one key an overload of GetOtpValue serves, and its bytes.
struct OtpItem {
    const char *key;
    size_t offset;
    size_t length;
};

// The vector is emptied before anything can fail, and the image is copied whatever the key.
// No room for the item leaves it empty, as a failed scratch copy does.
template <typename Byte>
void CopyOtpItem(ISensorSpec &spec, std::vector<Byte> &value, const std::string &key,
                 const OtpItem &item) noexcept
{
    value.clear();
    const std::unique_ptr<uint8_t[]> image = CopyImage(spec);
    if (image != nullptr && key == item.key) {
        const uint8_t *bytes = image.get() + item.offset;
        try {
            value.assign(bytes, bytes + item.length);
        } catch (...) {
            value.clear();
        }
    }
}

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

}  // namespace

SensorSpecification::~SensorSpecification() = default;

int32_t SensorSpecification::GetOtpDebugInfo(_OtpDebugInfo &info)
{
    const std::unique_ptr<uint8_t[]> image = CopyImage(*this);
    if (image == nullptr) {
        return -1;
    }
    // Cannot fail: a fresh scratch block never overlaps the caller's record, and the sizes are
    // fixed. Kept so that a failure could never pass as a filled record.
    const errno_t ret =
        memcpy_s(&info, sizeof(info), image.get() + kOtpHeaderOffset, kOtpHeaderLength);
    if (ret != EOK) {
        HAL_LOGE("T:%{public}u GetOtpDebugInfo<29>: memcpy_s return error(%{public}d)", ret);
        return -1;
    }
    // The record is packed: these are unaligned stores, in host order.
    info.headerWord = ReadBigEndian16(image.get() + kOtpHeaderWordOffset);
    for (size_t i = 0; i < 3; ++i) {
        info.awbWords[i] = ReadBigEndian16(image.get() + kOtpAwbOffset + 2 * i);
    }
    return 0;
}

uint32_t SensorSpecification::GetOTPLength() { return primaryOtpLength; }

uint32_t SensorSpecification::GetOTPLength(unsigned int otpType)
{
    if (otpType == kOtpTypePrimary) {
        return primaryOtpLength;
    }
    if (otpType == kOtpTypeSecondary) {
        return secondaryOtpLength;
    }
    HAL_LOGE("T:%{public}u GetOTPLength<71>: get otp length fail!");
    return 0;
}

signed char SensorSpecification::GetSensorType() noexcept
{
    const std::map<std::string, signed char> *table = nullptr;
    try {
        // Maker suffix and numbered alias -> maker type code. Function-local so that it is built
        // on first use, once, whichever thread gets there first. No key contains another key;
        // when a name holds several, the first in key order wins.
        static const std::map<std::string, signed char> moduleTypeTable = ModuleTypeTable();
        table = &moduleTypeTable;
    } catch (...) {
        // No room to build the table: no type this time, and the next call builds it again.
        // Not the "not detected" record, which would blame the name.
        return -1;
    }
    for (const auto &[key, moduleType] : *table) {
        if (sensorName.find(key) != std::string::npos) {
            HAL_LOGI("T:%{public}u GetSensorType<94>: sensorName:%{public}s, moduleType:%{public}d",
                     sensorName.c_str(), static_cast<int>(moduleType));
            return moduleType;
        }
    }
    HAL_LOGW(
        "T:%{public}u GetSensorType<98>: sensorName:%{public}s not detected, check if need "
        "support arCore",
        sensorName.c_str());
    return -1;
}

void SensorSpecification::GetOtpValue(std::vector<char> &value, const std::string &key) noexcept
{
    CopyOtpItem(*this, value, key, {kAwbKey, kOtpAwbOffset, kOtpAwbLength});
}

void SensorSpecification::GetOtpValue(std::vector<unsigned char> &value,
                                      const std::string &key) noexcept
{
    CopyOtpItem(*this, value, key, {kFuseIdKey, kOtpSerialNumberOffset, kOtpSerialNumberLength});
}

int32_t SensorSpecification::SaveOtpRawInfo(unsigned char *data, int len)
{
    if (data == nullptr) {
        HAL_LOGE("T:%{public}u SaveOtpRawInfo<600>: %{public}s invaild args", "SaveOtpRawInfo");
        return kCaptureFailure;
    }
    // Checked before copying: a failed bounded copy would clear the raw area, and a bad length
    // must not cost the stored calibration.
    if (len < 0 || static_cast<size_t>(len) > kOtpRawAreaLength ||
        memcpy_s(otpData, kOtpRawAreaLength, data, static_cast<size_t>(len)) != EOK) {
        HAL_LOGE("T:%{public}u SaveOtpRawInfo<604>: %{public}s, memcpy_s info failed",
                 "SaveOtpRawInfo");
        return kCaptureFailure;
    }
    return 0;
}

int32_t SensorSpecification::SaveOtpFuseid(unsigned char *data, int len)
{
    if (data == nullptr) {
        HAL_LOGE("T:%{public}u SaveOtpFuseid<614>: %{public}s invaild args", "SaveOtpFuseid");
        return kCaptureFailure;
    }
    unsigned char offset = 0;
    if (GetSnOffset(&offset) != 0) {
        HAL_LOGE("T:%{public}u SaveOtpFuseid<620>: %{public}s, GetSnOffset failed",
                 "SaveOtpFuseid");
        return kCaptureFailure;
    }
    if (static_cast<int>(offset) + static_cast<int>(kOtpSerialNumberLength) > len) {
        HAL_LOGE("T:%{public}u SaveOtpFuseid<625>: %{public}s, otpLength error", "SaveOtpFuseid");
        return kCaptureFailure;
    }
    if (memcpy_s(otpData + kOtpSerialNumberOffset, kOtpSerialNumberLength, data + offset,
                 kOtpSerialNumberLength) != EOK) {
        HAL_LOGE("T:%{public}u SaveOtpFuseid<631>: %{public}s, memcpy_s fuseid module sn failed",
                 "SaveOtpFuseid");
        return kCaptureFailure;
    }
    return 0;
}

int32_t SensorSpecification::GetFuseidData(const void *otp, camerafuseid_t &record)
{
    if (otp == nullptr) {
        HAL_LOGE("T:%{public}u GetFuseidData<641>: %{public}s invaild args", "GetFuseidData");
        return kCaptureFailure;
    }
    unsigned int offset = 0;
    unsigned int length = 0;
    if (GetFuseIdInfo(&offset, &length) != 0) {
        HAL_LOGE("T:%{public}u GetFuseidData<647>: %{public}s, GetFuseIdInfo failed",
                 "GetFuseidData");
        return kCaptureFailure;
    }
    // The hook's region must lie inside the image; written so that it cannot overflow.
    if (offset > kOtpImageSize || length > kOtpImageSize - offset) {
        HAL_LOGE(
            "T:%{public}u GetFuseidData<650>: %{public}s, fuse id region out of otp(%{public}u, "
            "%{public}u)",
            "GetFuseidData", offset, length);
        return kCaptureFailure;
    }
    const std::unique_ptr<uint8_t, FreeDeleter> image(
        static_cast<uint8_t *>(std::malloc(kOtpImageSize)));
    if (image == nullptr) {
        HAL_LOGE("T:%{public}u GetFuseidData<653>: %{public}s failed to malloc", "GetFuseidData");
        return kCaptureFailure;
    }
    // Cannot fail for a fresh block of that size; harmless if it did, as the copy below
    // overwrites every byte and is checked itself.
    errno_t ret = memset_s(image.get(), kOtpImageSize, 0, kOtpImageSize);
    if (ret != EOK) {
        HAL_LOGE(
            "T:%{public}u GetFuseidData<656>: %{public}s(%{public}d):: return error(%{public}d)",
            "GetFuseidData", 656, ret);
    }
    if (memcpy_s(image.get(), kOtpImageSize, otp, kOtpImageSize) != EOK) {
        HAL_LOGE("T:%{public}u GetFuseidData<659>: %{public}s, memcpy otp info fail",
                 "GetFuseidData");
        return kCaptureFailure;
    }
    // Cannot fail for a record of its own size; if it did, the bytes past the fuse id would not
    // be the zeros a successful answer promises.
    ret = memset_s(&record, sizeof(record), 0, sizeof(record));
    if (ret != EOK) {
        HAL_LOGE(
            "T:%{public}u GetFuseidData<666>: %{public}s(%{public}d):: return error(%{public}d)",
            "GetFuseidData", 666, ret);
        return kCaptureFailure;
    }
    if (memcpy_s(record.fuseid, kFuseIdCapacity, image.get() + offset, length) != EOK) {
        HAL_LOGE("T:%{public}u GetFuseidData<668>: %{public}s memcpy otp fuse id info fail",
                 "GetFuseidData");
        return kCaptureFailure;
    }
    record.fuseidLen = static_cast<uint8_t>(length);
    return 0;
}

int32_t SensorSpecification::GetTime(char *buf, int len)
{
    if (buf == nullptr) {
        return -1;
    }
    const time_t now = time(nullptr);
    struct tm local = {};
    if (localtime_r(&now, &local) == nullptr) {
        return -1;
    }
    // Capacity and count are sign-extended: a capacity of 0 or less is out of range, not small.
    const auto capacity = static_cast<size_t>(static_cast<ptrdiff_t>(len));
    const int ret =
        snprintf_s(buf, capacity, capacity - 1, kTimeFormat, local.tm_year + 1900, local.tm_mon + 1,
                   local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    if (ret < 0) {
        HAL_LOGE("T:%{public}u GetTime<171>: snprintf_s return error(%{public}d)", ret);
        return -1;
    }
    return 0;
}

}  // namespace HalCamera
