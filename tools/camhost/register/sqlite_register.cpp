// The register in an SQLite file: one station, or several processes of one machine (WAL lets
// readers work beside the one writer; the busy timeout lets writers queue).
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/camhost/register/register.h"

namespace camhost {
namespace {

// Long enough for other stations' transactions (a group of images each, milliseconds) and a
// checkpoint; a register held longer is reported as locked.
constexpr int kBusyTimeoutMilliseconds = 10000;
// The log's pages are copied into the file while the batch has nothing for the register
// (Register::Idle); only a log grown to this many pages (16 MiB) is copied in a commit, as
// SQLite's own automatic checkpoint would at a quarter of it.
constexpr int kCommitCheckpointPages = 4000;

// Schema version 1. The first sighting of each serial number is the row of `serials` that its
// primary key lets exist once; every registration is a row of `registrations`.
constexpr const char *kSchema = R"(
CREATE TABLE serials (
    serial BLOB PRIMARY KEY,
    sha256 BLOB NOT NULL,
    lot TEXT NOT NULL,
    station TEXT NOT NULL,
    registered_at TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE registrations (
    id INTEGER PRIMARY KEY,
    registered_at TEXT NOT NULL,
    lot TEXT NOT NULL,
    station TEXT NOT NULL,
    serial BLOB,
    serial_text TEXT NOT NULL,
    fuse_id BLOB NOT NULL,
    sha256 BLOB NOT NULL,
    verdict TEXT NOT NULL,
    status TEXT NOT NULL,
    path BLOB NOT NULL,
    camhost_version TEXT NOT NULL,
    plugin_build_id INTEGER
);
CREATE INDEX registrations_by_serial_text ON registrations (serial_text);
)";

constexpr const char *kClaimFirst =
    "INSERT INTO serials (serial, sha256, lot, station, registered_at) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT (serial) DO NOTHING";
constexpr const char *kFindFirst =
    "SELECT sha256, lot, station, registered_at FROM serials WHERE serial = ?1";
constexpr const char *kInsertRegistration =
    "INSERT INTO registrations (registered_at, lot, station, serial, serial_text, fuse_id, "
    "sha256, verdict, status, path, camhost_version, plugin_build_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr const char *kRegistrationColumns =
    "SELECT registered_at, lot, station, serial, serial_text, fuse_id, sha256, verdict, status, "
    "path, camhost_version, plugin_build_id FROM registrations ";

class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    int Prepare(sqlite3 *db, const char *sql)
    {
        return sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    }
    sqlite3_stmt *get() const { return statement_; }

    void Text(int at, const std::string &text)
    {
        sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()),
                          SQLITE_STATIC);
    }
    void Blob(int at, const void *data, size_t size)
    {
        sqlite3_bind_blob(statement_, at, data, static_cast<int>(size), SQLITE_STATIC);
    }
    void Blob(int at, const std::string &bytes) { Blob(at, bytes.data(), bytes.size()); }
    std::string Column(int at) const
    {
        const void *data = sqlite3_column_blob(statement_, at);
        return data == nullptr
                   ? std::string()
                   : std::string(static_cast<const char *>(data),
                                 static_cast<size_t>(sqlite3_column_bytes(statement_, at)));
    }
    // Ready to run again, its values unbound.
    void Reset()
    {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

private:
    sqlite3_stmt *statement_ = nullptr;
};

class SqliteRegister : public Register {
public:
    SqliteRegister(std::string path, RegisterAccess access)
        : path_(std::move(path)), access_(access)
    {
    }
    // The statements are finalised after this, and close_v2 closes the file with the last.
    ~SqliteRegister() override { sqlite3_close_v2(db_); }

    std::string Open()
    {
        // SQLite itself opens anything; a FIFO or a device would block it or be written to.
        struct stat status {};
        if (stat(path_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            return path_ + ": not a regular file; the register is an SQLite file";
        }
        if (access_ == RegisterAccess::kExisting && lstat(path_.c_str(), &status) != 0) {
            return path_ + ": " + std::strerror(errno) + "; no register there";
        }
        const int create = access_ == RegisterAccess::kCreate ? SQLITE_OPEN_CREATE : 0;
        if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | create, nullptr) !=
            SQLITE_OK) {
            return Failed("cannot open it");
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyTimeoutMilliseconds);
        // The schema first: a file that is no register is left as it was.
        if (std::string error = Schema(); !error.empty()) {
            return error;
        }
        // WAL: the stations' readers never wait for a writer; synchronous FULL: a committed
        // registration survives a power cut (a group's commit is one sync).
        if (std::string error = EnterWal(); !error.empty()) {
            return error;
        }
        // A page cache of 1 MiB holds the B-trees' inner pages, where a batch's inserts go
        // (SQLite's default of 2 MB would only add to the parent's memory).
        if (Exec("PRAGMA synchronous = FULL") != SQLITE_OK ||
            Exec("PRAGMA cache_size = -1024") != SQLITE_OK) {
            return Failed("cannot set it up");
        }
        // In place of the automatic checkpoint: the log's size after each commit.
        sqlite3_wal_hook(db_, &SqliteRegister::OnCommit, this);
        if (claimFirst_.Prepare(db_, kClaimFirst) != SQLITE_OK ||
            findFirst_.Prepare(db_, kFindFirst) != SQLITE_OK ||
            insert_.Prepare(db_, kInsertRegistration) != SQLITE_OK) {
            return Failed("cannot prepare its statements");
        }
        return {};
    }

    std::string Add(const RegisterBatchFacts &facts, const std::string &time,
                    const std::vector<RegisterEntry> &entries,
                    std::vector<RegisterAnswer> &answers) override
    {
        answers.assign(entries.size(), RegisterAnswer{});
        // IMMEDIATE: the write lock at once, so that two writers never both read and then
        // both wait to write.
        if (Exec("BEGIN IMMEDIATE") != SQLITE_OK) {
            return Failed("cannot start a transaction");
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!AddOne(facts, time, entries[i], answers[i])) {
                std::string error = Failed("cannot write to it");
                Exec("ROLLBACK");
                return error;
            }
        }
        if (Exec("COMMIT") != SQLITE_OK) {
            std::string error = Failed("cannot commit");
            Exec("ROLLBACK");
            return error;
        }
        if (logPages_ >= kCommitCheckpointPages) {
            Checkpoint();
        }
        return {};
    }

    // The log's new pages copied into the file while the register would wait anyway: the
    // batch's commits do not wait for it, and the one at close has little left to copy.
    void Idle() override
    {
        if (uncopied_) {
            Checkpoint();
        }
    }

    std::string Lookup(const std::string &serialText, const RegistrationSink &sink) override
    {
        Statement query;
        if (query.Prepare(db_,
                          (std::string(kRegistrationColumns) + "WHERE serial_text = ?1 ORDER BY id")
                              .c_str()) != SQLITE_OK) {
            return Failed("cannot read it");
        }
        query.Text(1, serialText);
        return Rows(query, sink);
    }

    std::string Export(const RegistrationSink &sink) override
    {
        Statement query;
        if (query.Prepare(db_, (std::string(kRegistrationColumns) + "ORDER BY id").c_str()) !=
            SQLITE_OK) {
            return Failed("cannot read it");
        }
        return Rows(query, sink);
    }

private:
    int Exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

    static int OnCommit(void *self, sqlite3 *, const char *, int pages)
    {
        auto *sqlite = static_cast<SqliteRegister *>(self);
        sqlite->logPages_ = pages;
        sqlite->uncopied_ = true;
        return SQLITE_OK;
    }

    // PASSIVE: other stations' readers and writers go on. One that fails leaves the pages in
    // the log, which is part of the register: the next checkpoint copies them.
    void Checkpoint()
    {
        uncopied_ = false;
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }

    // "PATH: what: SQLite's reason".
    std::string Failed(const std::string &what) const
    {
        const char *reason = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        return path_ + ": " + what + ": " + reason;
    }

    // Switching to WAL does not wait for other connections as the busy timeout does (it could
    // deadlock): camhost waits for them itself, as long.
    std::string EnterWal()
    {
        constexpr int kStepMilliseconds = 10;
        for (int waited = 0;; waited += kStepMilliseconds) {
            Statement pragma;
            int step = pragma.Prepare(db_, "PRAGMA journal_mode = WAL");
            if (step == SQLITE_OK) {
                step = sqlite3_step(pragma.get());
            }
            if (step == SQLITE_ROW) {
                if (pragma.Column(0) == "wal") {
                    return {};
                }
                return path_ + ": cannot set it up: its journal stays in " + pragma.Column(0) +
                       " mode, not WAL";
            }
            if ((step & 0xFF) != SQLITE_BUSY && (step & 0xFF) != SQLITE_LOCKED) {
                return Failed("cannot set it up");
            }
            if (waited >= kBusyTimeoutMilliseconds) {
                return Failed("cannot set it up");
            }
            const timespec pause{0, kStepMilliseconds * 1000L * 1000L};
            nanosleep(&pause, nullptr);
        }
    }

    // Created on first use; a register of a newer camhost is refused rather than misread.
    std::string Schema()
    {
        if (Exec("BEGIN IMMEDIATE") != SQLITE_OK) {
            return Failed("cannot read its schema");
        }
        int version = -1;
        {
            Statement query;
            if (query.Prepare(db_, "PRAGMA user_version") == SQLITE_OK &&
                sqlite3_step(query.get()) == SQLITE_ROW) {
                version = sqlite3_column_int(query.get(), 0);
            }
        }
        std::string error;
        if (version < 0) {
            error = Failed("cannot read its schema");
        } else if (version > kRegisterSchemaVersion) {
            error = path_ + ": a register of schema version " + std::to_string(version) +
                    ", newer than this camhost's " + std::to_string(kRegisterSchemaVersion) +
                    "; use a newer camhost";
        } else if (version == 0 && (!Empty() || access_ == RegisterAccess::kExisting)) {
            error = path_ + ": an SQLite file that is not a camhost register";
        } else if (version == 0 &&
                   (Exec(kSchema) != SQLITE_OK || Exec("PRAGMA user_version = 1") != SQLITE_OK)) {
            error = Failed("cannot create the register");
        }
        // Later versions: each step from the one before, here.
        if (!error.empty()) {
            Exec("ROLLBACK");
            return error;
        }
        return Exec("COMMIT") == SQLITE_OK ? std::string() : Failed("cannot create the register");
    }

    // No table yet: a new file, or one that some other program made empty.
    bool Empty()
    {
        Statement query;
        return query.Prepare(db_, "SELECT count(*) FROM sqlite_master") == SQLITE_OK &&
               sqlite3_step(query.get()) == SQLITE_ROW && sqlite3_column_int(query.get(), 0) == 0;
    }

    bool AddOne(const RegisterBatchFacts &facts, const std::string &time,
                const RegisterEntry &entry, RegisterAnswer &answer)
    {
        answer.status = RegisterStatus::kNoSerial;
        if (entry.hasSerial) {
            claimFirst_.Blob(1, entry.serial);
            claimFirst_.Blob(2, entry.sha256.data(), entry.sha256.size());
            claimFirst_.Text(3, facts.lot);
            claimFirst_.Text(4, facts.station);
            claimFirst_.Text(5, time);
            const int claimed = sqlite3_step(claimFirst_.get());
            claimFirst_.Reset();
            if (claimed != SQLITE_DONE) {
                return false;
            }
            if (sqlite3_changes(db_) == 1) {
                answer.status = RegisterStatus::kFirst;
            } else {
                findFirst_.Blob(1, entry.serial);
                const int found = sqlite3_step(findFirst_.get());
                if (found == SQLITE_ROW) {
                    const std::string hash = findFirst_.Column(0);
                    answer.first.lot = findFirst_.Column(1);
                    answer.first.station = findFirst_.Column(2);
                    answer.first.time = findFirst_.Column(3);
                    std::memcpy(answer.first.sha256.data(), hash.data(),
                                std::min(hash.size(), answer.first.sha256.size()));
                    answer.status = answer.first.sha256 == entry.sha256
                                        ? RegisterStatus::kRecheck
                                        : RegisterStatus::kDuplicate;
                }
                findFirst_.Reset();
                if (found != SQLITE_ROW) {
                    return false;
                }
            }
        }
        const std::string status = RegisterStatusName(answer.status);
        insert_.Text(1, time);
        insert_.Text(2, facts.lot);
        insert_.Text(3, facts.station);
        if (entry.hasSerial) {
            insert_.Blob(4, entry.serial);
        }
        insert_.Text(5, entry.serialText);
        insert_.Blob(6, entry.fuseid);
        insert_.Blob(7, entry.sha256.data(), entry.sha256.size());
        insert_.Text(8, entry.verdict);
        insert_.Text(9, status);
        insert_.Blob(10, entry.path);
        insert_.Text(11, facts.camhostVersion);
        if (facts.pluginBuildIdWord) {
            sqlite3_bind_int64(insert_.get(), 12, *facts.pluginBuildIdWord);
        }
        const int inserted = sqlite3_step(insert_.get());
        insert_.Reset();
        return inserted == SQLITE_DONE;
    }

    std::string Rows(Statement &query, const RegistrationSink &sink)
    {
        int step;
        while ((step = sqlite3_step(query.get())) == SQLITE_ROW) {
            Registration row;
            row.time = query.Column(0);
            row.lot = query.Column(1);
            row.station = query.Column(2);
            if (sqlite3_column_type(query.get(), 3) != SQLITE_NULL) {
                row.serial = query.Column(3);
            }
            row.serialText = query.Column(4);
            row.fuseid = query.Column(5);
            row.sha256 = query.Column(6);
            row.verdict = query.Column(7);
            row.status = query.Column(8);
            row.path = query.Column(9);
            row.camhostVersion = query.Column(10);
            if (sqlite3_column_type(query.get(), 11) != SQLITE_NULL) {
                row.pluginBuildIdWord =
                    static_cast<uint32_t>(sqlite3_column_int64(query.get(), 11));
            }
            sink(row);
        }
        return step == SQLITE_DONE ? std::string() : Failed("cannot read it");
    }

    std::string path_;
    RegisterAccess access_;
    sqlite3 *db_ = nullptr;
    Statement claimFirst_;
    Statement findFirst_;
    Statement insert_;
    int logPages_ = 0;       // in the log after the last commit, copied or not
    bool uncopied_ = false;  // committed since the last checkpoint
};

}  // namespace

OpenedRegister OpenSqliteRegister(const std::string &path, RegisterAccess access,
                                  const RegisterReached &reached)
{
    if (reached && !reached()) {  // a file is reached at once
        return {nullptr, {}};
    }
    auto opened = std::make_unique<SqliteRegister>(path, access);
    std::string error = opened->Open();
    if (!error.empty()) {
        return {nullptr, std::move(error)};
    }
    return {std::move(opened), {}};
}

}  // namespace camhost
