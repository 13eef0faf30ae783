// camhost end to end: the built tool run as a subprocess on images written here, byte by byte,
// so that every expected checksum can be worked out by hand.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "camhost_run.h"
#include "elf_image.h"
#include "plugin.h"
#include "records.h"

namespace {

namespace fs = std::filesystem;
namespace sites = cam_test::sites;
using Bytes = std::vector<uint8_t>;
using cam_test::RecordBody;

constexpr size_t kImageSize = 57432;
constexpr size_t kChecksumOffset = 16379;
constexpr size_t kSerialOffset = 57346;
constexpr size_t kSerialLength = 30;

// ---------------------------------------------------------------------------------------------
// Running camhost

using camhost_test::Outcome;
using camhost_test::ReadFile;
using camhost_test::RunCamhost;

Bytes ReadBytes(const fs::path &path)
{
    const std::string text = ReadFile(path);
    return Bytes(text.begin(), text.end());
}

void WriteBytes(const fs::path &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------------------------
// Images

// All zero, then the given bytes; the checksum word is stored as given, not computed.
Bytes MakeImage(uint8_t moduleId, uint8_t vendorId, uint16_t storedChecksum,
                const std::string &serial)
{
    Bytes image(kImageSize, 0);
    image[3] = moduleId;
    image[4] = vendorId;
    const uint8_t awb[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};  // words 0x0102 0x0304 0x0506
    std::memcpy(&image[7], awb, sizeof(awb));
    std::memcpy(&image[kSerialOffset], serial.data(), serial.size());
    image[kChecksumOffset] = static_cast<uint8_t>(storedChecksum >> 8);
    image[kChecksumOffset + 1] = static_cast<uint8_t>(storedChecksum & 0xFF);
    return image;
}

class CamhostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/camhost_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Sum: 0x4E + 0x07 + (1 + 2 + 3 + 4 + 5 + 6) = 78 + 7 + 21 = 106 = 0x006A.
        WriteBytes(dir_ / "valid.otp", MakeImage(0x4E, 0x07, 0x006A, "TEST-SERIAL-0001"));
        // The same image with a stored checksum one off.
        WriteBytes(dir_ / "corrupt.otp", MakeImage(0x4E, 0x07, 0x006B, "TEST-SERIAL-0001"));
        // Module id 'A': the wrong checksum word is never looked at.
        WriteBytes(dir_ / "module41.otp", MakeImage(0x41, 0x07, 0x006B, "TEST-SERIAL-0001"));
        // Bytes 0..16378 all 0xFF but byte 3 = 0x4E: 16378 * 255 + 78 = 4176468, and
        // 4176468 mod 65535 = 47763 = 0xBA93 (mod 65536 it would be 0xBA54). Serial all zero.
        Bytes full(kImageSize, 0);
        std::fill(full.begin(), full.begin() + kChecksumOffset, 0xFF);
        full[3] = 0x4E;
        full[kChecksumOffset] = 0xBA;
        full[kChecksumOffset + 1] = 0x93;
        WriteBytes(dir_ / "full.otp", full);
        // The serial number with bytes that are no text.
        Bytes odd = MakeImage(0x41, 0x07, 0, "AB");
        odd[kSerialOffset + 2] = 0x01;
        odd[kSerialOffset + 3] = 'C';
        WriteBytes(dir_ / "oddserial.otp", odd);
        // DEL is no more printable than the control bytes below it.
        WriteBytes(dir_ / "delserial.otp", MakeImage(0x41, 0x07, 0, "A\177B"));
        // For the hostile plug-in's verdict-from-image: the code it answers, at byte 5.
        Bytes minusOne = MakeImage(0x4E, 0x07, 0x006A, "");
        minusOne[5] = 0xFF;
        WriteBytes(dir_ / "answer-minus-one.otp", minusOne);
        Bytes seven = MakeImage(0x41, 0x07, 0, "");
        seven[5] = 7;
        WriteBytes(dir_ / "answer-seven.otp", seven);
        WriteBytes(dir_ / "short.otp", Bytes(1024, 0));
        WriteBytes(dir_ / "long.otp", Bytes(kImageSize + 1, 0));
        fs::create_directory(dir_ / "folder.otp");
        fs::create_directory_symlink("folder.otp", dir_ / "folder-link");
        ASSERT_EQ(mkfifo((dir_ / "pipe.otp").c_str(), 0644), 0);
        WriteBytes(dir_ / "-dash.otp", MakeImage(0x4E, 0x07, 0x006A, "DASH"));
    }

    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // "@name" stands for a file in the scratch folder.
    static std::string Expand(const std::string &text)
    {
        std::string out;
        for (char c : text) {
            if (c == '@') {
                out += dir_.string() + "/";
            } else {
                out.push_back(c);
            }
        }
        return out;
    }

    static Outcome Run(const std::vector<std::string> &args)
    {
        std::vector<std::string> expanded;
        for (const std::string &arg : args) {
            expanded.push_back(Expand(arg));
        }
        return RunCamhost(expanded, dir_);
    }

    static fs::path dir_;
};

fs::path CamhostTest::dir_;

// ---------------------------------------------------------------------------------------------
// Runs that reach the plug-in: exit status, report lines, HiLog lines.

struct RunCase {
    const char *name;
    std::vector<std::string> args;
    int exitStatus;
    std::vector<std::string> outHas;
    std::vector<std::string> errHas;
    std::vector<std::string> errLacks;
    const char *hostileFault = nullptr;  // CAM_HOSTILE_FAULT, for the rows of the hostile plug-in
};

// CTest names: the row's name, not its bytes.
void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

class CamhostRunTest : public CamhostTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(CamhostRunTest, ReportsWhatThePluginAnswers)
{
    const RunCase &c = GetParam();
    if (c.hostileFault != nullptr) {
        setenv("CAM_HOSTILE_FAULT", c.hostileFault, 1);
    }
    const Outcome outcome = Run(c.args);
    unsetenv("CAM_HOSTILE_FAULT");
    EXPECT_EQ(outcome.exitStatus, c.exitStatus) << outcome.err;
    for (const std::string &line : c.outHas) {
        EXPECT_NE(outcome.out.find(Expand(line)), std::string::npos)
            << "stdout lacks: " << line << "\n--- stdout:\n"
            << outcome.out;
    }
    for (const std::string &line : c.errHas) {
        EXPECT_NE(outcome.err.find(line), std::string::npos)
            << "stderr lacks: " << line << "\n--- stderr:\n"
            << outcome.err;
    }
    for (const std::string &line : c.errLacks) {
        EXPECT_EQ(outcome.err.find(line), std::string::npos)
            << "stderr has: " << line << "\n--- stderr:\n"
            << outcome.err;
    }
}

const RunCase kRunCases[] = {
    // The built-in sample: checksum 0x010B (worked out beside its table in the tool), serial
    // "K402MBQNV-SAMPLE-2024-00000001", default sensor name K402MBQNV_SUNNY -> 3.
    {"DefaultRunShowsTheWholeFlow",
     {},
     0,
     {"built-in sample, 57432 bytes", "module id        0x4E", "vendor id        0x03",
      "stored 0x010B  computed 0x010B  (equal)", "accepted (0), the checksum matches",
      "\"K402MBQNV-SAMPLE-2024-00000001\"", "white balance    0x0233 0x027B 0x0400",
      "K402MBQNV_SUNNY, index 0", "sensor type      3 SUNNY",
      "OTP lengths      57432 (type 0: 57432, type 4: 0)",
      "flash setting    60 00 7d 01 60 00 00 00 c8 00 00 00 74 01 00 00",
      "                 05 00 00 00 e8 00 00 00 80 00 00 00 b8 00 00 00"},
     // The constructor's record (emitted while loading) is the file's first: domain 0xD002BA0.
     {"D 0xD002BA0/CK402MBQNV_Spec: T:", RecordBody(sites::kSpecConstructed),
      RecordBody(sites::kSensorIndexSet, 0), RecordBody(sites::kTestResultChecksumPass),
      "I 0xD002BA0/SensorSpec: T:", RecordBody(sites::kSensorTypeFound, "K402MBQNV_SUNNY", 3),
      RecordBody(sites::kSpecDestroyed)},
     {}},
    // Sum 0x006A as worked out in SetUpTestSuite.
    {"ValidImage",
     {"@valid.otp"},
     0,
     {"@valid.otp, 57432 bytes", "vendor id        0x07", "stored 0x006A  computed 0x006A  (equal)",
      "accepted (0)", "\"TEST-SERIAL-0001\"", "white balance    0x0102 0x0304 0x0506",
      "debug record     header 00 00 00 4e 07, word 0x0000, white balance 0x0102 0x0304 0x0506"},
     {RecordBody(sites::kTestResultChecksumPass)},
     {RecordBody(sites::kTestResultChecksumFail)}},
    // First answer -1 (and the index reset to -1), second 4: rejected, exit 1.
    {"CorruptedChecksumIsRejected",
     {"--sensor-index", "2", "@corrupt.otp"},
     1,
     {"stored 0x006B  computed 0x006A  (differ)", "rejected: checksum failure (4)",
      "first answer -1, asked once more", "index 2 (now -1: reset by the checksum failure)"},
     {"E 0xD002BA0/CK402MBQNV_Spec: T:", RecordBody(sites::kTestResultChecksumFail)},
     {RecordBody(sites::kTestResultChecksumPass)}},
    // 0x41 + 0x07 + 21 = 93 = 0x5D, yet the sum is irrelevant: 'A' is accepted untested.
    {"ModuleIdOtherThanNIsAcceptedUnchecked",
     {"@module41.otp"},
     0,
     {"module id        0x41\n",
      "stored 0x006B  computed 0x005D  (not tested: module id is not 0x4E)",
      "accepted (0), module id is not 0x4E so no checksum test"},
     {RecordBody(sites::kTestResultModuleId, 0x41, 0x07)},
     {}},
    // The modulus is 65535: 0xBA93 (see SetUpTestSuite); the serial is all zero bytes.
    {"ChecksumIsTakenModulo65535",
     {"@full.otp"},
     0,
     {"stored 0xBA93  computed 0xBA93  (equal)", "accepted (0)", "(no text: all bytes zero)"},
     {},
     {}},
    // "AB", 0x01, "C", then zeros: hex in full, text with the stray byte as '.'.
    {"SerialBytesThatAreNotText",
     {"@oddserial.otp"},
     0,
     {"serial number    41 42 01 43 00 00", "\"AB.C\" (bytes that are not printable shown as .)"},
     {},
     {}},
    {"SerialWithADelByte",
     {"@delserial.otp"},
     0,
     {"serial number    41 7f 42 00", "\"A.B\" (bytes that are not printable shown as .)"},
     {},
     {}},
    // "_M06" is OFILM's alias: 2.
    {"SensorNameAndIndexReachThePlugin",
     {"--sensor-name", "abc_M06", "--sensor-index", "7", "@valid.otp"},
     0,
     {"sensor name      abc_M06, index 7\n", "sensor type      2 OFILM"},
     {RecordBody(sites::kSensorIndexSet, 7), RecordBody(sites::kSensorTypeFound, "abc_M06", 2)},
     {}},
    {"SensorNameWithoutMaker",
     {"--sensor-name", "plain", "@valid.otp"},
     0,
     {"sensor type      -1 (no maker suffix in the name)"},
     {"W 0xD002BA0/SensorSpec: T:", RecordBody(sites::kSensorTypeNotFound, "plain")},
     {}},
    // Level 0 silences every record, the one emitted while loading included.
    {"LogLevelZeroSilencesTheRecords", {"--log-level", "0"}, 0, {"accepted (0)"}, {}, {"0xD002BA"}},
    // Level 4 keeps the debug records, the one emitted while loading included.
    {"LogLevelFourKeepsTheLoadingDebugRecord",
     {"--log-level", "4"},
     0,
     {"accepted (0)"},
     {"D 0xD002BA0/CK402MBQNV_Spec: T:", RecordBody(sites::kSpecConstructed)},
     {}},
    // Level 1: errors only.
    {"LogLevelOneShowsOnlyErrors",
     {"--log-level=1", "@corrupt.otp"},
     1,
     {"rejected: checksum failure (4)"},
     {"E 0xD002BA0/CK402MBQNV_Spec", "E 0xD002BA5/CK402MBQNV_Spec"},
     {"D 0x", "I 0x", "W 0x"}},
    // Any answer but 0 rejects an image, -1 even when asked twice, a code the module never gives
    // as well: whatever the module id, the row and the exit status say so.
    {"UnknownAnswersAreRejected",
     {"--plugin", CAMHOST_HOSTILE_PLUGIN, "--format", "csv", "@answer-minus-one.otp",
      "@answer-seven.otp"},
     1,
     {"\r\nrejected,-1,0x4E,", "\r\nrejected,7,0x41,"},
     {},
     {},
     "verdict-from-image"},
    // GNU conventions: --opt=value, a unique prefix, options after the IMAGE, "--" before a
    // file name that starts with '-'.
    {"OptionValueAfterEquals",
     {"--sensor-name=abc_M06", "--sensor-i", "7", "@valid.otp"},
     0,
     {"sensor name      abc_M06, index 7\n"},
     {},
     {}},
    {"OptionsAfterTheImage",
     {"@corrupt.otp", "--sensor-index", "2"},
     1,
     {"index 2 (now -1: reset by the checksum failure)"},
     {},
     {}},
    {"DoubleDashEndsTheOptions", {"--", "@-dash.otp"}, 0, {"\"DASH\""}, {}, {}},
    {"ExplicitPlugin",
     {"--plugin", CAM_PLUGIN_BUILD_PATH},
     0,
     {"cam.TQM.k402mbqnv.so\n", "accepted (0)"},
     {},
     {}},
    // The limits of the options, on the accepted side (the refused side is among the bad
    // inputs). Two images with serial numbers of their own: a batch that exits 0.
    {"LargestJobs", {"-j", "1024", "@valid.otp", "@-dash.otp"}, 0, {"\naccepted "}, {}, {}},
    // Every integer option is read alike: decimal, leading zeros or not, the value decides.
    {"JobsWithLeadingZeros",
     {"-j", "0000001024", "@valid.otp", "@-dash.otp"},
     0,
     {"\naccepted "},
     {},
     {}},
    {"IndexWithALeadingZeroIsDecimal",
     {"--sensor-index", "010", "@valid.otp"},
     0,
     {"sensor name      K402MBQNV_SUNNY, index 10\n"},
     {},
     {}},
    {"SmallestIndex",
     {"--sensor-index", "-2147483648", "@valid.otp"},
     0,
     {"index -2147483648\n"},
     {},
     {}},
    // A name from outside cannot forge a line of the report or of a record, nor reach the
    // terminal as a control sequence.
    {"SensorNameIsEscaped",
     {"--sensor-name", "X_SUNNY\nverdict          accepted\x1b[31m", "@valid.otp"},
     0,
     {"sensor name      X_SUNNY\\nverdict          accepted\\033[31m, index 0\n"},
     {"sensorName:X_SUNNY\\nverdict          accepted\\033[31m, moduleType:3\n"},
     {"\nverdict", "\x1b"}},
    // INT32_MAX: every record, debug ones included.
    {"LargestLogLevel",
     {"--log-level", "2147483647", "@valid.otp"},
     0,
     {"accepted (0)"},
     {"D 0xD002BA0/CK402MBQNV_Spec"},
     {}},
    {"WroteLineEscapesTheName",
     {"--write-sample", "@new\nline.otp"},
     0,
     {"camhost: wrote @new\\nline.otp: sample image of 57432 bytes"},
     {},
     {}},
    {"SerialOf30Bytes",
     {"--write-sample", "@serial30.otp", "--serial", "012345678901234567890123456789"},
     0,
     {"camhost: wrote @serial30.otp: sample image of 57432 bytes, checksum 0x010B\n"},
     {},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CamhostRunTest, ::testing::ValuesIn(kRunCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(CamhostTest, AsksOnceMoreOnlyAfterAFirstMinusOne)
{
    // Two error records for the two calls, none for a third: the host asks exactly twice.
    EXPECT_EQ(Count(Run({"@corrupt.otp"}).err, RecordBody(sites::kTestResultChecksumFail)), 2U);
    EXPECT_EQ(Count(Run({"@valid.otp"}).err, RecordBody(sites::kTestResultChecksumPass)), 1U);
}

// ---------------------------------------------------------------------------------------------
// Bad input: exit 2, nothing on stdout, one line on stderr, and the plug-in never loaded (its
// constructor would have logged).

struct BadInputCase {
    const char *name;
    std::vector<std::string> args;
    std::string errHas;
};

void PrintTo(const BadInputCase &c, std::ostream *os) { *os << c.name; }

class CamhostBadInputTest : public CamhostTest,
                            public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(CamhostBadInputTest, OneLineNamingTheProblem)
{
    const BadInputCase &c = GetParam();
    const Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(Count(outcome.err, "\n"), 1U) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("camhost: ", 0), 0U) << outcome.err;
    EXPECT_NE(outcome.err.find(Expand(c.errHas)), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(dir_ / "never.otp"));
}

const BadInputCase kBadInputCases[] = {
    {"WrongSize",
     {"@short.otp"},
     "@short.otp: 1024 bytes; an OTP image of this module is 57432 bytes\n"},
    {"OneByteTooMany",
     {"@long.otp"},
     "@long.otp: 57433 bytes; an OTP image of this module is 57432 bytes\n"},
    {"MissingFile", {"@absent.otp"}, "@absent.otp: No such file or directory\n"},
    // A directory makes a batch; an empty one is a batch of none.
    {"EmptyDirectory", {"@folder.otp"}, "@folder.otp: no files in it; a batch needs at least one"},
    // A link the user names is followed: to a directory, a batch too.
    {"LinkToAnEmptyDirectory",
     {"@folder-link"},
     "@folder-link: no files in it; a batch needs at least one"},
    {"UnknownOption", {"--frobnicate"}, "unknown option '--frobnicate'"},
    {"OptionWithoutValue", {"--sensor-index"}, "--sensor-index needs a value"},
    {"IndexNotANumber", {"--sensor-index", "two"}, "--sensor-index 'two': not a 32-bit integer"},
    // Checked before it is opened, so that camhost never waits for a writer.
    {"NamedPipe", {"@pipe.otp"}, "@pipe.otp: a named pipe, not a regular file"},
    {"JobsZero", {"--jobs", "0", "@valid.otp", "@corrupt.otp"}, "--jobs '0': not a number"},
    {"JobsOneTooMany", {"-j", "1025", "@valid.otp", "@corrupt.otp"}, "--jobs '1025': not a number"},
    {"JobsPastTheLimitWithLeadingZeros",
     {"-j", "0001025", "@valid.otp", "@corrupt.otp"},
     "--jobs '0001025': not a number"},
    {"JobsNegative", {"-j", "-1", "@valid.otp", "@corrupt.otp"}, "--jobs '-1': not a number"},
    // Decimal only, for every integer option alike.
    {"IndexInHex", {"--sensor-index", "0x10"}, "--sensor-index '0x10': not a 32-bit integer"},
    {"IndexWithAPlus", {"--sensor-index", "+1"}, "--sensor-index '+1': not a 32-bit integer"},
    {"IndexWithASpace", {"--sensor-index", " 1"}, "--sensor-index ' 1': not a 32-bit integer"},
    {"IndexEmpty", {"--sensor-index="}, "--sensor-index '': not a 32-bit integer"},
    {"IndexBelowInt32",
     {"--sensor-index", "-2147483649"},
     "--sensor-index '-2147483649': not a 32-bit integer"},
    {"LogLevelWithAnExponent", {"--log-level", "1e3"}, "--log-level '1e3': not a 32-bit integer"},
    {"LogLevelNoNumberAfterTheSign", {"--log-level", "-"}, "--log-level '-': not a 32-bit"},
    {"AmbiguousPrefix", {"--fo"}, "ambiguous option '--fo' (--format, --formats, --force)\n"},
    {"AmbiguousPrefixWithAValue",
     {"--form=csv", "@valid.otp"},
     "ambiguous option '--form=csv' (--format, --formats)\n"},
    // A name in a message is escaped: one line, whatever it holds.
    {"MissingFileWithALineBreak",
     {"@missing\nfile\x1b[2J"},
     "@missing\\nfile\\033[2J: No such file or directory\n"},
    {"LogLevelPastInt32",
     {"--log-level", "2147483648", "@valid.otp"},
     "--log-level '2147483648': not a 32-bit integer"},
    {"JobsNotANumber", {"-j", "four", "@valid.otp"}, "--jobs 'four': not a number"},
    {"JobsWithoutValue", {"@valid.otp", "-j"}, "--jobs needs a value"},
    {"UnknownFormat", {"--format", "xml", "@valid.otp"}, "--format 'xml': unknown"},
    {"UnknownShortOption", {"-x"}, "unknown option '-x'"},
    {"FlagWithValue", {"--json=yes"}, "--json takes no value"},
    {"OutputExists",
     {"--output", "@corrupt.otp", "@valid.otp"},
     "@corrupt.otp: exists; camhost overwrites it only with --force"},
    {"JsonInABatch",
     {"--json", "@folder.otp"},
     "--json is for one IMAGE; a batch writes JSON lines with --format jsonl\n"},
    {"ForceWithoutAFileToReplace", {"-f", "@valid.otp"}, "--force only applies to"},
    {"TwoModes", {"--formats", "--version"}, "--version cannot be combined with --formats"},
    {"FixChecksumOfAModuleWithoutOne",
     {"--fix-checksum", "@module41.otp", "@never.otp"},
     "@module41.otp: module id 0x41 carries no checksum"},
    {"FixChecksumNeedsTwoFiles", {"--fix-checksum", "@corrupt.otp"}, "takes IN and OUT, 1 given"},
    {"FixChecksumOfThreeFiles",
     {"--fix-checksum", "@corrupt.otp", "@never.otp", "@never.otp"},
     "takes IN and OUT, 3 given"},
    // An unset variable ("$IMG") is not the built-in sample, nor the current folder.
    {"EmptyImage", {""}, "an empty PATH names no file"},
    {"EmptyPathInABatch", {"@valid.otp", ""}, "an empty PATH names no file"},
    {"EmptyFixChecksumFile", {"--fix-checksum", "@corrupt.otp", ""}, "an empty PATH"},
    {"FixChecksumOntoItself",
     {"--fix-checksum", "@corrupt.otp", "@corrupt.otp"},
     "@corrupt.otp: is IN itself"},
    {"LibraryThatIsNoPlugin", {"--plugin", CAMHOST_NOT_A_PLUGIN}, ": no GetSpec entry point"},
    // 31 bytes.
    {"SerialTooLong",
     {"--write-sample", "@never.otp", "--serial", "0123456789012345678901234567890"},
     "31 bytes; the serial number holds at most 30"},
    {"SerialWithoutWriteSample", {"--serial", "X"}, "--serial only applies to --write-sample"},
    {"RunOptionWithWriteSample", {"--write-sample", "@never.otp", "--json"}, "--json cannot be"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CamhostBadInputTest, ::testing::ValuesIn(kBadInputCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(CamhostTest, BadImageIsRejectedBeforeThePluginIsLoaded)
{
    // Even with a plug-in that would fail to load: the image is judged first.
    const Outcome outcome = Run({"--plugin", "@absent.so", "@short.otp"});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_NE(outcome.err.find("1024 bytes"), std::string::npos) << outcome.err;
}

// ---------------------------------------------------------------------------------------------
// --write-sample

TEST_F(CamhostTest, WrittenSampleIsAValidImage)
{
    const fs::path path = dir_ / "sample.otp";
    Outcome outcome = Run({"--write-sample", path.string(), "--serial", "SN-0042"});
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;

    const Bytes image = ReadBytes(path);
    ASSERT_EQ(image.size(), kImageSize);
    EXPECT_EQ(image[3], 0x4E);
    EXPECT_EQ(image[4], 0x03);
    const Bytes serial(image.begin() + kSerialOffset,
                       image.begin() + kSerialOffset + kSerialLength);
    Bytes expected = {'S', 'N', '-', '0', '0', '4', '2'};
    expected.resize(kSerialLength, 0);
    EXPECT_EQ(serial, expected);
    // The serial lies outside the checksummed bytes: the sample's 0x010B, whatever the serial.
    EXPECT_EQ(image[kChecksumOffset], 0x01);
    EXPECT_EQ(image[kChecksumOffset + 1], 0x0B);

    outcome = Run({path.string()});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_NE(outcome.out.find("accepted (0)"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("\"SN-0042\""), std::string::npos) << outcome.out;
}

TEST_F(CamhostTest, WriteSampleKeepsAnExistingFileUnlessForced)
{
    const fs::path path = dir_ / "kept.otp";
    WriteBytes(path, Bytes(16, 0xAA));

    Outcome outcome = Run({"--write-sample", path.string()});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_NE(outcome.err.find(path.string() + ": exists"), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadBytes(path), Bytes(16, 0xAA));

    outcome = Run({"--write-sample", path.string(), "--force"});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const Bytes image = ReadBytes(path);
    ASSERT_EQ(image.size(), kImageSize);
    // The built-in serial.
    EXPECT_EQ(
        std::string(image.begin() + kSerialOffset, image.begin() + kSerialOffset + kSerialLength),
        "K402MBQNV-SAMPLE-2024-00000001");
}

TEST_F(CamhostTest, CheckedInSampleIsTheBuiltInOne)
{
    const fs::path path = dir_ / "builtin.otp";
    ASSERT_EQ(Run({"--write-sample", path.string()}).exitStatus, 0);
    EXPECT_EQ(ReadBytes(path), ReadBytes(CAMHOST_SAMPLE_FILE));
}

// ---------------------------------------------------------------------------------------------
// --fix-checksum and --version

TEST_F(CamhostTest, FixedChecksumIsAcceptedByThePlugin)
{
    const fs::path fixed = dir_ / "fixed.otp";
    const Bytes corrupt = ReadBytes(dir_ / "corrupt.otp");
    Outcome outcome = Run({"--fix-checksum", "@corrupt.otp", fixed.string()});
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "camhost: wrote " + fixed.string() + ": checksum 0x006B -> 0x006A\n");
    EXPECT_EQ(ReadBytes(dir_ / "corrupt.otp"), corrupt);  // IN untouched

    // Only the checksum word differs; and the plug-in itself accepts the result.
    Bytes expected = corrupt;
    expected[kChecksumOffset + 1] = 0x6A;
    EXPECT_EQ(ReadBytes(fixed), expected);
    outcome = Run({"--log-level", "0", fixed.string()});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_NE(outcome.out.find("accepted (0), the checksum matches"), std::string::npos);

    // An existing OUT is kept unless forced.
    outcome = Run({"--fix-checksum", "@corrupt.otp", fixed.string()});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_NE(outcome.err.find(": exists"), std::string::npos) << outcome.err;
    EXPECT_EQ(Run({"-f", "--fix-checksum", "@corrupt.otp", fixed.string()}).exitStatus, 0);
    fs::remove(fixed);
}

TEST_F(CamhostTest, FixingARightChecksumSaysItWasRight)
{
    const fs::path copy = dir_ / "copy.otp";
    const Outcome outcome = Run({"--fix-checksum", "@valid.otp", copy.string()});
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "camhost: wrote " + copy.string() + ": checksum 0x006A -> 0x006A (it was right)\n");
    EXPECT_EQ(ReadBytes(copy), ReadBytes(dir_ / "valid.otp"));
    fs::remove(copy);
}

// With -f, IN = OUT: the repaired copy takes IN's name once it is complete; IN's own bytes are
// never rewritten, so a second name of the old file still shows them.
TEST_F(CamhostTest, FixChecksumOfAFileOntoItselfReplacesItWhole)
{
    const fs::path self = dir_ / "self.otp";
    const fs::path alias = dir_ / "self-alias.otp";
    const Bytes corrupt = ReadBytes(dir_ / "corrupt.otp");
    WriteBytes(self, corrupt);
    fs::create_hard_link(self, alias);

    // Without -f, any name of IN is IN itself.
    Outcome outcome = Run({"--fix-checksum", self.string(), alias.string()});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_NE(outcome.err.find(alias.string() + ": is IN itself"), std::string::npos)
        << outcome.err;

    outcome = Run({"-f", "--fix-checksum", self.string(), self.string()});
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    Bytes fixed = corrupt;
    fixed[kChecksumOffset + 1] = 0x6A;
    EXPECT_EQ(ReadBytes(self), fixed);
    EXPECT_EQ(ReadBytes(alias), corrupt);
    EXPECT_EQ(fs::hard_link_count(alias), 1U);
    for (const fs::path &name : {self, alias}) {
        fs::remove(name);
    }
    for (const auto &entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().string().find(".partial."), std::string::npos) << entry.path();
    }
}

TEST_F(CamhostTest, VersionNamesTheToolAndThePluginBuild)
{
    const Outcome outcome = Run({"--version", "--plugin", CAM_PLUGIN_BUILD_PATH});
    EXPECT_EQ(outcome.exitStatus, 0);
    const auto plugin = cam_test::ElfImage::Load(CAM_PLUGIN_BUILD_PATH);
    ASSERT_TRUE(plugin.has_value());
    char word[16];
    std::snprintf(word, sizeof(word), "0x%08X", plugin->BuildIdWord().value_or(0));
    EXPECT_EQ(outcome.out, std::string("camhost ") + CAMHOST_VERSION + " (plug-in " +
                               CAM_PLUGIN_BUILD_PATH + ", build-id word " + word + ")\n");
}

}  // namespace
