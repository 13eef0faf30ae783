// libFuzzer target: the input is a little program of host calls on a fresh K402MBQNV_Spec,
// made through ISensorSpec as the host makes them. Beside the object the target keeps its own
// model of what the object must hold (the image, the flags, the cached verdict, the sensor
// index) and checks every answer against it: a failed capture leaves the image unchanged, GetSN
// and "fuseid" are the image's serial bytes, the verdict is the one the target's own checksum
// gives, and so on. Any disagreement aborts, which libFuzzer reports as a finding.
//
// A fresh object per input (from the static archive) rather than the plug-in's singleton: the
// singleton caches its verdict for the life of the library, and a dlopen per input would cost
// more than the calls themselves.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hilog_capture.h"
#include "interfaces/camera_records.h"
#include "invariant.h"
#include "log/hal_log.h"
#include "module/k402mbqnv_spec.h"

namespace {

// The serial number occupies bytes 57346 to 57375, so it ends inside the image and starts two
// bytes past the raw area. A raw capture of the full 57344 bytes therefore leaves the serial
// number as it was.
constexpr size_t kImageSize = 57432;
constexpr size_t kModuleIdOffset = 3;
constexpr size_t kChecksumRange = 16379;  // bytes 0..16378 are summed
constexpr size_t kChecksumOffset = 16379;
constexpr size_t kRawAreaLength = 57344;
constexpr size_t kSerialOffset = 57346;
constexpr size_t kSerialLength = 30;
constexpr uint8_t kChecksummedModuleId = 0x4E;
// This is the lowest int32_t value, distinct from the -1 that SetOTP, GetOTP, GetSN and GetTime
// return on failure, so the checks can tell which kind of failure came back.
constexpr int32_t kCaptureFailure = static_cast<int32_t>(0x80000000U);

// The maker table in key order (std::less on std::string): the first key found wins.
struct MakerKey {
    const char *key;
    signed char code;
};
// Written out by hand, so that a wrong row in the module's own table shows up as a disagreement.
// Order decides when a name holds several keys: "x_SUNNY_BYD" gives 10, because "_BYD" stands
// earlier here although it comes later in the name.
constexpr MakerKey kMakerKeys[] = {
    {"_BYD", 10},    {"_FOXCONN", 6}, {"_LG", 5},    {"_LUXVISIONS", 12}, {"_M01", 3},
    {"_M02", 6},     {"_M03", 12},    {"_M04", 9},   {"_M05", 10},        {"_M06", 2},
    {"_M07", 5},     {"_M08", 11},    {"_M09", 8},   {"_OFILM", 2},       {"_QTECH", 8},
    {"_SAMSUNG", 9}, {"_SHARP", 11},  {"_SUNNY", 3},
};

// The do/while wrapper makes the macro a single statement, so it fits before an else. The
// condition is evaluated once in every build, which matters because many checks make the tested
// call inside it; the message arguments are evaluated only on failure.
#define CHECK(cond, ...)       \
    do {                       \
        if (!(cond)) {         \
            Fail(__VA_ARGS__); \
        }                      \
    } while (0)

// Reads the input from the front; past its end every read yields zeros.
class Input {
public:
    // Keeps a pointer to the caller's bytes without copying them, so they must outlive this
    // object.
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    // The position stops at size_ and never passes it; the subtraction in Bytes relies on that.
    uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() << 8 | U8()); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) << 16 | U16(); }
    // May return fewer bytes than asked for: with 3 left, a request for 10 yields 3. Callers must
    // go by the size of the result or pad it themselves.
    std::vector<uint8_t> Bytes(size_t n)
    {
        const size_t take = n < size_ - pos_ ? n : size_ - pos_;
        std::vector<uint8_t> bytes(data_ + pos_, data_ + pos_ + take);
        pos_ += take;
        return bytes;
    }
    // Built from a range rather than a C string, so NUL bytes in the input stay part of the text.
    std::string Text(size_t n)
    {
        const std::vector<uint8_t> bytes = Bytes(n);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// What the object must hold, worked out independently of it.
struct Model {
    // Starts as zeros because a fresh object is expected to hand out an all-zero image before
    // anything is stored.
    std::vector<uint8_t> image = std::vector<uint8_t>(kImageSize, 0);
    // Raised only by a successful SetOTP. A raw capture changes the image but leaves this flag
    // alone.
    bool otpFlag = false;
    // -1 means that no verdict is cached; 0 and 4 are the values that get cached.
    int32_t testResult = -1;
    // True until the first checksum mismatch. Nothing sets it again, so an object gets one retry
    // in its life.
    bool retryFlag = true;
    int32_t sensorIndex = -1;
    std::string sensorName = "default";
};

// Changes the model as well as answering, so call it exactly once for each GetOTPTestResult. For a
// stored image with a bad checksum, the first call gives -1 and resets the sensor index, the
// second gives 4 and caches it, and later calls return 4 from the cache.
int32_t ExpectedVerdict(Model &model)
{
    // The cache comes before any look at the image, so a verdict outlives a later SetOTP with
    // different contents.
    if (model.testResult != -1) {
        return model.testResult;
    }
    if (!model.otpFlag) {
        return -1;  // nothing stored yet: no verdict, nothing cached
    }
    const std::vector<uint8_t> &image = model.image;
    // Any other module id passes without a sum, and that 0 is cached too.
    if (image[kModuleIdOffset] != kChecksummedModuleId) {
        model.testResult = 0;
        return 0;
    }
    // Cannot overflow: 16379 bytes of 255 add up to 4176645.
    uint32_t sum = 0;
    for (size_t i = 0; i < kChecksumRange; ++i) {
        sum += image[i];
    }
    const uint32_t stored =
        static_cast<uint32_t>(image[kChecksumOffset]) << 8 | image[kChecksumOffset + 1];
    // The remainder runs from 0 to 65534, so a stored 0xFFFF never matches. A sum of 65536 leaves
    // 1 and needs the stored bytes 00 01.
    if (sum % 65535 == stored) {
        model.testResult = 0;
        return 0;
    }
    // The first mismatch caches nothing, so a correct image stored before the next call can still
    // earn a 0.
    if (model.retryFlag) {
        model.retryFlag = false;
        model.sensorIndex = -1;
        return -1;
    }
    model.testResult = 4;
    return 4;
}

// A key counts anywhere in the name and case matters. The first hit in table order is returned,
// and -1 means that no key was found.
signed char ExpectedSensorType(const std::string &name)
{
    for (const MakerKey &entry : kMakerKeys) {
        if (name.find(entry.key) != std::string::npos) {
            return entry.code;
        }
    }
    return -1;
}

// Tells whether the first `length` characters could begin a time stamp. Length 0 passes, which
// GetTime with a capacity of 1 needs.
bool TimeStampPrefix(const char *text, size_t length)
{
    static const char kShape[] = "dddd-dd-dd dd:dd:dd";
    if (length > sizeof(kShape) - 1) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' in the shape asks for a digit and any other character must match itself: "2024-0"
        // passes, while "2024/0" fails at index 4.
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) {
            return false;
        }
    }
    return true;
}

void CheckImage(HalCamera::ISensorSpec &spec, const Model &model, const char *after)
{
    // Filled with a non-zero pattern so that a GetOTP that reports success without writing cannot
    // pass for the zero image of a fresh object.
    std::vector<uint8_t> copy(kImageSize, 0xA5);
    CHECK(spec.GetOTP(copy.data()) == 0, "GetOTP failed after %s", after);
    CHECK(copy == model.image, "image differs from the model after %s", after);
}

// The order is the input format: an input byte modulo kOpCount (16) picks the operation, so byte
// 18 means kSetOtp. Inserting or moving an entry changes what saved inputs do.
enum Op : uint8_t {
    kPoke,         // write input bytes into the pending image
    kFixChecksum,  // module id 0x4E and a stored checksum near the right one
    kSetOtp,
    kGetOtp,
    kTestResult,
    kGetSn,
    kOtpValue,
    kDebugInfo,
    kSaveRaw,
    kSaveFuseid,
    kFuseidData,
    kSensorType,
    kGetTime,
    kOtpLength,
    kSensorIndex,
    kLogLevel,
    kOpCount,
};

// Plays one input against one object. Pokes and checksum fixes only touch `pending`; the object
// and the model see those bytes when kSetOtp hands them over.
void RunOne(Input &in)
{
    const std::unique_ptr<HalCamera::K402MBQNV_Spec> object =
        std::make_unique<HalCamera::K402MBQNV_Spec>();
    HalCamera::ISensorSpec &spec = *object;
    Model model;
    // The first input byte fills the whole pending image. A fill of 0x4E gives the checksummed
    // module id but a wrong checksum: the sum leaves 32397, while the stored bytes read 20046.
    std::vector<uint8_t> pending(kImageSize, in.U8());

    // Each turn consumes at least the operation byte, so the loop ends. An operation cut short by
    // the end of the input still runs, with zeros for the missing values.
    while (!in.Empty()) {
        switch (in.U8() % kOpCount) {
            case kPoke: {
                const size_t offset = in.U16() % kImageSize;
                const std::vector<uint8_t> bytes = in.Bytes(in.U16() % 2048);
                // Clipped at the end of the image: at offset 57430 only the first two bytes land.
                for (size_t i = 0; i < bytes.size() && offset + i < kImageSize; ++i) {
                    pending[offset + i] = bytes[i];
                }
                break;
            }
            case kFixChecksum: {
                // Must come before the sum, because byte 3 is within the summed range. The
                // checksum bytes lie just past that range, so storing them does not change the
                // sum.
                pending[kModuleIdOffset] = kChecksummedModuleId;
                uint32_t sum = 0;
                for (size_t i = 0; i < kChecksumRange; ++i) {
                    sum += pending[i];
                }
                // 0 stores the right checksum; anything else one that is off by that much.
                const uint32_t stored = (sum % 65535 + in.U8()) & 0xFFFF;
                // High byte first, the order in which ExpectedVerdict reads it back.
                pending[kChecksumOffset] = static_cast<uint8_t>(stored >> 8);
                pending[kChecksumOffset + 1] = static_cast<uint8_t>(stored);
                break;
            }
            case kSetOtp: {
                if ((in.U8() & 1) != 0) {
                    CHECK(spec.SetOTP(nullptr) == -1, "SetOTP(nullptr) did not fail");
                } else {
                    CHECK(spec.SetOTP(pending.data()) == 0, "SetOTP failed");
                    model.image = pending;
                    // The cached verdict and the spent retry are deliberately not reset here; the
                    // object is expected to keep both across a new image.
                    model.otpFlag = true;
                }
                CHECK(spec.GetOtpFlag() == (model.otpFlag ? 1 : 0), "GetOtpFlag");
                break;
            }
            case kGetOtp:
                CHECK(spec.GetOTP(nullptr) == -1, "GetOTP(nullptr) did not fail");
                CheckImage(spec, model, "GetOTP");
                break;
            case kTestResult: {
                const int32_t expected = ExpectedVerdict(model);
                const int32_t got = spec.GetOTPTestResult();
                CHECK(got == expected, "GetOTPTestResult %d, checksum says %d", got, expected);
                // A first mismatch resets the index to -1, and ExpectedVerdict has already made
                // that change in the model.
                CHECK(spec.GetSensorIndex() == model.sensorIndex, "sensor index after verdict");
                break;
            }
            case kGetSn: {
                HalCamera::_CameraSn sn;
                // The pattern lets the failure branch prove that nothing was written, and the
                // success branch that the bytes after the serial number were really cleared.
                std::memset(&sn, 0xEE, sizeof(sn));
                const bool null = (in.U8() & 1) != 0;
                const int32_t ret = spec.GetSN(null ? nullptr : &sn);
                if (!model.otpFlag || null) {
                    CHECK(ret == -1, "GetSN succeeded without an image or record");
                    for (uint8_t b : sn.sn) {
                        CHECK(b == 0xEE, "GetSN touched the record on failure");
                    }
                    CHECK(sn.snLen == 0xEE, "GetSN touched snLen on failure");
                    break;
                }
                CHECK(ret == 0, "GetSN failed with an image stored");
                CHECK(std::memcmp(sn.sn, model.image.data() + kSerialOffset, kSerialLength) == 0,
                      "GetSN bytes differ from the image's serial number");
                for (size_t i = kSerialLength; i < sizeof(sn.sn); ++i) {
                    CHECK(sn.sn[i] == 0, "GetSN left byte %zu uncleared", i);
                }
                CHECK(sn.snLen == kSerialLength, "snLen %u", sn.snLen);
                break;
            }
            case kOtpValue: {
                // Besides the two real keys these are near misses in case, trailing blank and
                // length, since only an exact match may be answered.
                static const char *const kKeys[] = {"fuseid", "awb", "FUSEID", "awb ", "", "fuse"};
                const uint8_t pick = in.U8();
                const std::string key = pick % 8 < 6 ? kKeys[pick % 8] : in.Text(in.U8() % 16);
                // The top bit picks the overload and the low three bits the key. 0x81 asks the
                // char overload for "awb" and gets six bytes; 0x01 asks the byte overload for the
                // same key and must get an empty vector.
                if ((pick & 0x80) != 0) {
                    // Starts with up to 63 stale characters, so an unknown key must actually empty
                    // the vector.
                    std::vector<char> value(in.U8() % 64, 'x');
                    spec.GetOtpValue(value, key);
                    if (key == "awb") {
                        CHECK(value.size() == 6 &&
                                  std::memcmp(value.data(), model.image.data() + 7, 6) == 0,
                              "\"awb\" differs from image bytes 7..12");
                    } else {
                        CHECK(value.empty(), "char GetOtpValue answered key \"%s\"", key.c_str());
                    }
                } else {
                    std::vector<unsigned char> value(in.U8() % 64, 'x');
                    spec.GetOtpValue(value, key);
                    if (key == "fuseid") {
                        CHECK(value.size() == kSerialLength &&
                                  std::memcmp(value.data(), model.image.data() + kSerialOffset,
                                              kSerialLength) == 0,
                              "\"fuseid\" differs from the image's serial number");
                    } else {
                        CHECK(value.empty(), "byte GetOtpValue answered key \"%s\"", key.c_str());
                    }
                }
                break;
            }
            case kDebugInfo: {
                const uint8_t fill = in.U8();
                HalCamera::_OtpDebugInfo info;
                std::memset(&info, fill, sizeof(info));
                CHECK(spec.GetOtpDebugInfo(info) == 0, "GetOtpDebugInfo failed");
                uint8_t raw[sizeof(info)];
                std::memcpy(raw, &info, sizeof(raw));
                const uint8_t *image = model.image.data();
                CHECK(std::memcmp(raw, image, 5) == 0, "debug header differs from image 0..4");
                // The four words at 5, 7, 9 and 11 are big-endian in the image and in host order
                // in the record. The offsets are odd, so the record's word is fetched with memcpy.
                for (size_t offset = 5; offset < 13; offset += 2) {
                    const uint16_t word =
                        static_cast<uint16_t>(image[offset] << 8 | image[offset + 1]);
                    uint16_t got = 0;
                    std::memcpy(&got, raw + offset, 2);
                    CHECK(got == word, "debug word at %zu: %04x, image says %04x", offset, got,
                          word);
                }
                for (size_t i = 13; i < sizeof(raw); ++i) {
                    CHECK(raw[i] == fill, "debug record byte %zu overwritten", i);
                }
                break;
            }
            case kSaveRaw: {
                const uint8_t flags = in.U8();
                const bool null = (flags & 0x80) != 0;
                // The shift makes usable lengths common: a shift of 17 leaves at most 32767, while
                // a shift of 0 can also give a negative length.
                const auto len = static_cast<int>(in.U32() >> (flags % 32));
                const bool valid = len >= 0 && static_cast<size_t>(len) <= kRawAreaLength;
                // The source holds exactly what a valid length asks for, so that a read past it
                // shows; for a bad length, less than it says.
                const size_t have = valid ? static_cast<size_t>(len) : in.U8();
                std::vector<uint8_t> bytes = in.Bytes(have);
                bytes.resize(have, 0x5A);
                // An exact-size block, with no spare capacity to hide an overread. For length 0
                // the pointer is still non-null, so that call must succeed and copy nothing.
                std::unique_ptr<uint8_t[]> data(new uint8_t[have]);
                if (have != 0) {
                    std::memcpy(data.get(), bytes.data(), have);
                }
                const int32_t ret = spec.SaveOtpRawInfo(null ? nullptr : data.get(), len);
                if (!null && valid) {
                    CHECK(ret == 0, "SaveOtpRawInfo(len %d) failed", len);
                    std::memcpy(model.image.data(), data.get(), have);
                } else {
                    CHECK(ret == kCaptureFailure, "SaveOtpRawInfo(len %d) gave %d", len, ret);
                }
                // Runs after refused captures as well, where the image must be unchanged.
                CheckImage(spec, model, "SaveOtpRawInfo");
                CHECK(spec.GetOtpFlag() == (model.otpFlag ? 1 : 0), "raw capture set otpFlag");
                break;
            }
            case kSaveFuseid: {
                // Ranges from -128 to 65407, so negative, zero and too-short lengths are all
                // tried. The buffer below has at least one byte, which keeps its pointer non-null.
                const auto len = static_cast<int>(in.U16()) - 128;
                std::vector<uint8_t> data(len > 0 ? static_cast<size_t>(len) : 1, in.U8());
                const bool null = (in.U8() & 1) != 0;
                // This module keeps the failing GetSnOffset default: every call fails.
                CHECK(spec.SaveOtpFuseid(null ? nullptr : data.data(), len) == kCaptureFailure,
                      "SaveOtpFuseid succeeded");
                CheckImage(spec, model, "SaveOtpFuseid");
                break;
            }
            case kFuseidData: {
                camerafuseid_t record;
                std::memset(&record, 0xC3, sizeof(record));
                const bool null = (in.U8() & 1) != 0;
                // Likewise GetFuseIdInfo: the record stays as the caller left it.
                CHECK(
                    spec.GetFuseidData(null ? nullptr : pending.data(), record) == kCaptureFailure,
                    "GetFuseidData succeeded");
                for (uint8_t b : record.fuseid) {
                    CHECK(b == 0xC3, "GetFuseidData touched the record");
                }
                CHECK(record.fuseidLen == 0xC3, "GetFuseidData touched fuseidLen");
                break;
            }
            case kSensorType: {
                std::string name = in.Text(in.U8() % 48);
                const uint8_t insert = in.U8();
                // Two byte values map to each key, so 7 splices in "_LUXVISIONS" at index 3.
                // Values of 36 and above leave the name alone.
                if (insert < 2 * (sizeof(kMakerKeys) / sizeof(kMakerKeys[0]))) {
                    // Splice a key in, so that the matches are not left to chance.
                    const size_t at = name.empty() ? 0 : in.U8() % (name.size() + 1);
                    name.insert(at, kMakerKeys[insert / 2].key);
                }
                spec.SetSensorName(name);
                model.sensorName = name;
                std::string back;
                spec.GetSensorName(back);
                CHECK(back == name, "GetSensorName differs from SetSensorName");
                const signed char got = spec.GetSensorType();
                const signed char expected = ExpectedSensorType(name);
                CHECK(got == expected, "GetSensorType %d, expected %d", got, expected);
                break;
            }
            case kGetTime: {
                // Read as signed, so the capacities run from -128 to 127.
                const auto len = static_cast<int>(static_cast<int8_t>(in.U8()));
                // Exactly `len` bytes for a positive capacity, so that a write past it shows.
                const size_t size = len > 0 ? static_cast<size_t>(len) : 8;
                std::unique_ptr<char[]> buf(new char[size]);
                std::memset(buf.get(), 'q', size);
                const int32_t ret = spec.GetTime(buf.get(), len);
                // The text has 19 characters, so 20 is the smallest capacity that holds it with
                // its terminator.
                if (len >= 20) {
                    CHECK(ret == 0, "GetTime(%d) failed", len);
                    CHECK(std::strlen(buf.get()) == 19 && TimeStampPrefix(buf.get(), 19),
                          "GetTime(%d) text \"%s\"", len, buf.get());
                } else if (len >= 1) {
                    CHECK(ret == -1, "GetTime(%d) succeeded", len);
                    // The search for a terminator comes first, so that strlen cannot run off an
                    // unterminated buffer. A capacity of 5 must leave four characters, the year.
                    CHECK(std::memchr(buf.get(), '\0', size) != nullptr &&
                              std::strlen(buf.get()) == static_cast<size_t>(len - 1) &&
                              TimeStampPrefix(buf.get(), static_cast<size_t>(len - 1)),
                          "GetTime(%d) left a bad prefix", len);
                } else {
                    CHECK(ret == -1, "GetTime(%d) succeeded", len);
                    for (size_t i = 0; i < size; ++i) {
                        CHECK(buf[i] == 'q', "GetTime(%d) wrote into the buffer", len);
                    }
                }
                CHECK(spec.GetTime(nullptr, len) == -1, "GetTime(nullptr) succeeded");
                break;
            }
            case kOtpLength: {
                // Half of the byte values choose a small type from 0 to 7, so that type 0 turns up
                // often; the rest take any 32-bit value.
                const uint32_t type = in.U8() < 128 ? in.U8() % 8 : in.U32();
                // Type 4 is a known type in SensorSpecification and answers with the secondary
                // length, which is expected to be 0 for this module.
                const uint32_t expected = type == 0 ? kImageSize : 0;
                CHECK(spec.GetOTPLength(type) == expected, "GetOTPLength(%u)", type);
                CHECK(spec.GetOTPLength() == kImageSize, "GetOTPLength()");
                break;
            }
            case kSensorIndex: {
                const auto index = static_cast<int>(in.U32());
                spec.SetSensorIndex(index);
                model.sensorIndex = index;
                CHECK(spec.GetSensorIndex() == index, "GetSensorIndex after SetSensorIndex");
                break;
            }
            // The signed remainder gives levels from -7 to 7. The level is global and outlasts
            // this object.
            case kLogLevel:
                // Records on and off: the gated path and the emitting path both get explored.
                __atomic_store_n(&gHalLogLevel, static_cast<int8_t>(in.U8()) % 8, __ATOMIC_RELEASE);
                break;
            default:
                break;
        }
    }
    // Whatever happened, the object still holds what the model says.
    CheckImage(spec, model, "the last call");
    CHECK(spec.GetSensorIndex() == model.sensorIndex, "final sensor index");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Records are rendered (their arguments are formatted) but not printed.
    hilog_standin::SetStderrEcho(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Resets the level that an earlier input may have changed, so that an input behaves the same
    // when replayed alone.
    __atomic_store_n(&gHalLogLevel, 4, __ATOMIC_RELEASE);
    Input in(data, size);
    RunOne(in);
    return 0;
}
