// Records as the dlopen'ed plug-in emits them: fields, dictionary words against the built file,
// the level gate on the plug-in's exported gHalLogLevel, and the per-file domain alternation.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "expected_records.h"
#include "hilog_capture.h"
#include "plugin.h"
#include "plugin_image.h"
#include "records.h"

namespace {

using cam_test::kDomainFirst;
using cam_test::kDomainSecond;
using cam_test::kGenericTag;
using cam_test::kModuleTag;
using cam_test::RecordBody;
using HalCamera::ISensorSpec;
using hilog_standin::Record;
namespace sites = cam_test::sites;

// Loads the plug-in afresh for each test, capturing from before the load, so that the
// constructor's trace is seen and both domain toggles start from their load-time value.
class PluginRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        hilog_standin::SetStderrEcho(false);
        freshLoad_ = !cam_test::PluginResident();
        hilog_standin::StartCapture();
        plugin_ = std::make_unique<cam_test::Plugin>();
        ASSERT_TRUE(plugin_->Loaded()) << plugin_->Error();
        loadRecords_ = hilog_standin::TakeRecords();
        level_ = static_cast<int32_t *>(plugin_->Symbol("gHalLogLevel"));
        ASSERT_NE(level_, nullptr);
        spec_ = plugin_->Spec();
        ASSERT_NE(spec_, nullptr);
        hilogStart_ = cam_test::LoadedHilogStart(plugin_->Symbol("GetSpec"));
    }

    void TearDown() override
    {
        spec_.reset();
        plugin_.reset();
        hilog_standin::StopCapture();
    }

    // Unloads with the host's copy released, so the destructor runs and its trace is returned.
    std::vector<Record> Unload()
    {
        spec_.reset();
        return cam_test::RecordsOf([this] { plugin_->Unload(); });
    }

    std::vector<Record> Emit(void (*emit)(ISensorSpec &))
    {
        return cam_test::RecordsOf([this, emit] { emit(*spec_); });
    }

    // Domain of the one record `emit` produces (0 when it produced none or several).
    uint32_t DomainOf(void (*emit)(ISensorSpec &))
    {
        const std::vector<Record> records = Emit(emit);
        EXPECT_EQ(records.size(), 1U);
        return records.size() == 1 ? records[0].domain : 0;
    }

    // Emits records with `emit` until its file's toggle is back at 0: the next record of that
    // file carries the even domain.
    void RewindToggle(void (*emit)(ISensorSpec &))
    {
        if (DomainOf(emit) == kDomainFirst) {
            EXPECT_EQ(DomainOf(emit), kDomainSecond);
        }
    }

    bool freshLoad_ = false;
    std::unique_ptr<cam_test::Plugin> plugin_;
    std::vector<Record> loadRecords_;
    int32_t *level_ = nullptr;
    std::shared_ptr<ISensorSpec> spec_;
    uintptr_t hilogStart_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Record fields, one operation per row, run on a worker thread so that the task number (the
// stand-in's kernel tid) cannot be confused with the process id.

struct RecordCase {
    const char *name;
    void (*emit)(ISensorSpec &);
    const cam_test::RecordSite *site;
    std::string body;  // the rendered text after "T:<task> "
};

const RecordCase kRecordCases[] = {
    // SetSensorIndex(7): info of the module file, the function's name as first string.
    {"SpecInfo", [](ISensorSpec &s) { s.SetSensorIndex(7); }, &sites::kSensorIndexSet,
     RecordBody(sites::kSensorIndexSet, 7)},
    // GetOTP(nullptr): error of the module file.
    {"SpecError", [](ISensorSpec &s) { (void)s.GetOTP(nullptr); }, &sites::kGetOtpNull,
     RecordBody(sites::kGetOtpNull)},
    // SetOTP(nullptr): error of the module file.
    {"SpecSetOtpError", [](ISensorSpec &s) { (void)s.SetOTP(nullptr); }, &sites::kSetOtpNull,
     RecordBody(sites::kSetOtpNull)},
    // GetOTPLength(1): neither primary (0) nor secondary (4): error of the generic file.
    {"GenericError", [](ISensorSpec &s) { (void)s.GetOTPLength(1U); },
     &sites::kOtpLengthUnknownType, RecordBody(sites::kOtpLengthUnknownType)},
    // The load-time name "default" has no maker suffix: warning of the generic file.
    {"GenericWarn", [](ISensorSpec &s) { (void)s.GetSensorType(); }, &sites::kSensorTypeNotFound,
     RecordBody(sites::kSensorTypeNotFound, "default")},
    // "ABC_SUNNY" holds "_SUNNY", maker type 3: info of the generic file.
    {"GenericInfo",
     [](ISensorSpec &s) {
         s.SetSensorName("ABC_SUNNY");
         (void)s.GetSensorType();
     },
     &sites::kSensorTypeFound, RecordBody(sites::kSensorTypeFound, "ABC_SUNNY", 3)},
};

// Test names carry the row's name instead of the row's bytes.
void PrintTo(const RecordCase &row, std::ostream *out) { *out << row.name; }

class RecordFields : public PluginRecords, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordFields, CarryLevelTagDictionaryAndTaskNumber)
{
    const RecordCase &row = GetParam();
    unsigned int worker = 0;
    std::vector<Record> records = cam_test::RecordsOf([&] {
        std::thread thread([&] {
            worker = cam_test::KernelTid();
            row.emit(*spec_);
        });
        thread.join();
    });
    ASSERT_EQ(records.size(), 1U);
    const Record &record = records[0];
    EXPECT_EQ(record.level, row.site->level);
    EXPECT_EQ(record.tag, row.site->tag);
    EXPECT_EQ(record.format, row.site->format);
    EXPECT_EQ(record.text, "T:" + std::to_string(worker) + " " + row.body);
    cam_test::ExpectDictionaryRecord(record, hilogStart_);
}

INSTANTIATE_TEST_SUITE_P(Operations, RecordFields, ::testing::ValuesIn(kRecordCases),
                         [](const auto &test) { return std::string(test.param.name); });

// The constructor runs during the load and the destructor during the unload (the host holds no
// copy then): both debug traces of the module file, from the loading thread.
TEST_F(PluginRecords, LoadAndUnloadEmitTheObjectTraces)
{
    if (!freshLoad_) {
        GTEST_SKIP() << "the plug-in was already loaded: its constructor ran before this test";
    }
    ASSERT_EQ(loadRecords_.size(), 1U);
    EXPECT_EQ(
        cam_test::RecordMismatch(loadRecords_[0], cam_test::Expected(sites::kSpecConstructed)), "");
    cam_test::ExpectDictionaryRecord(loadRecords_[0], hilogStart_);

    const std::vector<Record> unload = Unload();
    ASSERT_EQ(unload.size(), 1U);
    EXPECT_EQ(cam_test::RecordMismatch(unload[0], cam_test::Expected(sites::kSpecDestroyed)), "");
    // The image is gone now: check the dictionary against the file and the recorded address.
    EXPECT_EQ(cam_test::PluginElf()->HilogTextAt(unload[0].dictWords[1]),
              std::optional<std::string>(sites::kSpecDestroyed.format));
    EXPECT_EQ(unload[0].dictWords[0], cam_test::PluginElf()->BuildIdWord());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(unload[0].formatAddress),
              hilogStart_ + unload[0].dictWords[1]);
}

// ---------------------------------------------------------------------------------------------
// The gate: a record of level L passes when gHalLogLevel >= 7 - L.

struct GateCase {
    int32_t level;
    bool debug, info, warning, error;  // emitted?
};

constexpr GateCase kGateCases[] = {
    // 4 (the initial value) lets everything through: debug needs 7 - 3 = 4.
    {4, true, true, true, true},
    // 3: info needs 7 - 4 = 3; debug is the first to go.
    {3, false, true, true, true},
    // 2: warning needs 7 - 5 = 2.
    {2, false, false, true, true},
    // 1: error needs 7 - 6 = 1; nothing else.
    {1, false, false, false, true},
    // 0 and anything below: silence.
    {0, false, false, false, false},
    {-1, false, false, false, false},
    {INT32_MIN, false, false, false, false},
    // Above 4 changes nothing: there is no more verbose level.
    {INT32_MAX, true, true, true, true},
};

void PrintTo(const GateCase &row, std::ostream *out) { *out << "gHalLogLevel=" << row.level; }

class LevelGate : public PluginRecords, public ::testing::WithParamInterface<GateCase> {};

TEST_P(LevelGate, EmitsOnlyLevelsAtOrAboveTheSetting)
{
    const GateCase &row = GetParam();
    ASSERT_EQ(*level_, 4) << "initial value";
    *level_ = row.level;
    EXPECT_EQ(Emit(cam_test::EmitSpecInfo).size(), row.info ? 1U : 0U) << "info";
    EXPECT_EQ(Emit(cam_test::EmitGenericWarn).size(), row.warning ? 1U : 0U) << "warning";
    EXPECT_EQ(Emit(cam_test::EmitGenericError).size(), row.error ? 1U : 0U) << "error";
    EXPECT_EQ(Emit(cam_test::EmitSpecError).size(), row.error ? 1U : 0U) << "error";
    // The only debug record after loading is the destructor's trace at unload.
    const std::vector<Record> unload = Unload();
    EXPECT_EQ(unload.size(), row.debug ? 1U : 0U) << "debug";
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelGate, ::testing::ValuesIn(kGateCases), [](const auto &test) {
    const int32_t level = test.param.level;
    return level == INT32_MIN   ? std::string("Min")
           : level == INT32_MAX ? std::string("Max")
           : level < 0          ? "Minus" + std::to_string(-level)
                                : std::to_string(level);
});

// ---------------------------------------------------------------------------------------------
// Domain toggles: one per file, flipped by each emitted record.

// At load both toggles are 0: the constructor's trace takes the module file's even domain, so
// that file's next record takes the odd one, while the generic file starts with the even one.
TEST_F(PluginRecords, TogglesStartAtZeroWhenLoaded)
{
    if (!freshLoad_) {
        GTEST_SKIP() << "the plug-in was already loaded: its toggles carry earlier records";
    }
    ASSERT_EQ(loadRecords_.size(), 1U);
    EXPECT_EQ(loadRecords_[0].domain, kDomainFirst);
    EXPECT_EQ(DomainOf(cam_test::EmitSpecInfo), kDomainSecond);
    EXPECT_EQ(DomainOf(cam_test::EmitGenericError), kDomainFirst);
}

// Each file alternates on its own, whatever the levels of its records and whatever the other
// file emits in between.
TEST_F(PluginRecords, EachFileAlternatesIndependently)
{
    RewindToggle(cam_test::EmitGenericError);
    RewindToggle(cam_test::EmitSpecInfo);
    struct Step {
        void (*emit)(ISensorSpec &);
        const char *tag;
        uint32_t domain;
    };
    const Step kSteps[] = {
        {cam_test::EmitGenericError, kGenericTag, kDomainFirst},  // generic #1
        {cam_test::EmitSpecInfo, kModuleTag, kDomainFirst},       // module #1, in between
        {cam_test::EmitGenericWarn, kGenericTag, kDomainSecond},  // generic #2, other level
        {cam_test::EmitGenericError, kGenericTag, kDomainFirst},  // generic #3
        {cam_test::EmitSpecError, kModuleTag, kDomainSecond},     // module #2, other level
        {cam_test::EmitSpecInfo, kModuleTag, kDomainFirst},       // module #3
    };
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const std::vector<Record> records = Emit(kSteps[i].emit);
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].tag, kSteps[i].tag);
        EXPECT_EQ(records[0].domain, kSteps[i].domain);
    }
}

// A record stopped by the gate leaves its file's toggle where it was: with the toggle at 0, one
// stopped record, then the file's next emitted record still takes the even domain.
struct StoppedCase {
    const char *name;
    int32_t level;
    void (*stopped)(ISensorSpec &);
    void (*observe)(ISensorSpec &);  // a record of the same file, emitted at level 4
};

const StoppedCase kStoppedCases[] = {
    // info needs 3
    {"SpecInfoAt2", 2, cam_test::EmitSpecInfo, cam_test::EmitSpecInfo},
    {"SpecInfoAt1", 1, cam_test::EmitSpecInfo, cam_test::EmitSpecError},
    // warning needs 2
    {"GenericWarnAt1", 1, cam_test::EmitGenericWarn, cam_test::EmitGenericError},
    {"GenericWarnAtMinus1", -1, cam_test::EmitGenericWarn, cam_test::EmitGenericWarn},
    // error needs 1
    {"SpecErrorAt0", 0, cam_test::EmitSpecError, cam_test::EmitSpecInfo},
    {"GenericErrorAt0", 0, cam_test::EmitGenericError, cam_test::EmitGenericError},
};

void PrintTo(const StoppedCase &row, std::ostream *out) { *out << row.name; }

class StoppedRecord : public PluginRecords, public ::testing::WithParamInterface<StoppedCase> {};

TEST_P(StoppedRecord, LeavesTheToggle)
{
    const StoppedCase &row = GetParam();
    RewindToggle(row.observe);
    *level_ = row.level;
    EXPECT_TRUE(Emit(row.stopped).empty());
    *level_ = 4;
    EXPECT_EQ(DomainOf(row.observe), kDomainFirst);
}

INSTANTIATE_TEST_SUITE_P(Gated, StoppedRecord, ::testing::ValuesIn(kStoppedCases),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
