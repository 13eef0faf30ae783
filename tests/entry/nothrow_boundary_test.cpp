// Nothing the host reaches lets an exception out. Every slot of both interfaces is called through
// the loaded plug-in while every throwing allocation fails: a slot that allocates answers with
// its failure value and leaves the caller's outputs as they were; every other slot must make no
// throwing allocation at all (so it cannot throw one) and answers as usual.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "alloc_control.h"
#include "hilog_capture.h"
#include "host_calls.h"
#include "module/k402mbqnv_param.h"
#include "module/k402mbqnv_spec.h"
#include "plugin.h"

namespace {

using HalCamera::_CameraSn;
using HalCamera::_OtpDebugInfo;
using HalCamera::IImagingParam;
using HalCamera::ISensorSpec;

// The destructor slots are not called by the host directly, but run at its last release.
static_assert(std::is_nothrow_destructible_v<HalCamera::K402MBQNV_Spec>);
static_assert(std::is_nothrow_destructible_v<HalCamera::K402MBQNV_Param>);
static_assert(noexcept(GetSpec(std::declval<std::shared_ptr<ISensorSpec> &>())));
static_assert(noexcept(GetParam(std::declval<std::shared_ptr<IImagingParam> &>())));

using cam_test::HostProbe;
using cam_test::kNoResult;

using SetUp = void (*)(ISensorSpec &, HostProbe &);

void StoreImage(ISensorSpec &s, HostProbe &p) { (void)s.SetOTP(p.image.data()); }
void StoreLongName(ISensorSpec &s, HostProbe &p) { s.SetSensorName(p.longName); }
void StoreShortName(ISensorSpec &s, HostProbe &p) { s.SetSensorName(p.shortName); }

// The answer of a slot that must not allocate at all: the usual one.
constexpr int64_t kAsUsual = INT64_MAX;

// This test's columns of the host-call table, for the rows that allocate or need state first.
// Every other row allocates nothing and needs nothing (SetSensorName stores the caller's copy,
// moved in, and so allocates nothing either).
struct NothrowRow {
    const char *name;  // of the host-call table's row
    int64_t failure;   // the answer when its allocation fails; kAsUsual: it must not allocate
    SetUp setUp;       // run before the allocations fail
};

// One slot a row.
// clang-format off
const NothrowRow kNothrowRows[] = {
    {"GetOTP(void*)", kAsUsual, StoreImage},
    // Its scratch copy is a non-throwing allocation.
    {"GetOtpDebugInfo", kAsUsual, StoreImage},
    {"GetOTPTestResult()", kAsUsual, StoreImage},
    {"GetSN(_CameraSn*)", kAsUsual, StoreImage},
    // A long stored name does not fit the caller's short string: the copy allocates.
    {"GetSensorName", kNoResult, StoreLongName},
    // The first call builds the maker table.
    {"GetSensorType", -1, StoreShortName},
    // The item goes into an empty vector: the copy allocates.
    {"GetOtpValue(vector<char>&)", kNoResult, StoreImage},
    {"GetOtpValue(vector<unsigned char>&)", kNoResult, StoreImage},
};
// clang-format on

NothrowRow RowFor(const cam_test::SpecSlotCall &host)
{
    for (const NothrowRow &row : kNothrowRows) {
        if (host.name == std::string(row.name)) {
            return row;
        }
    }
    return {host.name, kAsUsual, nullptr};
}

struct Outcome {
    int64_t result = kNoResult;
    HostProbe::Snapshot before;  // the outputs just before the call
    HostProbe::Snapshot outputs;
    size_t throwingAllocations = 0;
    bool threw = false;
};

// One call on a freshly loaded plug-in, so that no row sees another row's state (the maker
// table included). `failing`: every throwing allocation fails during the call.
Outcome RunSpecRow(const cam_test::SpecSlotCall &host, const NothrowRow &row, bool failing)
{
    Outcome outcome;
    cam_test::Plugin plugin;
    EXPECT_TRUE(plugin.Loaded()) << plugin.Error();
    std::shared_ptr<ISensorSpec> spec = plugin.Spec();
    if (spec == nullptr) {
        outcome.threw = true;
        return outcome;
    }
    auto *level = static_cast<int32_t *>(plugin.Symbol("gHalLogLevel"));
    HostProbe probe;
    if (row.setUp != nullptr) {
        row.setUp(*spec, probe);
    }
    outcome.before = probe.Outputs();
    // The usual run counts the slot's own allocations, so the records (the stand-in allocates)
    // stay off; the failing run keeps them on, as a host does.
    *level = failing ? 4 : 0;
    const size_t start = cam_test::ThrowingAllocationCount();
    try {
        if (failing) {
            cam_test::ThrowingAllocationFailure noMemory;
            outcome.result = host.call(*spec, probe);
        } else {
            outcome.result = host.call(*spec, probe);
        }
    } catch (...) {
        outcome.threw = true;
    }
    outcome.throwingAllocations = cam_test::ThrowingAllocationCount() - start;
    *level = 4;
    outcome.outputs = probe.Outputs();
    spec.reset();
    return outcome;
}

TEST(NoThrowBoundary, EveryRowNamesASlotOfTheHostCallTable)
{
    for (const NothrowRow &row : kNothrowRows) {
        EXPECT_NE(cam_test::FindSpecSlotCall(row.name), nullptr) << row.name;
    }
}

// The destructor slots, the rows without a call, are nothrow by the static_asserts above.
TEST(NoThrowBoundary, EverySpecSlotAnswersWhenAllocationsFail)
{
    hilog_standin::SetStderrEcho(false);  // two loads and their traces per row
    for (const cam_test::SpecSlotCall &host : cam_test::kSpecSlotCalls) {
        if (host.call == nullptr) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "slot " << host.slot << " " << host.name);
        const NothrowRow row = RowFor(host);
        const Outcome usual = RunSpecRow(host, row, /*failing=*/false);
        ASSERT_FALSE(usual.threw);
        const bool allocates = row.failure != kAsUsual;
        // The table's claim about the slot, checked: no throwing allocation, nothing to throw.
        EXPECT_EQ(usual.throwingAllocations > 0, allocates) << usual.throwingAllocations;

        const Outcome failed = RunSpecRow(host, row, /*failing=*/true);
        EXPECT_FALSE(failed.threw) << "an exception left the plug-in";
        if (allocates) {
            EXPECT_EQ(failed.result, row.failure);
            EXPECT_EQ(cam_test::ChangedOutputs(failed.before, failed.outputs), "");
            EXPECT_GT(failed.throwingAllocations, 0U);
        } else {
            EXPECT_EQ(failed.result, usual.result);
            EXPECT_EQ(cam_test::ChangedOutputs(usual.outputs, failed.outputs), "")
                << "outputs differ from the usual run";
        }
    }
}

TEST(NoThrowBoundary, AFailedFirstSensorTypeBuildsTheTableOnTheNextCall)
{
    cam_test::Plugin plugin;
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    const std::shared_ptr<ISensorSpec> spec = plugin.Spec();
    ASSERT_NE(spec, nullptr);
    spec->SetSensorName("ABC_SUNNY");
    {
        cam_test::ThrowingAllocationFailure noMemory;
        EXPECT_EQ(spec->GetSensorType(), -1);
    }
    EXPECT_EQ(spec->GetSensorType(), 3);
    {
        // Built now: no further allocation is needed.
        cam_test::ThrowingAllocationFailure noMemory;
        EXPECT_EQ(spec->GetSensorType(), 3);
    }
}

// Every row of the imaging-parameter object, with real and with null pointers: the usual
// answers, and no throwing allocation at all. The destructor slots, the rows without a call, are
// nothrow by the static_asserts above.
TEST(NoThrowBoundary, FactoriesAndEveryParamSlotAnswerWhenAllocationsFail)
{
    cam_test::Plugin plugin;
    ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
    const std::shared_ptr<IImagingParam> usual = plugin.Param();
    ASSERT_NE(usual, nullptr);

    // One probe per row and mode (real pointers, then null ones), all made before the
    // allocations fail; the calls themselves allocate nothing of the test's.
    struct Case {
        const cam_test::ParamSlotCall *host;
        bool nullPointers;
    };
    std::vector<Case> cases;
    for (bool nullPointers : {false, true}) {
        for (const cam_test::ParamSlotCall &host : cam_test::kParamSlotCalls) {
            if (host.call != nullptr) {
                cases.push_back({&host, nullPointers});
            }
        }
    }
    // Reserved, so that each probe stays where it was made (its setting points into it).
    const auto makeProbes = [&cases] {
        std::vector<HostProbe> probes;
        probes.reserve(cases.size());
        for (const Case &c : cases) {
            probes.emplace_back(c.nullPointers);
        }
        return probes;
    };
    std::vector<HostProbe> usualProbes = makeProbes();
    std::vector<int64_t> usualResults(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        usualResults[i] = cases[i].host->call(*usual, usualProbes[i]);
    }

    std::vector<HostProbe> probes = makeProbes();
    std::vector<int64_t> results(cases.size(), kNoResult);
    std::shared_ptr<ISensorSpec> spec;
    std::shared_ptr<IImagingParam> param;
    const size_t start = cam_test::ThrowingAllocationCount();
    {
        cam_test::ThrowingAllocationFailure noMemory;
        plugin.getSpec(spec);
        plugin.getParam(param);
        if (param != nullptr) {
            for (size_t i = 0; i < cases.size(); ++i) {
                results[i] = cases[i].host->call(*param, probes[i]);
            }
        }
    }
    EXPECT_EQ(cam_test::ThrowingAllocationCount(), start);
    EXPECT_NE(spec, nullptr);
    ASSERT_EQ(param, usual);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message()
                     << cases[i].host->name << (cases[i].nullPointers ? " (null pointers)" : ""));
        EXPECT_EQ(results[i], usualResults[i]);
        EXPECT_EQ(cam_test::ChangedOutputs(usualProbes[i].Outputs(), probes[i].Outputs()), "");
    }
}

}  // namespace
