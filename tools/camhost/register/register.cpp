#include "tools/camhost/register/register.h"

#include <sys/time.h>
#include <time.h>

#include <cstdio>

#include "tools/camhost/json_writer.h"

namespace camhost {
namespace {

constexpr size_t kMaxNameLength = 200;
constexpr const char *kPostgresqlSchemes[] = {"postgresql://", "postgres://"};

bool StartsWith(const std::string &text, const char *prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

const char *RegisterStatusName(RegisterStatus status)
{
    switch (status) {
        case RegisterStatus::kFirst:
            return "first";
        case RegisterStatus::kRecheck:
            return "re-check";
        case RegisterStatus::kDuplicate:
            return "duplicate";
        case RegisterStatus::kNoSerial:
            break;
    }
    return "no serial";
}

bool IsPostgresqlTarget(const std::string &target)
{
    for (const char *scheme : kPostgresqlSchemes) {
        if (StartsWith(target, scheme)) {
            return true;
        }
    }
    return false;
}

std::string ShownRegisterTarget(const std::string &target)
{
    if (!IsPostgresqlTarget(target)) {
        return target;
    }
    std::string shown = target;
    // postgresql://user:password@host/...: the authority ends at the first '/' or '?' after
    // the scheme; its user information at its last '@'.
    const size_t authority = shown.find("://") + 3;
    const size_t authorityEnd = shown.find_first_of("/?", authority);
    const size_t at =
        shown.rfind('@', authorityEnd == std::string::npos ? shown.size() - 1 : authorityEnd - 1);
    if (at != std::string::npos && at >= authority) {
        const size_t colon = shown.find(':', authority);
        if (colon != std::string::npos && colon < at) {
            shown.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // ...?password=...: a parameter's value runs to the next '&'.
    for (size_t start = shown.find('?'); start != std::string::npos;
         start = shown.find('&', start + 1)) {
        static constexpr char kKey[] = "password=";
        if (shown.compare(start + 1, sizeof(kKey) - 1, kKey) == 0) {
            const size_t value = start + sizeof(kKey);
            const size_t end = shown.find('&', value);
            shown.replace(value, (end == std::string::npos ? shown.size() : end) - value, "***");
        }
    }
    return shown;
}

std::string CheckRegisterName(const std::string &what, const std::string &name)
{
    if (name.empty()) {
        return what + " needs a name";
    }
    if (name.size() > kMaxNameLength) {
        return what + ": " + std::to_string(name.size()) + " bytes; at most " +
               std::to_string(kMaxNameLength);
    }
    if (!IsUtf8(name)) {
        return what + ": not UTF-8; a name in the register is printable text";
    }
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool c1 =
            c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0;
        if (c < 0x20 || c == 0x7F || c1) {
            return what + ": holds a control character; a name in the register is printable text";
        }
    }
    return {};
}

std::string UtcNow()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long>(now.tv_usec));
    return text;
}

// Which backends exist is decided once, here, by what the build found.
std::string RegisterSupport(const std::string &target)
{
    if (IsPostgresqlTarget(target)) {
        return CAMHOST_WITH_POSTGRESQL ? ""
                                       : "camhost was built without PostgreSQL (libpq was not "
                                         "found at build time), so it cannot reach a "
                                         "postgresql:// register";
    }
    return CAMHOST_WITH_SQLITE ? ""
                               : "camhost was built without SQLite (libsqlite3 was not found at "
                                 "build time), so it keeps no register file";
}

OpenedRegister OpenRegister(const std::string &target, RegisterAccess access)
{
    if (std::string missing = RegisterSupport(target); !missing.empty()) {
        return {nullptr, std::move(missing)};
    }
#if CAMHOST_WITH_POSTGRESQL
    if (IsPostgresqlTarget(target)) {
        return OpenPostgresqlRegister(target, access);
    }
#endif
#if CAMHOST_WITH_SQLITE
    return OpenSqliteRegister(target, access);
#else
    return {nullptr, {}};  // unreachable: RegisterSupport said so
#endif
}

}  // namespace camhost
