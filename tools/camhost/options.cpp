#include "tools/camhost/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "generic/otp_layout.h"
#include "interfaces/module_entry.h"

namespace camhost {
namespace {

enum class OptionId {
    kPlugin,
    kSensorName,
    kSensorIndex,
    kLogLevel,
    kJson,
    kWriteSample,
    kSerial,
    kForce,
    kHelp
};

struct OptionSpec {
    const char *name;
    OptionId id;
    bool takesValue;
    bool runOnly;  // meaningless with --write-sample
};

constexpr OptionSpec kOptionTable[] = {
    {"--plugin", OptionId::kPlugin, true, true},
    {"--sensor-name", OptionId::kSensorName, true, true},
    {"--sensor-index", OptionId::kSensorIndex, true, true},
    {"--log-level", OptionId::kLogLevel, true, true},
    {"--json", OptionId::kJson, false, true},
    {"--write-sample", OptionId::kWriteSample, true, false},
    {"--serial", OptionId::kSerial, true, false},
    {"--force", OptionId::kForce, false, false},
    {"--help", OptionId::kHelp, false, false},
};

const OptionSpec *FindOption(std::string_view name)
{
    for (const OptionSpec &spec : kOptionTable) {
        if (name == spec.name) {
            return &spec;
        }
    }
    return nullptr;
}

std::optional<int32_t> ParseInt32(const std::string &text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

ParseResult Fail(std::string error)
{
    ParseResult result;
    result.error = std::move(error);
    return result;
}

}  // namespace

ParseResult ParseOptions(int argc, char **argv)
{
    ParseResult result;
    Options &options = result.options;
    bool help = false;
    bool writeSample = false;
    std::vector<std::string> runOptionsSeen;
    std::vector<std::string> positionals;
    bool optionsEnded = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h") {
            help = true;
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionSpec *spec = FindOption(name);
        if (spec == nullptr) {
            return Fail("unknown option '" + arg + "' (see camhost --help)");
        }
        std::string value;
        if (spec->takesValue) {
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return Fail(name + " needs a value (see camhost --help)");
            }
        } else if (equals != std::string::npos) {
            return Fail(name + " takes no value");
        }
        if (spec->runOnly) {
            runOptionsSeen.push_back(name);
        }

        switch (spec->id) {
            case OptionId::kPlugin:
                if (value.empty()) {
                    return Fail("--plugin needs a file name");
                }
                options.pluginPath = value;
                break;
            case OptionId::kSensorName:
                options.sensorName = value;
                break;
            case OptionId::kSensorIndex: {
                const std::optional<int32_t> index = ParseInt32(value);
                if (!index) {
                    return Fail("--sensor-index '" + value + "': not a 32-bit integer");
                }
                options.sensorIndex = *index;
                break;
            }
            case OptionId::kLogLevel: {
                const std::optional<int32_t> level = ParseInt32(value);
                if (!level) {
                    return Fail("--log-level '" + value + "': not a 32-bit integer");
                }
                options.logLevel = level;
                break;
            }
            case OptionId::kJson:
                options.json = true;
                break;
            case OptionId::kWriteSample:
                if (value.empty()) {
                    return Fail("--write-sample needs a file name");
                }
                writeSample = true;
                options.samplePath = value;
                break;
            case OptionId::kSerial:
                if (value.size() > HalCamera::kOtpSerialNumberLength) {
                    return Fail("--serial '" + value + "': " + std::to_string(value.size()) +
                                " bytes; the serial number holds at most " +
                                std::to_string(HalCamera::kOtpSerialNumberLength));
                }
                options.serial = value;
                break;
            case OptionId::kForce:
                options.force = true;
                break;
            case OptionId::kHelp:
                help = true;
                break;
        }
    }

    if (help) {
        options.mode = Mode::kHelp;
        result.ok = true;
        return result;
    }
    if (writeSample) {
        if (!runOptionsSeen.empty()) {
            return Fail(runOptionsSeen.front() + " cannot be combined with --write-sample");
        }
        if (!positionals.empty()) {
            return Fail("--write-sample takes no IMAGE ('" + positionals.front() + "')");
        }
        options.mode = Mode::kWriteSample;
        result.ok = true;
        return result;
    }
    if (options.serial) {
        return Fail("--serial only applies to --write-sample");
    }
    if (options.force) {
        return Fail("--force only applies to --write-sample");
    }
    if (positionals.size() > 1) {
        return Fail("one IMAGE at most ('" + positionals[0] + "', '" + positionals[1] + "')");
    }
    if (!positionals.empty()) {
        options.imagePath = positionals.front();
    }
    options.mode = Mode::kRun;
    result.ok = true;
    return result;
}

void PrintHelp(std::FILE *out)
{
    std::fprintf(out, R"(Usage: camhost [--plugin PATH] [--sensor-name NAME] [--sensor-index N]
               [--log-level N] [--json] [IMAGE]
       camhost --write-sample PATH [--serial TEXT] [--force]
       camhost --help

Plays the camera host against the K402MBQNV plug-in: loads it, sets the sensor name and index,
stores an OTP image with SetOTP, asks for the verdict (GetOTPTestResult, once more after a
first -1), the serial number, the debug record, the "awb" and "fuseid" items, the sensor type,
the OTP lengths and the flash setting record, and reports what the plug-in answered.

  IMAGE               file holding a %zu-byte OTP image; without it the built-in sample
                      image is used (module id 0x4E, valid checksum)
                        camhost my_module.otp
  --plugin PATH       the plug-in to load; by default %s beside camhost,
                      in the installed library folder, or by name through the loader
                        camhost --plugin build/default/%s
  --sensor-name NAME  sensor name handed to SetSensorName; its maker suffix decides the
                      sensor type (default %s)
                        camhost --sensor-name imx_OFILM
  --sensor-index N    sensor index handed to SetSensorIndex (default %d)
                        camhost --sensor-index 2
  --log-level N       gHalLogLevel for the plug-in: 4 shows debug records and up, 1 only
                      errors, 0 none (default: the plug-in's own level, 4); records of the
                      plug-in's loading obey it too
                        camhost --log-level 1 my_module.otp
  --json              one JSON object on stdout with the same facts and the plug-in's
                      records; stderr stays quiet
                        camhost --json | python3 -m json.tool
  --write-sample PATH write a valid sample image to PATH (never over an existing file)
                        camhost --write-sample start.otp
  --serial TEXT       with --write-sample: the serial number, at most %zu bytes
                        camhost --write-sample start.otp --serial SN0123456789
  --force             with --write-sample: overwrite PATH if it exists
                        camhost --write-sample start.otp --force
  --help, -h          this text

Exit status: 0 image accepted, 1 image rejected (checksum failure), 2 usage or input error.
The plug-in's log records go to stderr as HiLog lines ("I 0xD002BA0/tag: text").
)",
                 HalCamera::kOtpImageSize, HalCamera::kPluginFileName, HalCamera::kPluginFileName,
                 kDefaultSensorName, kDefaultSensorIndex, HalCamera::kOtpSerialNumberLength);
}

}  // namespace camhost
