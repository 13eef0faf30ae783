// The host may load and unload the plug-in as often as it likes: every load builds both
// singletons afresh (the module constructor's record, on a fresh domain toggle), every unload
// destroys them (the destructor's record), and nothing is left behind. Leaks show under
// LeakSanitizer (asan preset) and valgrind (the load_cycle_valgrind test).

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected_records.h"
#include "hilog_capture.h"
#include "otp_images.h"
#include "plugin.h"
#include "records.h"

namespace {

// 1000 load cycles per case, unless CAM_LOAD_CYCLES asks for another number: the memcheck run
// takes fewer, since a leak or a stale singleton shows there from the first cycle on.
int LoadCycles()
{
    constexpr int kDefaultCycles = 1000;
    const char *requested = std::getenv("CAM_LOAD_CYCLES");
    if (requested == nullptr) {
        return kDefaultCycles;
    }
    char *end = nullptr;
    const long cycles = std::strtol(requested, &end, 10);
    const bool valid = end != requested && *end == '\0' && cycles > 0 && cycles <= INT_MAX;
    return valid ? static_cast<int>(cycles) : kDefaultCycles;
}

namespace sites = cam_test::sites;

TEST(LoadCycleTest, EachLoadBuildsAndEachUnloadDestroysTheSingletons)
{
    const cam_test::Image image = cam_test::WithValidChecksum(cam_test::PatternImage(7));
    hilog_standin::StartCapture();
    for (int cycle = 0, cycles = LoadCycles(); cycle < cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_FALSE(cam_test::PluginResident());
        cam_test::Plugin plugin;
        ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
        {
            // Touch what allocates or registers something at run time: the maker table (built
            // on first use, destroyed at unload), the scratch copies, the stored image.
            std::shared_ptr<HalCamera::ISensorSpec> spec = plugin.Spec();
            std::shared_ptr<HalCamera::IImagingParam> param = plugin.Param();
            ASSERT_NE(spec, nullptr);
            ASSERT_NE(param, nullptr);
            spec->SetSensorName("LOADCYCLE_SUNNY");
            ASSERT_EQ(spec->GetSensorType(), 3);
            ASSERT_EQ(spec->SetOTP(image.data()), 0);
            ASSERT_EQ(spec->GetOTPTestResult(), 0);
            std::vector<unsigned char> fuseid;
            spec->GetOtpValue(fuseid, "fuseid");
            ASSERT_EQ(fuseid.size(), cam_test::kSerialLength);
        }
        // Nothing of the last load's records is taken yet: skip to the module file's own.
        (void)hilog_standin::TakeRecords();
        plugin.Unload();
        ASSERT_FALSE(cam_test::PluginResident());

        const std::vector<hilog_standin::Record> records = hilog_standin::TakeRecords();
        EXPECT_EQ(cam_test::RecordsMismatch(records, cam_test::Expected(sites::kSpecDestroyed)),
                  "");
    }
    hilog_standin::StopCapture();
}

TEST(LoadCycleTest, EachLoadStartsWithTheConstructorRecordOnTheFirstDomain)
{
    hilog_standin::StartCapture();
    for (int cycle = 0, cycles = LoadCycles(); cycle < cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        {
            cam_test::Plugin plugin;
            ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
        }
        // Load then unload: the constructor's record is the module file's first (domain
        // 0xD002BA0), the destructor's its second (0xD002BA5), in every cycle, since each load
        // starts with a fresh toggle.
        const std::vector<hilog_standin::Record> records = hilog_standin::TakeRecords();
        ASSERT_EQ(records.size(), 2U);
        EXPECT_EQ(cam_test::RecordMismatch(records[0], cam_test::Expected(sites::kSpecConstructed)),
                  "");
        EXPECT_EQ(records[0].domain, cam_test::kDomainFirst);
        EXPECT_EQ(cam_test::RecordMismatch(records[1], cam_test::Expected(sites::kSpecDestroyed)),
                  "");
        EXPECT_EQ(records[1].domain, cam_test::kDomainSecond);
    }
    hilog_standin::StopCapture();
}

}  // namespace
