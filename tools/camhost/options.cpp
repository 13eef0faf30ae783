/*
 * Turns the command line into an Options value or a one-line error, and builds the help text. One
 * option table feeds getopt_long, the mode checks and the messages. ParseOptions first scans all
 * options, storing their values and noting which were seen and which mode one of them selected.
 * Only then, with the paths known, does it settle the mode, test each seen option against it and
 * hand out the paths. The scan works through getopt's global variables, so two calls must not
 * overlap in different threads.
 */
#include "tools/camhost/options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "generic/otp_check.h"
#include "generic/otp_layout.h"
#include "interfaces/module_entry.h"
#include "tools/camhost/exit_status.h"
#include "tools/camhost/register/register.h"

namespace camhost {
namespace {

// A variadic call does not convert an argument to what its format names, so the constant already
// has the type that %02X expects.
constexpr unsigned kChecksummedModuleId = HalCamera::kOtpChecksummedModuleId;  // for printf

// Options without a short letter get values above any character.
enum OptionId : int {
    // The letter is the id of the long form too: -j 4 and --jobs 4 return the same value and share
    // one case. These letters must agree with kShortOptions.
    kHelp = 'h',
    kVersion = 'V',
    kJobs = 'j',
    kOutput = 'o',
    kForce = 'f',
    // The first value that no single byte can have. ParseOptions relies on the same bound when it
    // decides whether optopt holds a letter.
    kPlugin = 256,
    kSensorName,
    kSensorIndex,
    kLogLevel,
    kJson,
    kFormat,
    kWriteSample,
    kSerial,
    kFormats,
    kFixChecksum,
    kTimeout,
    kOnlyProblems,
    kProgress,
    kRegister,
    kLot,
    kStation,
    kLookup,
    kExport,
};

// The modes an option belongs to, as a bit set of Mode values.
using ModeSet = unsigned;
// A mode's numeric value is its bit position, so the values of Mode must stay below the width of
// unsigned.
constexpr ModeSet Bit(Mode mode) { return 1U << static_cast<unsigned>(mode); }
// The modes that load the plug-in and play the host against it, for one image or many.
constexpr ModeSet kHostModes = Bit(Mode::kRun) | Bit(Mode::kBatch);
// The modes that judge a batch or read the register.
constexpr ModeSet kRegisterModes = Bit(Mode::kBatch) | Bit(Mode::kLookup) | Bit(Mode::kExport);

// One row of the option table. A new option needs a row here, an id above and, if it stores
// something, a case in ParseOptions; a short letter also goes into kShortOptions.
struct OptionSpec {
    const char *name;
    int id;
    int hasArg;  // getopt_long's no_argument / required_argument
    // The option is refused when the final mode is not in this set.
    ModeSet modes;
    // Empty for a mode option: it belongs to the mode it selects, so the message that would print
    // this text is not reached for it.
    const char *appliesTo;  // for "--X only applies to ..."
};

// The option table: name, letter or id, value, and the modes it makes sense in. A mode option
// (--write-sample, --formats, ...) selects its own mode.
constexpr OptionSpec kOptionTable[] = {
    {"plugin", kPlugin, required_argument, kHostModes | Bit(Mode::kFormats) | Bit(Mode::kVersion),
     "the host flow, --formats, --version"},
    {"sensor-name", kSensorName, required_argument, kHostModes, "the host flow"},
    {"sensor-index", kSensorIndex, required_argument, kHostModes, "the host flow"},
    {"log-level", kLogLevel, required_argument, kHostModes, "the host flow"},
    {"timeout", kTimeout, required_argument, kHostModes, "the host flow"},
    {"json", kJson, no_argument, Bit(Mode::kRun) | Bit(Mode::kFormats),
     "one IMAGE and --formats (a batch takes --format jsonl)"},
    {"format", kFormat, required_argument, Bit(Mode::kBatch), "a batch"},
    {"jobs", kJobs, required_argument, Bit(Mode::kBatch), "a batch"},
    {"output", kOutput, required_argument, Bit(Mode::kBatch) | Bit(Mode::kExport),
     "a batch and --export"},
    {"only-problems", kOnlyProblems, no_argument, Bit(Mode::kBatch), "a batch"},
    {"progress", kProgress, no_argument, Bit(Mode::kBatch), "a batch"},
    {"register", kRegister, required_argument,
     Bit(Mode::kBatch) | Bit(Mode::kLookup) | Bit(Mode::kExport), "a batch, --lookup, --export"},
    {"lot", kLot, required_argument, Bit(Mode::kBatch), "a batch"},
    {"station", kStation, required_argument, Bit(Mode::kBatch), "a batch"},
    {"lookup", kLookup, required_argument, Bit(Mode::kLookup), ""},
    {"export", kExport, no_argument, Bit(Mode::kExport), ""},
    {"write-sample", kWriteSample, required_argument, Bit(Mode::kWriteSample), ""},
    {"serial", kSerial, required_argument, Bit(Mode::kWriteSample), "--write-sample"},
    {"formats", kFormats, no_argument, Bit(Mode::kFormats), ""},
    {"fix-checksum", kFixChecksum, no_argument, Bit(Mode::kFixChecksum), ""},
    {"force", kForce, no_argument,
     Bit(Mode::kWriteSample) | Bit(Mode::kFixChecksum) | Bit(Mode::kBatch) | Bit(Mode::kExport),
     "--write-sample, --fix-checksum and --output"},
    {"version", kVersion, no_argument, Bit(Mode::kVersion), ""},
    {"help", kHelp, no_argument, Bit(Mode::kHelp), ""},
};

// A ':' after a letter means that it takes a value, which must agree with the table: j and o are
// required_argument there, h, V and f are not.
constexpr const char *kShortOptions = ":hVfj:o:";  // ':' first: a missing value returns ':'

// nullptr when no row has the id. That includes 0, which getopt_long leaves in optopt for an
// unknown or ambiguous long option.
const OptionSpec *FindOption(int id)
{
    for (const OptionSpec &spec : kOptionTable) {
        if (spec.id == id) {
            return &spec;
        }
    }
    return nullptr;
}

// Messages use the full long name whatever was typed: a bare -j is reported as "--jobs needs a
// value".
std::string DashName(const OptionSpec &spec) { return std::string("--") + spec.name; }

// "--format, --formats, --force": the long options that `given` ("--fo", "--fo=x") is a
// prefix of, in the table's order; getopt_long refuses a prefix of several without naming them.
std::string LongOptionsStartingWith(const std::string &given)
{
    // A short option has no prefix to complete.
    if (given.rfind("--", 0) != 0) {
        return {};
    }
    // For "--fo=x" the '=' is at 4, so two characters are taken: "fo". Without a '=' the count is
    // still huge after the subtraction, and substr stops at the end of the text.
    const std::string prefix = given.substr(2, given.find('=') - 2);
    std::string names;
    for (const OptionSpec &spec : kOptionTable) {
        // rfind from position 0 can match only there, which makes it a test for "starts with".
        if (std::string(spec.name).rfind(prefix, 0) == 0) {
            names += (names.empty() ? "" : ", ") + DashName(spec);
        }
    }
    return names;
}

// The mode an option selects by itself, if it is one of the mode options.
std::optional<Mode> SelectedMode(int id)
{
    // A new mode option must be added here and in ModeOptionName, which maps the other way for
    // messages.
    switch (id) {
        case kWriteSample:
            return Mode::kWriteSample;
        case kFormats:
            return Mode::kFormats;
        case kFixChecksum:
            return Mode::kFixChecksum;
        case kVersion:
            return Mode::kVersion;
        case kHelp:
            return Mode::kHelp;
        case kLookup:
            return Mode::kLookup;
        case kExport:
            return Mode::kExport;
        default:
            return std::nullopt;
    }
}

// The one reader of every integer option: decimal digits, a '-' first only where the option
// takes negative numbers; no base prefix ("010" is ten, "0x10" and "08" are no forms of their
// own), no sign '+', no spaces. Leading zeros are allowed as any decimal reader allows them, so
// the value alone decides, whatever the number of digits.
std::optional<int64_t> ParseDecimal(const std::string &text, int64_t minimum, int64_t maximum)
{
    // Where the minimum is not negative, a '-' is not skipped and fails the digit check below, so
    // "--jobs -1" is refused as malformed.
    const bool negative = !text.empty() && text[0] == '-' && minimum < 0;
    const size_t digitsAt = negative ? 1 : 0;
    // Catches the empty text and a lone "-", which have no digit at all.
    if (text.size() == digitsAt ||
        text.find_first_not_of("0123456789", digitsAt) != std::string::npos) {
        return std::nullopt;
    }
    // The magnitude allowed for this sign. For 32-bit values it is 2147483648 with a '-' and
    // 2147483647 without, so "-2147483648" passes and "2147483648" does not. Negating needs a
    // minimum above INT64_MIN.
    const int64_t limit = negative ? -minimum : maximum;
    int64_t value = 0;
    // The value is at most `limit` before each multiplication, so ten times the limit plus 9 must
    // fit in 64 bits. Leading zeros keep it at 0: "0004" gives 4.
    for (size_t i = digitsAt; i < text.size(); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit) {
            return std::nullopt;  // past the range before the digits could overflow
        }
    }
    if (negative) {
        return -value;
    }
    // The lower bound matters only here, as a negative number was already held to it by `limit`.
    // With a minimum of 1, "0" ends as nullopt.
    return value >= minimum ? std::optional<int64_t>(value) : std::nullopt;
}

// The range passed in is that of int32_t, so the cast cannot change the value.
std::optional<int32_t> ParseInt32(const std::string &text)
{
    const std::optional<int64_t> value = ParseDecimal(text, INT32_MIN, INT32_MAX);
    return value ? std::optional<int32_t>(static_cast<int32_t>(*value)) : std::nullopt;
}

// From 1 to `max`, both included; 0 is no count.
std::optional<unsigned> ParseCount(const std::string &text, unsigned max)
{
    const std::optional<int64_t> value = ParseDecimal(text, 1, max);
    return value ? std::optional<unsigned>(static_cast<unsigned>(*value)) : std::nullopt;
}

std::string NotAnInteger(const char *option, const std::string &value)
{
    return std::string(option) + " '" + value +
           "': not a 32-bit integer (decimal digits, '-' first for a negative one)";
}

// A spelling of --format and the format it stands for. The error message in ParseOptions and the
// help text list the names separately, so a new row means changing those as well.
struct FormatName {
    const char *name;
    BatchFormat format;
};

constexpr FormatName kFormatNames[] = {
    {"text", BatchFormat::kText},
    {"csv", BatchFormat::kCsv},
    {"jsonl", BatchFormat::kJsonl},
};

// stat follows links, so a link to a directory counts as one. A path that cannot be examined
// counts as none: a single missing file leads to the one-image mode, where reading it reports the
// error.
bool IsDirectory(const std::string &path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The options gathered so far are dropped; `ok` keeps its default, since only the successful ends
// of ParseOptions set it.
ParseResult Fail(std::string error)
{
    ParseResult result;
    result.error = std::move(error);
    return result;
}

// Formats twice: once without a buffer to learn the length, once into a string of that length. The
// attribute has the compiler check the arguments against the format, as for printf itself.
__attribute__((format(printf, 1, 2))) std::string Formatted(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // Copied before the first use, because vsnprintf leaves `arguments` unusable for a second
    // pass.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    // A negative length reports a failed conversion and gives an empty string.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The extra byte is for the terminating zero, which lands on the one that std::string keeps
    // behind its text.
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// Callers pass only a mode that an option selected, never kRun or kBatch, which follow from the
// paths and the other options.
const char *ModeOptionName(Mode mode)
{
    switch (mode) {
        case Mode::kWriteSample:
            return "--write-sample";
        case Mode::kFormats:
            return "--formats";
        case Mode::kFixChecksum:
            return "--fix-checksum";
        case Mode::kVersion:
            return "--version";
        case Mode::kLookup:
            return "--lookup";
        case Mode::kExport:
            return "--export";
        default:
            return "--help";
    }
}

}  // namespace

// Stops at the first problem found. getopt_long may reorder the elements of argv so that options
// can stand between paths; a caller must not count on the old order afterwards.
ParseResult ParseOptions(int argc, char **argv)
{
    ParseResult result;
    Options &options = result.options;
    // Built from the table so that the two cannot differ. The null third member makes getopt_long
    // return the id instead of storing it somewhere.
    std::vector<option> longOptions;
    for (const OptionSpec &spec : kOptionTable) {
        longOptions.push_back({spec.name, spec.hasArg, nullptr, spec.id});
    }
    // getopt_long takes no count; the row of zeros ends the array.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // In the order given, so that the first option that does not fit is the one reported. The
    // pointers lead into the constant table and stay valid.
    std::vector<const OptionSpec *> seen;
    std::optional<Mode> selected;
    bool help = false;
    // Set by --jobs, for example, but not by --timeout, which one image takes too, nor by --force,
    // which also belongs to --write-sample and --fix-checksum. With a mode option present it has
    // no effect.
    bool batchOption = false;
    opterr = 0;  // our own one-line messages
    optind = 0;  // a fresh scan (GNU: 0 also re-reads the environment)
    for (;;) {
        // A long option may be shortened as long as it stays unique: "--stat" is --station. An
        // exact name wins over longer ones, so "--format" is not ambiguous with "--formats".
        const int id = getopt_long(argc, argv, kShortOptions, longOptions.data(), nullptr);
        if (id == -1) {
            break;
        }
        // '?' is an unknown or ambiguous option or an unwanted value, ':' a missing value. optopt
        // tells them apart: it holds the id of a known option, an unknown letter, or 0 for a long
        // option that was not resolved.
        if (id == '?' || id == ':') {
            const OptionSpec *spec = FindOption(optopt);
            // An unknown letter is shown by itself: within a group such as -fx, optind may not
            // have moved past the element yet. A long option is shown as typed, with its "=value"
            // if it has one.
            const std::string given = optopt != 0 && optopt < 256 && spec == nullptr
                                          ? std::string("-") + static_cast<char>(optopt)
                                          : argv[optind - 1];
            if (id == ':' && spec != nullptr) {
                return Fail(DashName(*spec) + " needs a value (see camhost --help)");
            }
            // The case of "--json=x": the name is known, but the option takes nothing.
            if (spec != nullptr && spec->hasArg == no_argument) {
                return Fail(DashName(*spec) + " takes no value");
            }
            // A comma means at least two names. For "--fo" they are --format, --formats and
            // --force; with none or one the option is simply unknown.
            if (const std::string candidates = LongOptionsStartingWith(given);
                optopt == 0 && candidates.find(',') != std::string::npos) {
                return Fail("ambiguous option '" + given + "' (" + candidates + ")");
            }
            return Fail("unknown option '" + given + "' (see camhost --help)");
        }
        // Never null here: the ids come from the table itself, and each letter in kShortOptions
        // has a row there.
        const OptionSpec &spec = *FindOption(id);
        // optarg is null for an option without a value. A required value may still be empty, as in
        // --lot "", so the cases below decide whether that is allowed.
        const std::string value = optarg != nullptr ? optarg : "";
        if (id == kHelp) {
            help = true;  // --help wins over everything else, as GNU tools do
            continue;
        }
        // "--formats --version" fails at the second option. The same mode option twice is
        // accepted, and the later value replaces the earlier: "--lookup A --lookup B" looks up B.
        if (const std::optional<Mode> mode = SelectedMode(id)) {
            if (selected && *selected != *mode) {
                return Fail(DashName(spec) + " cannot be combined with " +
                            ModeOptionName(*selected));
            }
            selected = mode;
        }
        seen.push_back(&spec);
        // An option of a batch that one image does not take makes a batch (--register without
        // --lookup or --export, --output without --export).
        batchOption = batchOption || ((spec.modes & Bit(Mode::kBatch)) != 0 &&
                                      (spec.modes & ~kRegisterModes) == 0);

        // Checks here concern one value at a time; whether options fit together is settled after
        // the scan. A repeated option overwrites its earlier value.
        switch (id) {
            case kPlugin:
                if (value.empty()) {
                    return Fail("--plugin needs a file name");
                }
                options.pluginPath = value;
                break;
            case kSensorName:
                options.sensorName = value;
                break;
            case kSensorIndex: {
                const std::optional<int32_t> index = ParseInt32(value);
                if (!index) {
                    return Fail(NotAnInteger("--sensor-index", value));
                }
                options.sensorIndex = *index;
                break;
            }
            case kLogLevel: {
                const std::optional<int32_t> level = ParseInt32(value);
                if (!level) {
                    return Fail(NotAnInteger("--log-level", value));
                }
                // The optional itself is stored, which keeps a level that was not given distinct
                // from 0, the level that silences all records.
                options.logLevel = level;
                break;
            }
            case kJson:
                options.json = true;
                break;
            case kFormat: {
                // Names are compared whole and by case: "CSV" is unknown.
                bool known = false;
                for (const FormatName &format : kFormatNames) {
                    if (value == format.name) {
                        options.format = format.format;
                        known = true;
                    }
                }
                if (!known) {
                    return Fail("--format '" + value + "': unknown; text, csv or jsonl");
                }
                break;
            }
            case kJobs: {
                const std::optional<unsigned> jobs = ParseCount(value, kMaxJobs);
                if (!jobs) {
                    return Fail("--jobs '" + value +
                                "': not a number of worker processes (decimal, 1 to " +
                                std::to_string(kMaxJobs) + ")");
                }
                options.jobs = *jobs;
                break;
            }
            case kTimeout: {
                const std::optional<unsigned> seconds = ParseCount(value, kMaxTimeoutSeconds);
                if (!seconds) {
                    return Fail("--timeout '" + value +
                                "': not a number of seconds (decimal, 1 to " +
                                std::to_string(kMaxTimeoutSeconds) + ")");
                }
                options.timeoutSeconds = *seconds;
                break;
            }
            case kOutput:
                if (value.empty()) {
                    return Fail("--output needs a file name");
                }
                options.outputPath = value;
                break;
            case kWriteSample:
                if (value.empty()) {
                    return Fail("--write-sample needs a file name");
                }
                options.samplePath = value;
                break;
            case kSerial:
                // Bytes are counted, not characters, so a two-byte UTF-8 letter takes two places.
                // An empty serial is accepted and differs from none given, for which WriteSample
                // uses its default.
                if (value.size() > HalCamera::kOtpSerialNumberLength) {
                    return Fail("--serial '" + value + "': " + std::to_string(value.size()) +
                                " bytes; the serial number holds at most " +
                                std::to_string(HalCamera::kOtpSerialNumberLength));
                }
                options.serial = value;
                break;
            case kForce:
                options.force = true;
                break;
            case kOnlyProblems:
                options.onlyProblems = true;
                break;
            case kProgress:
                options.progress = true;
                break;
            case kRegister:
                if (value.empty()) {
                    return Fail("--register needs an SQLite file or a postgresql:// URL");
                }
                options.registerTarget = value;
                break;
            case kLot:
            case kStation: {
                // --lot and --station share one rule for names; passing the option's name lets the
                // message say which of them was refused.
                if (const std::string problem = CheckRegisterName(DashName(spec), value);
                    !problem.empty()) {
                    return Fail(problem);
                }
                (id == kLot ? options.lot : options.station) = value;
                break;
            }
            case kLookup:
                // Taken as it is, an empty text included.
                options.lookupSerial = value;
                break;
            default:  // the mode options, handled above
                break;
        }
    }
    // The scan has left optind at the first path. What follows "--" is here as well, so a file
    // whose name starts with '-' can be given that way.
    const std::vector<std::string> positionals(argv + optind, argv + argc);
    // An unset variable ("$IMG") must not turn into the built-in sample or the current folder.
    for (const std::string &path : positionals) {
        if (path.empty()) {
            return Fail("an empty PATH names no file (see camhost --help)");
        }
    }

    // After the scan but before the mode is checked, so "--help --json --lookup A" shows the help
    // although --json does not go with --lookup.
    if (help) {
        options.mode = Mode::kHelp;
        result.ok = true;
        return result;
    }
    // A selected mode counts before the paths are looked at: "--fix-checksum a b" has two of them
    // and is still no batch.
    if (selected) {
        options.mode = *selected;
    } else {
        // Several PATHs, a directory, or an option that only a batch has: a batch.
        bool batch = batchOption || positionals.size() > 1;
        for (const std::string &path : positionals) {
            // Once it is known to be a batch, the remaining paths are not examined.
            batch = batch || IsDirectory(path);
        }
        options.mode = batch ? Mode::kBatch : Mode::kRun;
    }
    // Done after the mode is final, as an option may come before the one that decides the mode.
    // "--jobs 4 --lookup A" is refused because --jobs belongs to a batch alone; "--serial X"
    // without a mode option is told that it only applies to --write-sample.
    for (const OptionSpec *spec : seen) {
        if ((spec->modes & Bit(options.mode)) != 0) {
            continue;
        }
        if (selected) {
            return Fail(DashName(*spec) + " cannot be combined with " + ModeOptionName(*selected));
        }
        // Typical for "--json a b": the general message would be true, but this one names the
        // option that gives a batch its JSON output.
        if (spec->id == kJson && options.mode == Mode::kBatch) {
            return Fail("--json is for one IMAGE; a batch writes JSON lines with --format jsonl");
        }
        return Fail(DashName(*spec) + " only applies to " + spec->appliesTo);
    }

    switch (options.mode) {
        case Mode::kRun:
            // At most one path can be here, since two would have made a batch. With none,
            // imagePath stays empty, which RunHost takes as the built-in sample.
            if (!positionals.empty()) {
                options.imagePath = positionals.front();
            }
            break;
        case Mode::kBatch:
            // Reached when an option such as --jobs made the batch and no path followed.
            if (positionals.empty()) {
                return Fail("a batch needs at least one PATH (see camhost --help)");
            }
            // Only the lot has to be named; the station has a default, the host name.
            if (!options.registerTarget.empty() && options.lot.empty()) {
                return Fail("--register needs --lot NAME, the lot these images belong to");
            }
            options.paths = positionals;
            break;
        case Mode::kLookup:
        case Mode::kExport:
            // Both modes only read a register, so there is nothing to do without one. It is
            // checked before the paths, and a command with both mistakes hears of this one first.
            if (options.registerTarget.empty()) {
                return Fail(std::string(ModeOptionName(options.mode)) +
                            " needs --register DB, the register to read");
            }
            if (!positionals.empty()) {
                return Fail(std::string(ModeOptionName(options.mode)) + " takes no PATH ('" +
                            positionals.front() + "')");
            }
            break;
        case Mode::kFixChecksum:
            // The order gives the roles: the first path is read, the second is written.
            if (positionals.size() != 2) {
                return Fail("--fix-checksum takes IN and OUT, " +
                            std::to_string(positionals.size()) + " given");
            }
            options.fixInput = positionals[0];
            options.fixOutput = positionals[1];
            break;
        // --write-sample, --formats and --version land here; what they need comes as option
        // values, so a stray path is an error rather than ignored.
        default:
            if (!positionals.empty()) {
                return Fail(std::string(ModeOptionName(options.mode)) + " takes no IMAGE ('" +
                            positionals.front() + "')");
            }
            break;
    }
    result.ok = true;
    return result;
}

// The arguments after the text must keep the order of its conversions. The compiler notices a
// wrong type but not two exchanged values of the same type, such as kExitAccepted and kExitFinding
// in the --lookup entry. A literal percent sign in the text would have to be doubled, while quotes
// and backslashes stand as they are in the raw string.
std::string HelpText()
{
    return Formatted(
        R"(Usage: camhost [HOST OPTIONS] [--json] [IMAGE]
       camhost [HOST OPTIONS] [--format FMT] [-j N] [-o FILE [-f]] PATH...
       camhost [HOST OPTIONS] --register DB --lot NAME [--station NAME] [...] PATH...
       camhost --register DB --lookup SERIAL
       camhost --register DB --export [-o FILE [-f]]
       camhost --formats [--plugin PATH] [--json]
       camhost --fix-checksum [-f] IN OUT
       camhost --write-sample PATH [--serial TEXT] [-f]
       camhost --version [--plugin PATH]
       camhost --help

Plays the camera host against the K402MBQNV plug-in: loads it, sets the sensor name and index,
stores an OTP image with SetOTP, asks for the verdict (GetOTPTestResult, once more after a
first -1), the serial number, the debug record, the "awb" and "fuseid" items, the sensor type,
the OTP lengths and the flash setting record, and reports what the plug-in answered.

One image:
  IMAGE               file holding a %zu-byte OTP image; without it the built-in sample
                      image is used (module id 0x%02X, valid checksum)
                        camhost my_module.otp
  --json              one JSON object on stdout with the same facts and the plug-in's
                      records; stderr stays quiet
                        camhost --json | python3 -m json.tool

Host options (one image and a batch):
  --plugin PATH       the plug-in to load (a name without / is ./NAME); by default the first
                      %s found in camhost's folder DIR, in the installed
                      library folder DIR/%s or, for a build tree's camhost, in
                      DIR/%s; none found is an error (exit %d). As root, only
                      a file that no other user could have put or changed there is loaded
                        camhost --plugin build/default/%s
  --sensor-name NAME  sensor name handed to SetSensorName; its maker suffix decides the
                      sensor type (default %s)
                        camhost --sensor-name abc_OFILM
  --sensor-index N    sensor index handed to SetSensorIndex (default %d)
                        camhost --sensor-index 2
  --log-level N       gHalLogLevel for the plug-in: 4 shows debug records and up, 1 only
                      errors, 0 none (default: the plug-in's own level, 4); records of the
                      plug-in's loading obey it too
                        camhost --log-level 1 my_module.otp
  --timeout SECONDS   the time the plug-in has for its load and for each image (default
                      %u: far more than a judgment takes, even on a slow station); a batch
                      reports an image it hangs on as a bad input and goes on
                        camhost --timeout 30 incoming/

Batch (more than one PATH, a directory, or any of these options):
  PATH...             image files and directories; a directory is walked recursively in
                      sorted order, regular files only; links are followed only inside the
                      tree, and a file reached twice is judged once. Each image is judged by
                      a freshly loaded plug-in, as a newly started camera host would judge it.
  --format FMT        text (an aligned table, the default), csv (a header row, RFC 4180) or
                      jsonl (one JSON object per image, the keys of --json, and a summary
                      object last)
                        camhost --format csv incoming/ > incoming.csv
  -j, --jobs N        worker processes (default: the CPUs camhost may run on, as nproc
                      counts them); the output keeps the order of the PATHs whatever N is
                        camhost -j 4 incoming/
  -o, --output FILE   write the results to FILE instead of stdout; FILE appears only when
                      the batch is complete (an interrupted batch leaves FILE.partial.XXXXXX)
                        camhost --format jsonl -o incoming.jsonl incoming/
  -f, --force         replace an existing --output FILE (a regular file, or where a link
                      to one leads; it keeps its mode, and as root its owner)
                        camhost -f -o incoming.csv --format csv incoming/
  --only-problems     only the rows that need attention: rejected, bad input, a serial
                      number the register holds for another image (the summary counts all)
                        camhost --only-problems incoming/
  --progress          a progress line on stderr every few seconds also when stderr is no
                      terminal (a terminal shows one that updates itself anyway)
                        camhost --progress incoming/ 2>incoming.log
  The summary (what camhost and plug-in build judged, when, lot and station; counts per
  verdict; serial numbers and fuse ids found on more than one image; the register's counts)
  goes to stderr for text and csv, as the last record for jsonl.

Register (every judged image: serial number, fuse id, SHA-256, verdict, lot, station, time):
  --register DB       an SQLite file (created on first use) or a postgresql://USER@HOST/DB
                      URL that every station of a factory shares; a serial number first
                      registered for another image is a duplicate across lots (exit %d), the
                      same image again a re-check; a register that cannot be written leaves
                      the results whole, says why, and makes the exit status %d
                        camhost --register line1.db --lot L0042 incoming/
  --lot NAME          the lot of the batch's images (needed with --register)
  --station NAME      the station that judged them (default: the host name)
                        camhost --register line1.db --lot L0042 --station line1-a incoming/
  --lookup SERIAL     every registration of SERIAL (as the batch shows it); exit %d when found,
                      %d when not
                        camhost --register r.db --lot 1 incoming/ && camhost --register r.db --lookup A
  --export            every registration as CSV, on stdout or to -o FILE
                        camhost --register r.db --lot 1 incoming/ && camhost --register r.db --export

Format dictionary:
  --formats           the build-id word that the plug-in's records carry and every format
                      of its "_hilog_" section with its offset, read from the file; keep
                      one dictionary per build, named after the word --formats shows
                        camhost --formats --json > formats-F9AC350C.json

Checksum repair:
  --fix-checksum IN OUT  copy IN to OUT with the checksum recomputed (module id 0x%02X only);
                      never over an existing OUT, nor OUT = IN, unless -f. A new checksum
                      also hides corruption: fix only an image you edited on purpose, never
                      a module's dump
                        camhost --fix-checksum edited.otp fixed.otp

Other:
  --write-sample PATH write a valid sample image to PATH (never over an existing file)
                        camhost --write-sample start.otp
  --serial TEXT       with --write-sample: the serial number, at most %zu bytes
                        camhost --write-sample start.otp --serial SN0123456789
  -f, --force         with --write-sample: overwrite PATH if it exists
                        camhost --write-sample start.otp --force
  -V, --version       camhost's version and the build-id word of the plug-in it would load
                        camhost --version
  -h, --help          this text

A file camhost writes (-o FILE, OUT, --write-sample PATH) appears whole or not at all, a new
one with the mode the umask gives, a replaced one with its own mode (and as root its owner);
an existing character device or named pipe is written to as a stream instead, as the shell's
> writes it; - is stdout.
Long options take their value as --opt=value or --opt value; "--" ends the options. Numbers
are decimal.
Exit status: %d every image accepted (or not checked: module id other than 0x%02X), %d an image
rejected (checksum failure), a serial number on more than one image or registered before for
another image, %d a bad input, a usage error, a register not updated or output that could not
be written (2 wins over 1: the summary's counts tell them apart), %d interrupted (Ctrl-C;
128 + N for signal N: %d SIGHUP, %d SIGTERM).
The plug-in's log records go to stderr as HiLog lines ("I 0xD002BA0/tag: text"); a batch
keeps them only in its jsonl records. The plug-in runs in child processes, never in camhost's
own: what it writes to stdout or stderr goes to stderr, each line after "camhost: plug-in
output: ".
)",
        HalCamera::kOtpImageSize, kChecksummedModuleId, HalCamera::kPluginFileName,
        CAMHOST_INSTALL_LIB_DIR, CAMHOST_BUILD_PLUGIN_DIR, kExitTrouble, HalCamera::kPluginFileName,
        kDefaultSensorName, kDefaultSensorIndex, kDefaultTimeoutSeconds, kExitFinding, kExitTrouble,
        kExitAccepted, kExitFinding, kChecksummedModuleId, HalCamera::kOtpSerialNumberLength,
        kExitAccepted, kChecksummedModuleId, kExitFinding, kExitTrouble, kExitInterrupted,
        ExitForSignal(SIGHUP), ExitForSignal(SIGTERM));
}

}  // namespace camhost
