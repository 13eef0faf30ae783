// The factory's register: every judged image, across lots and stations, in an SQLite file or
// a PostgreSQL database. The database decides which registration of a serial number is the
// first (a unique key, in a transaction), so stations racing on one serial get one first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/camhost/register/sha256.h"

namespace camhost {

// The schema this camhost writes; a register of an older version is upgraded step by step,
// one of a newer version is left alone.
inline constexpr int kRegisterSchemaVersion = 1;

// What a registration says of an image's serial number.
enum class RegisterStatus {
    kFirst,      // the serial number's first registration
    kRecheck,    // the image of the first registration (same SHA-256) judged again
    kDuplicate,  // the serial number was first registered for another image
    kNoSerial,   // the plug-in gave no serial number: registered, compared with nothing
};

const char *RegisterStatusName(RegisterStatus status);

// What every image of one batch shares.
struct RegisterBatchFacts {
    std::string lot;
    std::string station;
    std::string camhostVersion;
    std::optional<uint32_t> pluginBuildIdWord;
};

// One judged image, as the register takes it.
struct RegisterEntry {
    bool hasSerial = false;
    std::string serial;      // GetSN's bytes
    std::string serialText;  // as the batch shows it (its text, else hex)
    std::string fuseid;      // raw bytes
    Sha256Digest sha256{};
    std::string verdict;  // "accepted", "not checked", "rejected"
    std::string path;
};

// Where and when a serial number was first registered.
struct FirstRegistration {
    std::string lot;
    std::string station;
    std::string time;
    Sha256Digest sha256{};
};

struct RegisterAnswer {
    RegisterStatus status = RegisterStatus::kNoSerial;
    FirstRegistration first;  // for kRecheck and kDuplicate
};

// One row of the register, as --lookup and the export show it.
struct Registration {
    std::string time;
    std::string lot;
    std::string station;
    std::optional<std::string> serial;  // raw bytes; empty when the image had none
    std::string serialText;
    std::string fuseid;  // raw bytes
    std::string sha256;  // raw bytes
    std::string verdict;
    std::string status;
    std::string path;  // raw bytes
    std::string camhostVersion;
    std::optional<uint32_t> pluginBuildIdWord;
};

using RegistrationSink = std::function<void(const Registration &)>;

// One open register. Every function answers empty on success, else one line saying why.
class Register {
public:
    virtual ~Register() = default;
    // `entries` in one transaction, all or none, registered at `time`; `answers` parallel.
    virtual std::string Add(const RegisterBatchFacts &facts, const std::string &time,
                            const std::vector<RegisterEntry> &entries,
                            std::vector<RegisterAnswer> &answers) = 0;
    // While the batch has nothing for it: housekeeping that would otherwise fall in a commit
    // (SQLite: copying the log into the file). Nothing is lost when it fails.
    virtual void Idle() {}
    // Every registration whose serial number shows as `serialText`, oldest first.
    virtual std::string Lookup(const std::string &serialText, const RegistrationSink &sink) = 0;
    // Every registration, oldest first.
    virtual std::string Export(const RegistrationSink &sink) = 0;
};

// Empty when this build can open such a target, else the one line saying it was built without
// the library.
std::string RegisterSupport(const std::string &target);

// A postgresql:// (or postgres://) URL, else the path of an SQLite file. A batch creates the
// register on first use; --lookup and --export read only one that exists.
enum class RegisterAccess { kCreate, kExisting };
struct OpenedRegister {
    std::unique_ptr<Register> open;
    std::string error;
};
// Called once the database is reached and before the register is touched (PostgreSQL: the
// server connected; a file: at once), so that a batch reaches a server while it starts and
// opens the register once it runs; false: the register is not to be opened after all (no
// error).
using RegisterReached = std::function<bool()>;
OpenedRegister OpenRegister(const std::string &target, RegisterAccess access,
                            const RegisterReached &reached = {});

// The target as messages show it: a URL's password replaced by "***".
std::string ShownRegisterTarget(const std::string &target);
// The passwords a postgresql:// URL holds, as it writes them (none for a file).
std::vector<std::string> PasswordsIn(const std::string &target);

// Whether the target names a PostgreSQL database.
bool IsPostgresqlTarget(const std::string &target);

// Empty when `name` can be a lot or station name (printable UTF-8, at most 200 bytes), else why
// not; `what` is "--lot" or "--station".
std::string CheckRegisterName(const std::string &what, const std::string &name);

// "2027-01-02T20:29:53.123456Z": now, in UTC; such times sort as text.
std::string UtcNow();

// The backends; each file is built only when its library was found.
OpenedRegister OpenSqliteRegister(const std::string &path, RegisterAccess access,
                                  const RegisterReached &reached);
OpenedRegister OpenPostgresqlRegister(const std::string &url, RegisterAccess access,
                                      const RegisterReached &reached);

}  // namespace camhost
