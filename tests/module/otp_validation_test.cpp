// GetOTPTestResult: the verdict on the stored image (module id, then the additive checksum over
// bytes 0..16378 modulo 65535 against the big-endian word at 16379) and the cache around it.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "otp_images.h"
#include "records.h"
#include "test_spec.h"

namespace {

using cam_test::ExpectedRecord;
using cam_test::Image;
using cam_test::RecordMismatch;
using cam_test::TestSpec;
namespace sites = cam_test::sites;

constexpr int kUnchecked = -1;
constexpr int kPass = 0;
constexpr int kChecksumFail = 4;

// ---- images --------------------------------------------------------------------------------

// Module id 0 (as in a fresh object): no checksum is looked at.
Image IdZero() { return cam_test::ZeroImage(); }

// `image` with `stored` as the big-endian word at 16379.
Image WithStoredWord(Image image, uint16_t stored)
{
    image[16379] = static_cast<uint8_t>(stored >> 8);
    image[16380] = static_cast<uint8_t>(stored & 0xFF);
    return image;
}

// Id 0x4E, every other byte 0: sum 78, stored word 0.
Image IdOnly()
{
    Image image = cam_test::ZeroImage();
    image[3] = 0x4E;
    return image;
}

// Sum 78, stored word 0x004E = 78.
Image SmallSumMatching() { return WithStoredWord(IdOnly(), 0x004E); }

// Sum 78, stored word 0: mismatch.
Image SmallSumMismatching() { return IdOnly(); }

// Bytes 0..16378 all 0xFF but byte 3 = 0x4E: 16378 * 255 + 78 = 4176468,
// 4176468 - 63 * 65535 = 47763 = 0xBA93.
Image FullSum()
{
    Image image = cam_test::ZeroImage();
    for (size_t i = 0; i <= 16378; ++i) {
        image[i] = 0xFF;
    }
    image[3] = 0x4E;
    return image;
}

// Sum exactly 65535: 78 (byte 3) + 256 * 0xFF (bytes 5..260) + 0xB1 (byte 261).
Image SumOf65535()
{
    Image image = IdOnly();
    for (size_t i = 5; i <= 260; ++i) {
        image[i] = 0xFF;
    }
    image[261] = 0xB1;
    return image;
}

// ---- first evaluation of a stored image ----------------------------------------------------

enum class Expect { kNone, kModuleId, kSucc, kFail };

// The one record of an evaluation; the module-id record shows the image's bytes 3 and 4.
ExpectedRecord RecordFor(Expect expect, const Image &image)
{
    return expect == Expect::kModuleId
               ? cam_test::Expected(sites::kTestResultModuleId, image[3], image[4])
           : expect == Expect::kSucc ? cam_test::Expected(sites::kTestResultChecksumPass)
                                     : cam_test::Expected(sites::kTestResultChecksumFail);
}

struct EvaluationCase {
    const char *name;
    Image (*make)();
    int result;
    Expect record;
};

void PrintTo(const EvaluationCase &row, std::ostream *os) { *os << row.name; }

const EvaluationCase kEvaluationCases[] = {
    // Ids 0 and 0, printed as 0x0 and 0x0: hexadecimal without padding.
    {"IdZeroPasses", IdZero, kPass, Expect::kModuleId},
    // Id 0x4F, vendor 0xAB (printed 0x4f, 0xab), stored word 0x1234 that matches nothing: still
    // passes.
    {"OtherIdSkipsChecksum",
     [] {
         Image image = WithStoredWord(cam_test::ZeroImage(), 0x1234);
         image[3] = 0x4F;
         image[4] = 0xAB;
         return image;
     },
     kPass, Expect::kModuleId},
    // Bytes 0xFF print as 0xff, not sign-extended.
    {"IdsAreUnsigned",
     [] {
         Image image = cam_test::ZeroImage();
         image[3] = 0xFF;
         image[4] = 0xFF;
         return image;
     },
     kPass, Expect::kModuleId},
    // Sum 78 (byte 3); stored 0x00 * 256 + 0x4E = 78. The stored bytes are not summed.
    {"SmallSumMatches", SmallSumMatching, kPass, Expect::kSucc},
    // Stored 0x4E * 256 + 0x00 = 19968 != 78: the word is big-endian.
    {"StoredWordIsBigEndian", [] { return WithStoredWord(IdOnly(), 0x4E00); }, kUnchecked,
     Expect::kFail},
    {"FullSumMatches", [] { return WithStoredWord(FullSum(), 0xBA93); }, kPass, Expect::kSucc},
    {"FullSumOneOff", [] { return WithStoredWord(FullSum(), 0xBA94); }, kUnchecked, Expect::kFail},
    // 65535 mod 65535 = 0, so a stored 0x0000 matches (modulo 65536 would give 0xFFFF).
    {"ReducedModulo65535", [] { return WithStoredWord(SumOf65535(), 0x0000); }, kPass,
     Expect::kSucc},
    // The computed value is at most 65534: a stored 0xFFFF never matches.
    {"StoredFFFFNeverMatches", [] { return WithStoredWord(SumOf65535(), 0xFFFF); }, kUnchecked,
     Expect::kFail},
    // Byte 16378, the last summed one, is 1: sum 79 against stored 78.
    {"LastSummedByteCounts",
     [] {
         Image image = SmallSumMatching();
         image[16378] = 1;
         return image;
     },
     kUnchecked, Expect::kFail},
    // Every byte from 16381 on is 0xFF: sum still 78 against stored 78.
    {"TailNeverCounts",
     [] {
         Image image = SmallSumMatching();
         for (size_t i = 16381; i < image.size(); ++i) {
             image[i] = 0xFF;
         }
         return image;
     },
     kPass, Expect::kSucc},
    // Stored 80, sum 78; byte 16381 = 2 would make up the difference if it were summed.
    {"TailCannotRepair",
     [] {
         Image image = WithStoredWord(SmallSumMismatching(), 80);
         image[16381] = 2;
         return image;
     },
     kUnchecked, Expect::kFail},
};

class OtpEvaluation : public ::testing::TestWithParam<EvaluationCase> {};

TEST_P(OtpEvaluation, FirstVerdictAndItsRecord)
{
    const EvaluationCase &row = GetParam();
    auto spec = std::make_unique<TestSpec>();
    const Image image = row.make();
    ASSERT_EQ(spec->SetOTP(image.data()), 0);
    cam_test::RecordCapture capture;

    EXPECT_EQ(spec->GetOTPTestResult(), row.result);

    const auto records = capture.Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(RecordMismatch(records[0], RecordFor(row.record, image)), "");
}

INSTANTIATE_TEST_SUITE_P(Images, OtpEvaluation, ::testing::ValuesIn(kEvaluationCases),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- the state machine, transition by transition -------------------------------------------

enum class State { kUncheckedFirst, kUncheckedAfterFailure, kPassed, kFailed };

struct TransitionCase {
    const char *name;
    State from;
    Image (*stored)();  // stored after reaching `from`, before the call under test
    int result;
    Expect record;
    int resultAfter;  // otpTestResult afterwards
    int retryAfter;   // otpRetryFlag afterwards
    int indexAfter;   // GetSensorIndex afterwards; 7 was set before the call
    int again;        // the next call
    Expect againRecord;
};

void PrintTo(const TransitionCase &row, std::ostream *os) { *os << row.name; }

const TransitionCase kTransitions[] = {
    // Unchecked -> Passed by the module id; the next call is answered from the cache.
    {"UncheckedPassesById", State::kUncheckedFirst, IdZero, kPass, Expect::kModuleId, 0, 1, 7,
     kPass, Expect::kNone},
    // Unchecked -> Passed by a matching checksum.
    {"UncheckedPassesByChecksum", State::kUncheckedFirst, SmallSumMatching, kPass, Expect::kSucc, 0,
     1, 7, kPass, Expect::kNone},
    // Unchecked -> Unchecked-after-failure: -1, sensor index reset, judged again next time (4).
    {"UncheckedFailsOnce", State::kUncheckedFirst, SmallSumMismatching, kUnchecked, Expect::kFail,
     -1, 0, -1, kChecksumFail, Expect::kFail},
    // Unchecked-after-failure -> Passed: a corrected image stored after the failure.
    {"RetryPassesByChecksum", State::kUncheckedAfterFailure, SmallSumMatching, kPass, Expect::kSucc,
     0, 0, 7, kPass, Expect::kNone},
    {"RetryPassesById", State::kUncheckedAfterFailure, IdZero, kPass, Expect::kModuleId, 0, 0, 7,
     kPass, Expect::kNone},
    // Unchecked-after-failure -> Failed (4); the sensor index is reset only the first time.
    {"RetryFails", State::kUncheckedAfterFailure, SmallSumMismatching, kChecksumFail, Expect::kFail,
     4, 0, 7, kChecksumFail, Expect::kNone},
    // Passed stays, silently, whatever image is stored afterwards.
    {"PassedIgnoresBadImage", State::kPassed, SmallSumMismatching, kPass, Expect::kNone, 0, 1, 7,
     kPass, Expect::kNone},
    {"PassedIgnoresGoodImage", State::kPassed, SmallSumMatching, kPass, Expect::kNone, 0, 1, 7,
     kPass, Expect::kNone},
    // Failed stays, silently, even when a good image is stored afterwards.
    {"FailedIgnoresGoodImage", State::kFailed, SmallSumMatching, kChecksumFail, Expect::kNone, 4, 0,
     7, kChecksumFail, Expect::kNone},
    {"FailedIgnoresIdZero", State::kFailed, IdZero, kChecksumFail, Expect::kNone, 4, 0, 7,
     kChecksumFail, Expect::kNone},
};

void Reach(TestSpec &spec, State state)
{
    switch (state) {
        case State::kUncheckedFirst:
            break;
        case State::kUncheckedAfterFailure:
            ASSERT_EQ(spec.SetOTP(SmallSumMismatching().data()), 0);
            ASSERT_EQ(spec.GetOTPTestResult(), kUnchecked);
            break;
        case State::kPassed:
            ASSERT_EQ(spec.SetOTP(IdZero().data()), 0);
            ASSERT_EQ(spec.GetOTPTestResult(), kPass);
            break;
        case State::kFailed:
            ASSERT_EQ(spec.SetOTP(SmallSumMismatching().data()), 0);
            ASSERT_EQ(spec.GetOTPTestResult(), kUnchecked);
            ASSERT_EQ(spec.GetOTPTestResult(), kChecksumFail);
            break;
    }
}

void ExpectRecords(const std::vector<hilog_standin::Record> &records, Expect expect,
                   const char *when)
{
    SCOPED_TRACE(when);
    if (expect == Expect::kNone) {
        EXPECT_EQ(records.size(), 0u);
        return;
    }
    ASSERT_EQ(records.size(), 1u);
    // Every image of the transitions that passes by its id has id 0 and vendor 0.
    EXPECT_EQ(RecordMismatch(records[0], RecordFor(expect, IdZero())), "");
}

class OtpTransition : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(OtpTransition, ResultRecordAndState)
{
    const TransitionCase &row = GetParam();
    auto spec = std::make_unique<TestSpec>();
    ASSERT_NO_FATAL_FAILURE(Reach(*spec, row.from));
    ASSERT_EQ(spec->SetOTP(row.stored().data()), 0);
    spec->SetSensorIndex(7);
    cam_test::RecordCapture capture;

    EXPECT_EQ(spec->GetOTPTestResult(), row.result);
    ExpectRecords(capture.Take(), row.record, "first call");
    EXPECT_EQ(spec->otpTestResult, row.resultAfter);
    EXPECT_EQ(spec->otpRetryFlag, row.retryAfter);
    EXPECT_EQ(spec->GetSensorIndex(), row.indexAfter);

    EXPECT_EQ(spec->GetOTPTestResult(), row.again);
    ExpectRecords(capture.Take(), row.againRecord, "next call");
}

INSTANTIATE_TEST_SUITE_P(StateMachine, OtpTransition, ::testing::ValuesIn(kTransitions),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- before any image is stored ------------------------------------------------------------

// The all-zero image of a fresh object would pass and stay passed for the real image stored
// later: no verdict until an image is there, and nothing kept.
TEST(OtpTestResultBeforeImage, AnswersUncheckedAndCachesNothing)
{
    auto spec = std::make_unique<TestSpec>();
    spec->SetSensorIndex(3);
    cam_test::RecordCapture capture;

    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        EXPECT_EQ(spec->GetOTPTestResult(), kUnchecked);
        const auto records = capture.Take();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(RecordMismatch(records[0], cam_test::Expected(sites::kTestResultNoImage)), "");
        EXPECT_EQ(spec->otpTestResult, -1);
        EXPECT_EQ(spec->otpRetryFlag, 1);
        EXPECT_EQ(spec->GetSensorIndex(), 3);
    }

    // The first image stored is judged: a bad one meets its first (retryable) failure.
    ASSERT_EQ(spec->SetOTP(SmallSumMismatching().data()), 0);
    (void)capture.Take();
    EXPECT_EQ(spec->GetOTPTestResult(), kUnchecked);
    const auto records = capture.Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(RecordMismatch(records[0], cam_test::Expected(sites::kTestResultChecksumFail)), "");
    EXPECT_EQ(spec->otpRetryFlag, 0);
    EXPECT_EQ(spec->GetSensorIndex(), -1);
}

TEST(OtpTestResultBeforeImage, NullSourceStoresNoImage)
{
    auto spec = std::make_unique<TestSpec>();
    EXPECT_EQ(spec->SetOTP(nullptr), -1);
    cam_test::RecordCapture capture;

    EXPECT_EQ(spec->GetOTPTestResult(), kUnchecked);
    const auto records = capture.Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(RecordMismatch(records[0], cam_test::Expected(sites::kTestResultNoImage)), "");
    EXPECT_EQ(spec->otpRetryFlag, 1);

    // An image stored with id 0 afterwards is the fresh object's verdict: 0x0, 0x0.
    ASSERT_EQ(spec->SetOTP(IdZero().data()), 0);
    EXPECT_EQ(spec->GetOTPTestResult(), kPass);
    const auto after = capture.Take();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(RecordMismatch(after[0], RecordFor(Expect::kModuleId, IdZero())), "");
}

}  // namespace
