// The plug-in reaches gHalLogLevel and the task runtime only through the dynamic linker. This
// program is linked with -rdynamic and defines both itself, as a host may: its variable governs
// the plug-in's gates, and its ffrt_this_task_get_id shows when (and how often) a record asks
// for the task number. Its own executable, since this binds everything in the process.

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expected_records.h"
#include "ffrt_task.h"
#include "hilog_capture.h"
#include "plugin.h"
#include "records.h"

extern int32_t gHalLogLevel;
__attribute__((visibility("default"))) int32_t gHalLogLevel = 4;

namespace {

std::atomic<int> gTaskIdCalls{0};

// High bits set on purpose: "%{public}u" shows the low 32 bits only.
constexpr uint64_t kTaskHighBits = uint64_t{0xA5A5} << 32;

}  // namespace

extern "C" __attribute__((visibility("default"))) uint64_t ffrt_this_task_get_id(void)
{
    gTaskIdCalls.fetch_add(1);
    return kTaskHighBits | static_cast<uint64_t>(syscall(SYS_gettid));
}

namespace {

using cam_test::kDomainFirst;
using cam_test::kDomainSecond;
using hilog_standin::Record;

class HostBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        hilog_standin::SetStderrEcho(false);
        ASSERT_FALSE(cam_test::PluginResident()) << "each test loads the plug-in itself";
        gHalLogLevel = 4;
        gTaskIdCalls = 0;
    }

    void TearDown() override
    {
        spec_.reset();
        plugin_.reset();
        gHalLogLevel = 4;
        hilog_standin::StopCapture();
    }

    // Loads at the current gHalLogLevel; returns what the constructor emitted.
    std::vector<Record> Load()
    {
        std::vector<Record> records =
            cam_test::RecordsOf([this] { plugin_ = std::make_unique<cam_test::Plugin>(); });
        EXPECT_TRUE(plugin_->Loaded()) << plugin_->Error();
        spec_ = plugin_->Spec();
        EXPECT_NE(spec_, nullptr);
        return records;
    }

    std::vector<Record> Unload()
    {
        spec_.reset();
        return cam_test::RecordsOf([this] { plugin_->Unload(); });
    }

    // One record of each level that operations emit, in this order: info and error of the module
    // file, warning and error of the generic file.
    std::vector<Record> EmitEachLevel()
    {
        return cam_test::RecordsOf([this] {
            cam_test::EmitSpecInfo(*spec_);
            cam_test::EmitSpecError(*spec_);
            cam_test::EmitGenericWarn(*spec_);
            cam_test::EmitGenericError(*spec_);
        });
    }

    std::unique_ptr<cam_test::Plugin> plugin_;
    std::shared_ptr<HalCamera::ISensorSpec> spec_;
};

// The gates read this program's variable, from the constructor at load to the destructor at
// unload, and see each change at once.
TEST_F(HostBinding, ExecutableLevelGovernsThePlugin)
{
    ASSERT_EQ(Load().size(), 1U) << "4 lets the constructor's debug trace through";

    gHalLogLevel = 0;
    EXPECT_TRUE(EmitEachLevel().empty());

    gHalLogLevel = 1;
    std::vector<Record> records = EmitEachLevel();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].level, 6);
    EXPECT_EQ(records[1].level, 6);

    gHalLogLevel = 4;
    EXPECT_EQ(EmitEachLevel().size(), 4U);
    const std::vector<Record> unload = Unload();
    ASSERT_EQ(unload.size(), 1U) << "4 lets the destructor's debug trace through";
    EXPECT_EQ(unload[0].level, 3);
}

TEST_F(HostBinding, ZeroSilencesLoadAndUnload)
{
    gHalLogLevel = 0;
    EXPECT_TRUE(Load().empty());
    EXPECT_TRUE(EmitEachLevel().empty());
    EXPECT_TRUE(Unload().empty());
}

// The plug-in's own definition of the name still exists, but nothing of the plug-in reads it.
// dlsym with the plug-in's handle searches the plug-in first and so finds that copy; the
// process-wide lookup finds this program's variable, the one the plug-in is bound to.
TEST_F(HostBinding, DynamicLookupFindsTheExecutableVariable)
{
    ASSERT_EQ(Load().size(), 1U);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "gHalLogLevel"), static_cast<void *>(&gHalLogLevel));
    auto *ownCopy = static_cast<int32_t *>(plugin_->Symbol("gHalLogLevel"));
    ASSERT_NE(ownCopy, nullptr);
    if (ownCopy != &gHalLogLevel) {
        EXPECT_EQ(*ownCopy, 4);
        *ownCopy = 0;
        EXPECT_EQ(EmitEachLevel().size(), 4U) << "the plug-in's unused copy must not gate";
        *ownCopy = 4;
        gHalLogLevel = 0;
        EXPECT_TRUE(EmitEachLevel().empty());
    }
}

// A debug trace stopped at load does not flip the module file's toggle: its first record after
// the load still takes the even domain (at level 4 it would be the second record, odd).
TEST_F(HostBinding, TraceStoppedAtLoadLeavesTheToggle)
{
    gHalLogLevel = 3;
    EXPECT_TRUE(Load().empty());
    EXPECT_EQ(gTaskIdCalls.load(), 0);
    std::vector<Record> records = cam_test::RecordsOf([this] { cam_test::EmitSpecInfo(*spec_); });
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].domain, kDomainFirst);
}

// With the gate closed nothing of the record is evaluated: no task number is fetched and the
// toggles keep their phase.
TEST_F(HostBinding, ClosedGateFetchesNoTaskNumber)
{
    ASSERT_EQ(Load().size(), 1U);
    gTaskIdCalls = 0;
    gHalLogLevel = 0;
    EXPECT_TRUE(EmitEachLevel().empty());
    (void)Unload();
    EXPECT_EQ(gTaskIdCalls.load(), 0);
}

TEST_F(HostBinding, ClosedGateKeepsTheTogglePhase)
{
    ASSERT_EQ(Load().size(), 1U);
    // One stopped record per file: a toggle flipped by it shows as a shifted phase.
    gHalLogLevel = 0;
    EXPECT_TRUE(cam_test::RecordsOf([this] {
                    cam_test::EmitSpecError(*spec_);
                    cam_test::EmitGenericError(*spec_);
                }).empty());
    gHalLogLevel = 4;
    gTaskIdCalls = 0;
    const std::vector<Record> records = EmitEachLevel();
    ASSERT_EQ(records.size(), 4U);
    // Module file: the constructor took the even domain, so info odd, error even.
    // Generic file: nothing emitted yet, so warning even, error odd.
    EXPECT_EQ(records[0].domain, kDomainSecond);
    EXPECT_EQ(records[1].domain, kDomainFirst);
    EXPECT_EQ(records[2].domain, kDomainFirst);
    EXPECT_EQ(records[3].domain, kDomainSecond);
    // One task number per emitted record, its low 32 bits shown first.
    EXPECT_EQ(gTaskIdCalls.load(), 4);
    const std::string task = "T:" + std::to_string(cam_test::KernelTid()) + " ";
    for (const Record &record : records) {
        EXPECT_EQ(record.text.compare(0, task.size(), task), 0) << record.text;
    }
}

}  // namespace
