// GetSensorType: the first maker key, in ascending key order, that occurs anywhere in the
// sensor name gives the module type code; no key gives -1.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "alloc_control.h"
#include "log/hal_log.h"
#include "records.h"
#include "test_spec.h"

namespace {

using cam_test::ExpectedRecord;
using cam_test::RecordMismatch;
using cam_test::TestSpec;
namespace sites = cam_test::sites;

// The record prints the name as a C string, so up to its first NUL byte.
ExpectedRecord RecordFor(const std::string &name, int code)
{
    return code == -1 ? cam_test::Expected(sites::kSensorTypeNotFound, name.c_str())
                      : cam_test::Expected(sites::kSensorTypeFound, name.c_str(), code);
}

struct NameCase {
    const char *label;
    std::string name;
    int code;
};

void PrintTo(const NameCase &row, std::ostream *os) { *os << row.label; }

const NameCase kNameCases[] = {
    // Every key alone, in key order.
    {"Byd", "_BYD", 10},
    {"Foxconn", "_FOXCONN", 6},
    {"Lg", "_LG", 5},
    {"Luxvisions", "_LUXVISIONS", 12},
    {"M01", "_M01", 3},
    {"M02", "_M02", 6},
    {"M03", "_M03", 12},
    {"M04", "_M04", 9},
    {"M05", "_M05", 10},
    {"M06", "_M06", 2},
    {"M07", "_M07", 5},
    {"M08", "_M08", 11},
    {"M09", "_M09", 8},
    {"Ofilm", "_OFILM", 2},
    {"Qtech", "_QTECH", 8},
    {"Samsung", "_SAMSUNG", 9},
    {"Sharp", "_SHARP", 11},
    {"Sunny", "_SUNNY", 3},
    // Nothing to find.
    {"Empty", "", -1},
    {"Default", "default", -1},
    {"Underscore", "_", -1},
    // Keys cut short, or longer than the name: no match.
    {"KeyPrefixOnly", "_LUXVISION", -1},
    {"AliasPrefixOnly", "abc_M0", -1},
    {"NoUnderscore", "ABC123SUNNY", -1},
    {"NoSuchAlias", "ABC_M10_M00", -1},
    {"SplitKey", "ABC_SUN_NY", -1},
    // Case-sensitive.
    {"LowerCase", "abc123_sunny", -1},
    {"MixedCase", "abc123_Sunny", -1},
    // Anywhere in the name, also inside a longer word.
    {"InTheMiddle", "abc123_SUNNY_rear", 3},
    {"AtTheEnd", "abc123_SUNNY", 3},
    {"LgInLongerWord", "abc123_LGXYZ", 5},
    {"M01InLongerNumber", "abc123_M0112", 3},
    // Several keys: the earlier one in key order wins, wherever it stands.
    {"SunnyAndLg", "abc_SUNNY_LG", 5},
    {"LgAndSunny", "abc_LG_SUNNY", 5},
    {"OfilmAndM01", "abc_OFILM_M01", 3},
    {"SamsungAndByd", "abc_SAMSUNG_BYD", 10},
    {"M09AndFoxconn", "abc_M09_FOXCONN", 6},
    // 4096 bytes before the key.
    {"VeryLong", std::string(4096, 'x') + "_QTECH", 8},
    {"VeryLongNoKey", std::string(4096, '_'), -1},
    // The whole stored name is searched, also past an embedded NUL byte.
    {"KeyAfterNul", std::string("abc123\0_SHARP", 13), 11},
    {"NoKeyAfterNul", std::string("abc123\0_sharp", 13), -1},
};

class SensorTypeByName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SensorTypeByName, CodeAndOneRecordPerCall)
{
    const NameCase &row = GetParam();
    auto spec = std::make_unique<TestSpec>();
    spec->SetSensorName(row.name);
    cam_test::RecordCapture capture;

    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        EXPECT_EQ(spec->GetSensorType(), static_cast<signed char>(row.code));
        const auto records = capture.Take();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(RecordMismatch(records[0], RecordFor(row.name, row.code)), "");
    }
    std::string name;
    spec->GetSensorName(name);
    EXPECT_EQ(name, row.name);
}

INSTANTIATE_TEST_SUITE_P(Names, SensorTypeByName, ::testing::ValuesIn(kNameCases),
                         [](const auto &p) { return std::string(p.param.label); });

TEST(SensorType, FreshObjectNamesDefault)
{
    auto spec = std::make_unique<TestSpec>();
    cam_test::RecordCapture capture;

    EXPECT_EQ(spec->GetSensorType(), -1);

    const auto records = capture.Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(RecordMismatch(records[0], RecordFor("default", -1)), "");
}

// Once the table exists a lookup allocates nothing, found or not. The gate is closed while
// counting: the log sink is the platform's, and our stand-in allocates to render records.
TEST(SensorType, LookupAllocatesNothing)
{
    auto spec = std::make_unique<TestSpec>();
    (void)spec->GetSensorType();  // builds the table if no test did yet
    const int32_t level = gHalLogLevel;
    for (const std::string &name : {std::string(4096, 'x') + "_SUNNY", std::string(4096, 'x')}) {
        spec->SetSensorName(name);
        gHalLogLevel = 0;
        const size_t before = cam_test::AllocationCount();
        const signed char code = spec->GetSensorType();
        const size_t after = cam_test::AllocationCount();
        gHalLogLevel = level;
        EXPECT_EQ(after - before, 0u) << "code " << int(code);
    }
}

}  // namespace
