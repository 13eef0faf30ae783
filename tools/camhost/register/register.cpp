#include "tools/camhost/register/register.h"

#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <utility>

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

namespace {

// Where a postgresql:// URL holds a password, as (offset, length): in its user information
// (postgresql://user:PASSWORD@host/...: the authority ends at the first '/' or '?' after the
// scheme, its user information at its last '@') and in each ?password=PASSWORD parameter.
std::vector<std::pair<size_t, size_t>> PasswordSpans(const std::string &url)
{
    std::vector<std::pair<size_t, size_t>> spans;
    const size_t authority = url.find("://") + 3;
    const size_t authorityEnd = std::min(url.find_first_of("/?", authority), url.size());
    const size_t at = url.rfind('@', authorityEnd);
    const size_t colon = url.find(':', authority);
    if (at != std::string::npos && at >= authority && colon < at && at - colon > 1) {
        spans.emplace_back(colon + 1, at - colon - 1);
    }
    static constexpr char kKey[] = "password=";
    for (size_t start = url.find('?', authority); start != std::string::npos;
         start = url.find('&', start + 1)) {
        if (url.compare(start + 1, sizeof(kKey) - 1, kKey) == 0) {
            const size_t value = start + sizeof(kKey);
            const size_t end = std::min(url.find('&', value), url.size());
            if (end > value) {
                spans.emplace_back(value, end - value);
            }
        }
    }
    return spans;
}

}  // namespace

std::vector<std::string> PasswordsIn(const std::string &target)
{
    std::vector<std::string> passwords;
    if (IsPostgresqlTarget(target)) {
        for (const auto &[offset, length] : PasswordSpans(target)) {
            passwords.push_back(target.substr(offset, length));
        }
    }
    return passwords;
}

std::string ShownRegisterTarget(const std::string &target)
{
    if (!IsPostgresqlTarget(target)) {
        return target;
    }
    std::string shown = target;
    const auto spans = PasswordSpans(target);
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {  // the later first
        shown.replace(span->first, span->second, "***");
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

OpenedRegister OpenRegister(const std::string &target, [[maybe_unused]] RegisterAccess access,
                            [[maybe_unused]] const RegisterReached &reached)
{
    if (std::string missing = RegisterSupport(target); !missing.empty()) {
        return {nullptr, std::move(missing)};
    }
#if CAMHOST_WITH_POSTGRESQL
    if (IsPostgresqlTarget(target)) {
        return OpenPostgresqlRegister(target, access, reached);
    }
#endif
#if CAMHOST_WITH_SQLITE
    return OpenSqliteRegister(target, access, reached);
#else
    return {nullptr, {}};  // unreachable: RegisterSupport said so
#endif
}

}  // namespace camhost
