// The register in a PostgreSQL database that every station of a factory shares. Each group of
// images is one transaction of a few statements whose values travel as bound parameters in
// binary (arrays for the images), so a group costs a few round trips however large it is.
#include <arpa/inet.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "tools/camhost/register/register.h"

namespace camhost {
namespace {

// PostgreSQL's type ids (pg_type.dat), for the binary parameters.
constexpr Oid kByteaOid = 17;
// Arrays of serial texts, verdicts and statuses carry this element type; serials, hashes, fuse ids
// and paths go as bytea, whose bytes need not be valid text.
constexpr Oid kTextOid = 25;
// libpq's format code for binary, used both for the parameters sent and for the results asked for.
constexpr int kBinary = 1;
// Key of the advisory lock under which one station at a time creates or upgrades the schema.
constexpr const char *kSchemaLockKey = "7318052245";
// Long enough for a server across the factory; a server that does not answer is reported.
constexpr const char *kConnectTimeoutSeconds = "10";

// Schema version 1, as in the SQLite file; the version in a table of its own.
constexpr const char *kSchema = R"(
CREATE TABLE serials (
    serial bytea PRIMARY KEY,
    sha256 bytea NOT NULL,
    lot text NOT NULL,
    station text NOT NULL,
    registered_at text NOT NULL
);
CREATE TABLE registrations (
    id bigserial PRIMARY KEY,
    registered_at text NOT NULL,
    lot text NOT NULL,
    station text NOT NULL,
    serial bytea,
    serial_text text NOT NULL,
    fuse_id bytea NOT NULL,
    sha256 bytea NOT NULL,
    verdict text NOT NULL,
    status text NOT NULL,
    path bytea NOT NULL,
    camhost_version text NOT NULL,
    plugin_build_id bigint
);
CREATE INDEX registrations_by_serial_text ON registrations (serial_text);
CREATE TABLE register_schema (version integer NOT NULL);
INSERT INTO register_schema VALUES (1);
)";

// The group's first sightings, one per serial number, claimed in the order of the key so that
// two stations never wait for each other's rows crosswise. A serial another station claimed
// first (even one whose transaction was still open) is passed over.
constexpr const char *kClaimFirsts = R"(
INSERT INTO serials (serial, sha256, lot, station, registered_at)
SELECT serial, sha256, $3::text, $4::text, $5::text FROM (
    SELECT DISTINCT ON (serial) serial, sha256
    FROM unnest($1::bytea[], $2::bytea[]) WITH ORDINALITY AS image (serial, sha256, position)
    WHERE serial IS NOT NULL ORDER BY serial, position) AS firsts
ORDER BY serial
ON CONFLICT (serial) DO NOTHING
RETURNING serial)";

// A statement of its own, so that it sees the first sightings that other stations committed
// while the claim waited for them.
constexpr const char *kFindFirsts =
    "SELECT serial, sha256, lot, station, registered_at FROM serials "
    "WHERE serial = ANY($1::bytea[])";

// The arrays are unnested side by side, so element n of each one describes image n, and all must
// have the same length: unnest fills a shorter one up with NULLs. Ordering by position hands out
// the ids in the order of the images, which Lookup and Export rely on when they sort by id.
constexpr const char *kInsertRegistrations = R"(
INSERT INTO registrations (registered_at, lot, station, serial, serial_text, fuse_id, sha256,
                           verdict, status, path, camhost_version, plugin_build_id)
SELECT $1::text, $2::text, $3::text, serial, serial_text, fuse_id, sha256, verdict, status, path,
       $4::text, $5::bigint
FROM unnest($6::bytea[], $7::text[], $8::bytea[], $9::bytea[], $10::text[], $11::text[],
            $12::bytea[]) WITH ORDINALITY
     AS image (serial, serial_text, fuse_id, sha256, verdict, status, path, position)
ORDER BY position)";

// A statement and the name under which Open prepares it. AddInTransaction runs it by that name, so
// a name changed here must be changed there too.
struct PreparedStatement {
    const char *name;
    const char *sql;
};
constexpr PreparedStatement kPreparedStatements[] = {
    {"claim_firsts", kClaimFirsts},
    {"find_firsts", kFindFirsts},
    {"insert_registrations", kInsertRegistrations},
};

// Rows reads these columns by index, 0 for registered_at up to 11 for plugin_build_id: a column
// added, removed or moved here changes the indices there.
constexpr const char *kRegistrationColumns =
    "SELECT registered_at, lot, station, serial, serial_text, fuse_id, sha256, verdict, status, "
    "path, camhost_version, plugin_build_id FROM registrations ";

// Appends the value in network byte order, which PostgreSQL's binary formats use: 258 becomes the
// bytes 00 00 01 02 whatever the host's own order.
void PutInt32(std::string &out, uint32_t value)
{
    const uint32_t big = htonl(value);
    out.append(reinterpret_cast<const char *>(&big), sizeof(big));
}

// The reverse of PutInt32. The four bytes are copied out because a pointer into a result's value
// need not be aligned for a uint32_t.
uint32_t GetInt32(const char *at)
{
    uint32_t big;
    std::memcpy(&big, at, sizeof(big));
    return ntohl(big);
}

// A one-dimensional array in PostgreSQL's binary form (array_recv): its header, then each
// element's length (-1: NULL) and bytes.
class BinaryArray {
public:
    explicit BinaryArray(Oid element) : element_(element) {}

    void Add(const std::string &value) { Add(value.data(), value.size()); }
    void Add(const void *data, size_t size)
    {
        // The length goes before the bytes, so an element may contain zero bytes, and an empty
        // element (length 0) stays distinct from a NULL (length -1).
        PutInt32(elements_, static_cast<uint32_t>(size));
        elements_.append(static_cast<const char *>(data), size);
        ++count_;
    }
    void AddNull()
    {
        // All bits set is -1 in two's complement, the length that marks a NULL; no bytes follow
        // it.
        PutInt32(elements_, 0xFFFFFFFFU);
        hasNull_ = true;
        ++count_;
    }

    // The header is put together only here, because the count and the NULL flag are known only
    // after the last Add. It takes five 32-bit words, 20 bytes; an array of one 3-byte element is
    // thus 20 + 4 + 3 = 27 bytes long.
    std::string Bytes() const
    {
        std::string out;
        PutInt32(out, 1);  // dimensions
        PutInt32(out, hasNull_ ? 1 : 0);
        PutInt32(out, element_);
        PutInt32(out, count_);
        PutInt32(out, 1);  // lower bound
        return out + elements_;
    }

private:
    Oid element_;
    uint32_t count_ = 0;
    bool hasNull_ = false;
    std::string elements_;
};

// The values of one statement, all binary; a null is an absent value.
class Parameters {
public:
    // The order of the calls is the numbering: the first value added is $1, the next $2. Nothing
    // converts a value to its parameter's type, so the caller must pass the bytes of that type's
    // binary form; for text and bytea these are the plain bytes.
    void Add(std::string value)
    {
        values_.push_back(std::move(value));
        null_.push_back(false);
    }
    void AddNull()
    {
        values_.emplace_back();
        null_.push_back(true);
    }
    // A bigint in binary is eight bytes, most significant first, so the high half goes out before
    // the low one: 0x100000002 is sent as the words 1 and 2.
    void AddInt8(uint64_t value)
    {
        std::string out;
        PutInt32(out, static_cast<uint32_t>(value >> 32));
        PutInt32(out, static_cast<uint32_t>(value));
        Add(std::move(out));
    }

    // The statement prepared as `name` (PQprepare), with these values.
    PGresult *Run(PGconn *connection, const char *name) const
    {
        const Pointers p = Point();
        return PQexecPrepared(connection, name, static_cast<int>(values_.size()), p.values.data(),
                              p.lengths.data(), p.formats.data(), kBinary);
    }
    // The statement sent, its rows to be taken one by one (PQsetSingleRowMode).
    bool Send(PGconn *connection, const char *sql) const
    {
        // The result format is binary here as well, so Rows gets bytea columns as raw bytes rather
        // than as escaped text. No parameter types are given; the server infers them from the
        // statement.
        const Pointers p = Point();
        return PQsendQueryParams(connection, sql, static_cast<int>(values_.size()), nullptr,
                                 p.values.data(), p.lengths.data(), p.formats.data(), kBinary) == 1;
    }

private:
    // The parallel arrays libpq takes, one slot per parameter. `values` points into the strings of
    // the Parameters object, which must therefore stay alive and unchanged until the libpq call
    // returns.
    struct Pointers {
        std::vector<const char *> values;
        std::vector<int> lengths;
        std::vector<int> formats;
    };
    Pointers Point() const
    {
        Pointers p;
        for (size_t i = 0; i < values_.size(); ++i) {
            // A null pointer is how libpq is told of a NULL; the length is then ignored. An empty
            // string still has a non-null data(), so it arrives as an empty value and not as NULL.
            p.values.push_back(null_[i] ? nullptr : values_[i].data());
            p.lengths.push_back(static_cast<int>(values_[i].size()));
            p.formats.push_back(kBinary);
        }
        return p;
    }

    std::vector<std::string> values_;
    std::vector<bool> null_;
};

struct ResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Copies by length and not up to the first zero byte, since serials, hashes and paths may contain
// one. A NULL comes back as an empty string, so a caller that must tell the two apart asks
// PQgetisnull first.
std::string Field(const PGresult *result, int row, int column)
{
    return std::string(PQgetvalue(result, row, column),
                       static_cast<size_t>(PQgetlength(result, row, column)));
}

// "%xx" escapes of a URL part decoded, as libpq decodes them.
std::string PercentDecoded(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a '%' with two hex digits after it is an escape, and the check keeps std::stoi from
        // throwing on anything else. "%41" becomes "A"; the '%' of "100%" or "%zz" is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One connection, used by one thread at a time. Open must succeed before the other calls: it makes
// sure of the schema and prepares the statements that Add runs by name. Add wraps each group in a
// transaction, while Lookup and Export stream rows to a sink. Errors come back as text, and an
// empty string means success.
class PostgresqlRegister : public Register {
public:
    PostgresqlRegister(std::string url, RegisterAccess access)
        : url_(std::move(url)), shown_(ShownRegisterTarget(url_)), access_(access)
    {
        // The password as the URL writes it and as libpq reads it: neither may reach a message.
        for (const std::string &secret : PasswordsIn(url_)) {
            // Both spellings are kept because a message may quote either: a password written
            // "p%40ss" in the URL is "p@ss" once decoded.
            secrets_.push_back(secret);
            secrets_.push_back(PercentDecoded(secret));
        }
    }
    // PQfinish accepts a null pointer, so an object whose Open was never called can be destroyed
    // too.
    ~PostgresqlRegister() override { PQfinish(connection_); }

    // Connected, `reached` asked whether to go on; a null register and no error when not.
    std::string Open(const RegisterReached &reached, bool &goOn)
    {
        // With the last argument of PQconnectdbParams set to 1, the URL given as dbname is
        // expanded into its settings. Of a setting given twice the later one wins, so with dbname
        // last a URL that names its own connect_timeout overrides the default here.
        const char *keywords[] = {"connect_timeout", "application_name", "client_encoding",
                                  "dbname", nullptr};
        const char *values[] = {kConnectTimeoutSeconds, "camhost", "UTF8", url_.c_str(), nullptr};
        connection_ = PQconnectdbParams(keywords, values, 1);
        if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK) {
            return Failed("cannot connect", nullptr);
        }
        // Asked after connecting and before the schema is touched. In a batch this call blocks
        // until the batch opens the register or stops, and lets go of the fork guard meanwhile. A
        // missing callback means go on.
        goOn = !reached || reached();
        if (!goOn) {
            return {};
        }
        if (std::string error = Schema(); !error.empty()) {
            return error;
        }
        // Planned once: each group runs them again.
        for (const PreparedStatement &statement : kPreparedStatements) {
            // Prepared after Schema, since the server resolves the tables while preparing.
            // Prepared statements belong to the session, so they last as long as this connection.
            Result prepared(PQprepare(connection_, statement.name, statement.sql, 0, nullptr));
            if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
                return Failed("cannot prepare its statements", prepared.get());
            }
        }
        return {};
    }

    std::string Add(const RegisterBatchFacts &facts, const std::string &time,
                    const std::vector<RegisterEntry> &entries,
                    std::vector<RegisterAnswer> &answers) override
    {
        // One answer per entry, at the same index: RegisterGroup pairs them by position. After an
        // error the answers may be partly filled in and must not be used, as the transaction did
        // not go through.
        answers.assign(entries.size(), RegisterAnswer{});
        BinaryArray serials(kByteaOid);
        BinaryArray hashes(kByteaOid);
        for (const RegisterEntry &entry : entries) {
            if (entry.hasSerial) {
                // An entry without a serial still takes a slot, as a NULL, so that serials and
                // hashes stay aligned with the entries. The claim skips the NULLs, while the
                // insert stores them.
                serials.Add(entry.serial);
            } else {
                serials.AddNull();
            }
            hashes.Add(entry.sha256.data(), entry.sha256.size());
        }
        if (std::string error = Command("BEGIN"); !error.empty()) {
            return error;
        }
        std::string error =
            AddInTransaction(facts, time, entries, serials.Bytes(), hashes.Bytes(), answers);
        if (error.empty()) {
            error = Command("COMMIT");
        }
        if (!error.empty()) {
            // The first error is the one to report, so the outcome of the rollback is ignored.
            // Without it the connection would stay in the failed transaction and refuse further
            // statements.
            Command("ROLLBACK");
        }
        return error;
    }

    std::string Lookup(const std::string &serialText, const RegistrationSink &sink) override
    {
        Parameters parameters;
        // Bound as a parameter and not put into the SQL text, so quotes in a serial number need no
        // escaping.
        parameters.Add(serialText);
        return Rows((std::string(kRegistrationColumns) + "WHERE serial_text = $1 ORDER BY id"),
                    parameters, sink);
    }

    std::string Export(const RegistrationSink &sink) override
    {
        return Rows(std::string(kRegistrationColumns) + "ORDER BY id", Parameters(), sink);
    }

private:
    // "URL: what: the server's reason", the password never shown.
    std::string Failed(const std::string &what, const PGresult *result) const
    {
        std::string reason;
        // A server error is reported by its primary message alone, without severity or detail.
        // With no result, or one without that field, the connection's own message is used; there
        // is none to ask when libpq could not even allocate the connection.
        const char *primary =
            result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        if (primary != nullptr) {
            reason = primary;
        } else if (connection_ != nullptr) {
            reason = PQerrorMessage(connection_);
        } else {
            reason = "out of memory";
        }
        // Keeps the first line only. Without a newline find() returns npos, and substr then keeps
        // the whole text.
        reason = reason.substr(0, reason.find('\n'));
        for (const std::string &secret : secrets_) {
            // The search resumes after the three asterisks just written. Starting again at `at`
            // would never end for a password such as "*", which its own replacement contains.
            for (size_t at = reason.find(secret); at != std::string::npos;
                 at = reason.find(secret, at + 3)) {
                reason.replace(at, secret.size(), "***");
            }
        }
        return shown_ + ": " + what + ": " + reason;
    }

    std::string Command(const char *sql)
    {
        Result result(PQexec(connection_, sql));
        // Both statuses are success: BEGIN and COMMIT return no rows, but the SELECT that takes
        // the advisory lock does. A null result counts as a fatal error in PQresultStatus and so
        // ends up in Failed.
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK &&
            PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
            return Failed(std::string("cannot run ") + sql, result.get());
        }
        return {};
    }

    std::string Schema()
    {
        if (std::string error = Command("BEGIN"); !error.empty()) {
            return error;
        }
        std::string error = SchemaInTransaction();
        if (error.empty()) {
            error = Command("COMMIT");
        }
        if (!error.empty()) {
            Command("ROLLBACK");
        }
        return error;
    }

    // Under an advisory lock: stations starting together create the schema once.
    std::string SchemaInTransaction()
    {
        // The lock belongs to the transaction and goes with its COMMIT or ROLLBACK, so nothing has
        // to release it on the error paths. A station that waited here sees the tables that the
        // one before it committed, and does not create them again.
        const std::string lock =
            std::string("SELECT pg_advisory_xact_lock(") + kSchemaLockKey + ")";
        if (std::string error = Command(lock.c_str()); !error.empty()) {
            return error;
        }
        // to_regclass gives NULL for a table that does not exist, where selecting from it would
        // raise an error and abort the transaction. PQexec returns its results as text, hence the
        // comparisons with "t".
        Result exists(PQexec(connection_,
                             "SELECT to_regclass('register_schema') IS NOT NULL, "
                             "to_regclass('registrations') IS NOT NULL"));
        if (PQresultStatus(exists.get()) != PGRES_TUPLES_OK) {
            return Failed("cannot read its schema", exists.get());
        }
        const bool versioned = std::strcmp(PQgetvalue(exists.get(), 0, 0), "t") == 0;
        if (!versioned) {
            // Checked before anything is created: a registrations table without register_schema
            // belongs to something else, and is refused rather than written to.
            if (std::strcmp(PQgetvalue(exists.get(), 0, 1), "t") == 0) {
                return shown_ + ": holds a registrations table that is not a camhost register's";
            }
            if (access_ == RegisterAccess::kExisting) {
                return shown_ + ": holds no camhost register";
            }
            // PQexec runs the statements of kSchema in turn, stops at the first that fails, and
            // returns the last result. As this happens inside Schema's transaction, a failure
            // halfway leaves no tables behind.
            Result created(PQexec(connection_, kSchema));
            if (PQresultStatus(created.get()) != PGRES_COMMAND_OK) {
                return Failed("cannot create the register", created.get());
            }
            return {};
        }
        Result version(PQexec(connection_, "SELECT max(version) FROM register_schema"));
        // max() over an empty table still returns one row, holding NULL, so the value is tested as
        // well as the status.
        if (PQresultStatus(version.get()) != PGRES_TUPLES_OK || PQgetisnull(version.get(), 0, 0)) {
            return Failed("cannot read its schema version", version.get());
        }
        const int found = std::atoi(PQgetvalue(version.get(), 0, 0));
        if (found > kRegisterSchemaVersion) {
            return shown_ + ": a register of schema version " + std::to_string(found) +
                   ", newer than this camhost's " + std::to_string(kRegisterSchemaVersion) +
                   "; use a newer camhost";
        }
        // Later versions: each step from the one before, here.
        return {};
    }

    // Claims the group's new serials, reads the first registrations of the others, works out each
    // answer, then inserts one row per entry. For new serial S with images of hashes h1, h1 and
    // h2, the claim stores h1, and the answers are first, recheck and duplicate. The caller owns
    // the transaction: a non-empty return means it must be rolled back.
    std::string AddInTransaction(const RegisterBatchFacts &facts, const std::string &time,
                                 const std::vector<RegisterEntry> &entries,
                                 const std::string &serials, const std::string &hashes,
                                 std::vector<RegisterAnswer> &answers)
    {
        Parameters claim;
        claim.Add(serials);
        claim.Add(hashes);
        claim.Add(facts.lot);
        claim.Add(facts.station);
        claim.Add(time);
        Result claimed(claim.Run(connection_, "claim_firsts"));
        if (PQresultStatus(claimed.get()) != PGRES_TUPLES_OK) {
            return Failed("cannot write to it", claimed.get());
        }
        // The serials whose row this transaction has just inserted, as RETURNING lists only those
        // and not the conflicts passed over.
        std::set<std::string> ours;
        for (int row = 0; row < PQntuples(claimed.get()); ++row) {
            ours.insert(Field(claimed.get(), row, 0));
        }

        // The first sightings of the serials claimed here are this group's own; only the
        // others' are read.
        std::map<std::string, FirstRegistration> firsts;
        BinaryArray others(kByteaOid);
        std::set<std::string> asked;
        for (const RegisterEntry &entry : entries) {
            // The insert into `asked` succeeds once per serial, so a serial that several images
            // share is looked up once.
            if (entry.hasSerial && ours.count(entry.serial) == 0 &&
                asked.insert(entry.serial).second) {
                others.Add(entry.serial);
            }
        }
        // With each serial claimed here, or none present, the second round trip is saved.
        if (!asked.empty()) {
            Parameters find;
            find.Add(others.Bytes());
            Result found(find.Run(connection_, "find_firsts"));
            if (PQresultStatus(found.get()) != PGRES_TUPLES_OK) {
                return Failed("cannot read it", found.get());
            }
            for (int row = 0; row < PQntuples(found.get()); ++row) {
                FirstRegistration &first = firsts[Field(found.get(), row, 0)];
                const std::string hash = Field(found.get(), row, 1);
                // Bounded by the smaller size, so a stored hash of unexpected length cannot write
                // past the fixed-size array.
                std::memcpy(first.sha256.data(), hash.data(),
                            std::min(hash.size(), first.sha256.size()));
                first.lot = Field(found.get(), row, 2);
                first.station = Field(found.get(), row, 3);
                first.time = Field(found.get(), row, 4);
            }
        }

        BinaryArray serialTexts(kTextOid), fuseids(kByteaOid), verdicts(kTextOid),
            statuses(kTextOid), paths(kByteaOid);
        for (size_t i = 0; i < entries.size(); ++i) {
            const RegisterEntry &entry = entries[i];
            RegisterAnswer &answer = answers[i];
            if (entry.hasSerial) {
                // Erasing makes this true once per claimed serial. Entries are walked in the order
                // by which the claim chose its row (ORDER BY serial, position), so the hash stored
                // in `serials` is this entry's. Later entries with the same serial take the other
                // branch and find the registration noted here.
                if (ours.erase(entry.serial) == 1) {
                    // Claimed for the first image of the group with this serial: this one.
                    firsts[entry.serial] = {facts.lot, facts.station, time, entry.sha256};
                    answer.status = RegisterStatus::kFirst;
                } else {
                    const auto first = firsts.find(entry.serial);
                    // The serial was neither claimed nor found, as when its row was deleted
                    // between the two statements. No answer can be given, so the whole group
                    // fails.
                    if (first == firsts.end()) {
                        return shown_ +
                               ": a serial number's first registration vanished while "
                               "camhost registered it";
                    }
                    answer.first = first->second;
                    // The same serial with the same image hash is the same image seen again; with
                    // another hash, the serial number is on two different images.
                    answer.status = first->second.sha256 == entry.sha256
                                        ? RegisterStatus::kRecheck
                                        : RegisterStatus::kDuplicate;
                }
            }
            // Outside the serial check, so each entry adds one element to every array. One without
            // a serial keeps the status that RegisterAnswer starts with.
            serialTexts.Add(entry.serialText);
            fuseids.Add(entry.fuseid);
            verdicts.Add(entry.verdict);
            statuses.Add(std::string(RegisterStatusName(answer.status)));
            paths.Add(entry.path);
        }
        // Added in the order of $1 to $12 in kInsertRegistrations: the five values common to the
        // group first, then the seven arrays. `serials` and `hashes` are the same bytes the claim
        // used.
        Parameters insert;
        insert.Add(time);
        insert.Add(facts.lot);
        insert.Add(facts.station);
        insert.Add(facts.camhostVersion);
        if (facts.pluginBuildIdWord) {
            insert.AddInt8(*facts.pluginBuildIdWord);
        } else {
            insert.AddNull();
        }
        insert.Add(serials);
        insert.Add(serialTexts.Bytes());
        insert.Add(fuseids.Bytes());
        insert.Add(hashes);
        insert.Add(verdicts.Bytes());
        insert.Add(statuses.Bytes());
        insert.Add(paths.Bytes());
        Result inserted(insert.Run(connection_, "insert_registrations"));
        if (PQresultStatus(inserted.get()) != PGRES_COMMAND_OK) {
            return Failed("cannot write to it", inserted.get());
        }
        return {};
    }

    // Row by row from the server, so that an export of a large register needs little memory.
    std::string Rows(const std::string &sql, const Parameters &parameters,
                     const RegistrationSink &sink)
    {
        // Single-row mode has to be chosen right after the query is sent, before its first result
        // is fetched.
        if (!parameters.Send(connection_, sql.c_str()) || PQsetSingleRowMode(connection_) != 1) {
            return Failed("cannot read it", nullptr);
        }
        std::string error;
        for (;;) {
            Result result(PQgetResult(connection_));
            // A null result means the query is finished, and is the only way out of the loop. Rows
            // received before an error have already gone to the sink, so a caller must check the
            // returned error even when rows arrived.
            if (!result) {
                return error;
            }
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_TUPLES_OK) {
                continue;  // the end of the rows
            }
            if (status != PGRES_SINGLE_TUPLE) {
                error = Failed("cannot read it", result.get());
                continue;  // every result taken, so that the connection is ready again
            }
            const PGresult *row = result.get();
            Registration registration;
            registration.time = Field(row, 0, 0);
            registration.lot = Field(row, 0, 1);
            registration.station = Field(row, 0, 2);
            if (!PQgetisnull(row, 0, 3)) {
                registration.serial = Field(row, 0, 3);
            }
            registration.serialText = Field(row, 0, 4);
            registration.fuseid = Field(row, 0, 5);
            registration.sha256 = Field(row, 0, 6);
            registration.verdict = Field(row, 0, 7);
            registration.status = Field(row, 0, 8);
            registration.path = Field(row, 0, 9);
            registration.camhostVersion = Field(row, 0, 10);
            if (!PQgetisnull(row, 0, 11) && PQgetlength(row, 0, 11) == 8) {
                // The low half of the big-endian bigint is its last four bytes, hence the offset
                // of 4: the words 0 and 7 that AddInt8 wrote for 7 give 7 back. The length test
                // above ensures that all eight bytes are there.
                registration.pluginBuildIdWord = GetInt32(PQgetvalue(row, 0, 11) + 4);
            }
            sink(registration);
        }
    }

    // Declared before shown_, and so initialized before it: the constructor moves its argument
    // into url_ and then computes shown_ from url_.
    std::string url_;
    std::string shown_;
    RegisterAccess access_;
    std::vector<std::string> secrets_;
    PGconn *connection_ = nullptr;
};

}  // namespace

// Returns a null register in two cases: with an error when opening failed, and without one when
// `reached` said not to go on. In both the half-opened object is destroyed on return, which closes
// its connection.
OpenedRegister OpenPostgresqlRegister(const std::string &url, RegisterAccess access,
                                      const RegisterReached &reached)
{
    auto opened = std::make_unique<PostgresqlRegister>(url, access);
    bool goOn = true;
    std::string error = opened->Open(reached, goOn);
    if (!error.empty() || !goOn) {
        return {nullptr, std::move(error)};
    }
    return {std::move(opened), {}};
}

}  // namespace camhost
