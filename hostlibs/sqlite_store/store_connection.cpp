/* Opening and checking a record store, the registry of open stores, and the
 * statement cache. */
#include "store_connection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <set>
#include <utility>

#include "open_flags.h"
#include "column_maps.h"
#include "reference_host_testing.h"
#include "table_shapes.h"

namespace sqlite_store {
namespace {

const int kBusyTimeoutMs = 2000;
bool lastFailureBusy = false;
const char* storeVfs = nullptr;  // the VFS store files are read through; null: SQLite's default

std::set<const StoreConnection*>& OpenConnections() {
    static std::set<const StoreConnection*>* open = new std::set<const StoreConnection*>();
    return *open;
}
/* Guards OpenConnections: a report's worker looks its connection up while
 * another thread may open or close one. */
std::mutex& OpenConnectionsLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

/* Reads one integer pragma; false when the file cannot be read as SQLite. */
bool ReadPragma(sqlite3* db, const char* pragma, int64_t& value, int& rc) {
    sqlite3_stmt* statement = nullptr;
    rc = sqlite3_prepare_v2(db, (std::string("PRAGMA ") + pragma).c_str(), -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(statement);
    return rc == SQLITE_OK;
}

/* Keeps SQLite's error `rc` on `db`, met in `query`. */
void KeepSqliteError(KeptError& kept, sqlite3* db, int rc, const std::string& query) {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) rc = sqlite3_extended_errcode(db);
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    const char* message = sqlite3_extended_errcode(db) == rc ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    kept.Keep("SQLite", std::to_string(rc), message, query);
}

/* Whether SQLite's error `rc` at opening is the store's own failure (an I/O
 * error, a damaged header, a lock) rather than a file the user must fix
 * (none there, no permission, not SQLite). */
bool IsStoreFailure(int rc) {
    const int primary = rc & 0xff;
    return primary != SQLITE_CANTOPEN && primary != SQLITE_PERM && primary != SQLITE_AUTH &&
           primary != SQLITE_NOTADB;
}

/* The one-line message for a SQLite file that is not a store of ours. */
std::string NotOurStore(const std::string& path) {
    return path + ": not a record store of ours (a SQLite database without our schema)";
}

/* Keeps SQLite's error `rc` on `db`, met in `query`, in `failure`, and gives
 * the one-line message for it: the busy message for a lock that stayed
 * taken, else "<path>: <doing>: " and the kept error. */
std::string FailedRead(KeptError& failure, sqlite3* db, int rc, const std::string& query,
                       const std::string& path, const char* doing) {
    KeepSqliteError(failure, db, rc, query);
    return IsBusyCode(rc) ? StoreBusyMessage(path)
                          : path + ": " + doing + ": " + refhost::DescribeStoreError(failure.error());
}

/* A field of the file header that SQLite takes as it stands but that a
 * report depends on: a store is written with `expected` there. */
struct HeaderField {
    size_t offset, size;
    uint32_t expected;
    bool zeroWithoutSchema;  // a file without any table holds 0 here, and the table check names what is missing
    const char* name;
    const char* why;
};

const HeaderField kHeaderFields[] = {
    {20, 1, 0, false, "reserved bytes per page",
     "SQLite would set aside the end of every page, where the store keeps rows"},
    {44, 4, 4, true, "schema format number",
     "below 4 SQLite reads the descending indexes ascending, and rows go missing"},
    {56, 4, 1, true, "text encoding", "the store's names are UTF-8"},
};

/* The first header field of the file at `path` that is not as a store is
 * written, as a one-line problem; empty when there is none (or the header
 * cannot be read, which opening the file then tells). */
std::string HeaderProblem(const std::string& path) {
    unsigned char header[100];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    const ssize_t got = ::read(fd, header, sizeof header);
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof header)) return "";
    for (const HeaderField& field : kHeaderFields) {
        uint32_t value = 0;
        for (size_t i = 0; i < field.size; ++i) value = value << 8 | header[field.offset + i];
        if (value != field.expected && !(value == 0 && field.zeroWithoutSchema))
            return std::string("the file header's ") + field.name + " (offset " + std::to_string(field.offset) +
                   ") is " + std::to_string(value) + ", not " + std::to_string(field.expected) + ": " + field.why;
    }
    return "";
}

/* Checks that `db` holds our schema at a version we read; SQLite's errors
 * while reading it are kept in `failure`. */
bool VerifyStore(sqlite3* db, const std::string& path, bool writer, std::string& error, KeptError& failure) {
    int64_t applicationId = 0, version = 0;
    int rc = SQLITE_OK;
    const std::pair<const char*, int64_t*> pragmas[] = {{"application_id", &applicationId},
                                                        {"user_version", &version}};
    for (const auto& pragma : pragmas) {
        if (ReadPragma(db, pragma.first, *pragma.second, rc)) continue;
        if (rc == SQLITE_NOTADB) {
            error = path + ": not a SQLite database";
            return false;
        }
        error = FailedRead(failure, db, rc, std::string("PRAGMA ") + pragma.first, path, "cannot be read");
        return false;
    }
    if (applicationId != kApplicationId || version < 1) {
        error = NotOurStore(path);
        return false;
    }
    if (version > kSchemaVersion) {
        error = path + ": made by a newer version of this program (schema version " + std::to_string(version) +
                "; this program reads version " + std::to_string(kSchemaVersion) + ")";
        return false;
    }
    std::string problem = HeaderProblem(path), query;
    if (!problem.empty()) {
        error = path + ": damaged record store: " + problem;
        return false;
    }
    rc = CheckTableShapes(db, problem, query);
    if (rc == SQLITE_OK && problem.empty() && writer) rc = CheckNoTriggers(db, problem, query);
    if (rc != SQLITE_OK) {
        error = FailedRead(failure, db, rc, query, path, "cannot be read");
        return false;
    }
    if (!problem.empty()) {
        error = path + ": damaged record store: " + problem;
        return false;
    }
    return true;
}

/* The permission a store file lacks for this user, as a one-line message;
 * empty when it can be opened as asked. */
std::string PermissionProblem(const std::string& path, bool writable) {
    const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_BINARY);
    if (fd >= 0) {
        ::close(fd);
        return "";
    }
    if (errno != EACCES && errno != EPERM && errno != EROFS) return "";
    const std::string wanted = writable ? "read and write" : "read";
    if (errno == EROFS) return path + ": cannot open for writing: it is on a read-only file system";
    return path + ": permission denied: this user may not " + wanted + " the file (see its owner and mode with ls -l)";
}

}  // namespace

bool HeaderMarksOurStore(const std::string& path) {
    unsigned char header[72];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_BINARY);
    if (fd < 0) return false;
    const ssize_t got = ::read(fd, header, sizeof header);
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0) return false;
    const uint32_t mark = static_cast<uint32_t>(header[68]) << 24 | static_cast<uint32_t>(header[69]) << 16 |
                          static_cast<uint32_t>(header[70]) << 8 | header[71];
    return mark == static_cast<uint32_t>(kApplicationId);
}

bool IsBusyCode(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

std::string BusyText() {
    return "the store is busy: another program holds a lock on it (waited " + std::to_string(kBusyTimeoutMs / 1000) +
           " s); try again when that program has finished writing";
}

std::string StoreBusyMessage(const std::string& path) {
    lastFailureBusy = true;
    return path + ": " + BusyText();
}

std::string LiteralPath(const std::string& path) {
    if (path.compare(0, 5, "file:") == 0) return "./" + path;
    return path;
}

StoreConnection* OpenConnection(const std::string& path, bool writable, std::string& error, KeptError* failure) {
    return OpenConnectionThrough(path, writable, storeVfs, error, failure);
}

StoreConnection* OpenConnectionThrough(const std::string& path, bool writable, const char* vfs, std::string& error,
                                       KeptError* failure) {
    lastFailureBusy = false;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        error = path + ": no such file";
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + ": not a file";
        return nullptr;
    }
    error = PermissionProblem(path, writable);
    if (!error.empty()) return nullptr;
    if (writable && !HeaderMarksOurStore(path)) {
        // Opened read-only, the file tells why it is no store of ours, and nothing is rolled back in it.
        KeptError probeFailure;
        StoreConnection* probe = OpenConnectionThrough(path, false, vfs, error, &probeFailure);
        delete probe;
        if (probe != nullptr || error.empty() || refhost::IsUnfinishedWrite(probeFailure.error()))
            error = NotOurStore(path);
        else if (failure != nullptr)
            *failure = probeFailure;
        return nullptr;
    }
    sqlite3* db = nullptr;
    // One thread at a time uses a connection (a report's worker and its module take turns under the
    // connection's lock); a report connection keeps its read lock and one read transaction from
    // its first read until it closes, so a report reads one state of the store, and no statement takes a
    // file lock or opens a transaction of its own.
    const int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(LiteralPath(path).c_str(), &db, flags, vfs);
    if (rc != SQLITE_OK) {
        error = path + ": cannot open: " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        if (failure != nullptr && db != nullptr && IsStoreFailure(rc))
            KeepSqliteError(*failure, db, sqlite3_extended_errcode(db), "opening the store");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    MakeDefensive(db);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // A report connection also reads the file's first 256 MiB through a memory map, without a copy per page.
    const char* reportSetup =
        "PRAGMA query_only = 1; PRAGMA locking_mode = EXCLUSIVE; PRAGMA mmap_size = 268435456; BEGIN";
    KeptError readFailure;
    int setup = SQLITE_OK;
    if (!VerifyStore(db, path, writable, error, readFailure) ||
        (!writable && (setup = sqlite3_exec(db, reportSetup, nullptr, nullptr, nullptr)) != SQLITE_OK)) {
        if (error.empty()) {
            error = FailedRead(readFailure, db, setup, reportSetup, path, "cannot open");
        }
        if (refhost::IsUnfinishedWrite(readFailure.error()) && !HeaderMarksOurStore(path)) {
            // Someone else's file with a journal beside it: no store of ours to recover.
            error = NotOurStore(path);
            readFailure.Clear();
        }
        if (failure != nullptr) *failure = readFailure;
        sqlite3_close(db);
        return nullptr;
    }
    StoreConnection* connection = new StoreConnection();
    connection->db = db;
    connection->readOnly = !writable;
    connection->path = path;
    connection->vfs = vfs;
    std::lock_guard<std::mutex> lock(OpenConnectionsLock());
    OpenConnections().insert(connection);
    return connection;
}

StoreConnection::~StoreConnection() {
    EndReadingAhead();
    {
        std::lock_guard<std::mutex> lock(OpenConnectionsLock());
        OpenConnections().erase(this);
    }
    queries.Clear([](PreparedQuery& query) { sqlite3_finalize(query.statement); });
    for (auto& entry : statements) sqlite3_finalize(entry.second);
    if (readOnly && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void KeepError(StoreConnection& connection, int rc, sqlite3_stmt* statement) {
    const char* sql = statement != nullptr ? sqlite3_sql(statement) : nullptr;
    KeepSqliteError(connection.error, connection.db, rc, sql != nullptr ? sql : "");
}

void KeepError(StoreConnection& connection, int rc, const std::string& sql) {
    KeepSqliteError(connection.error, connection.db, rc, sql);
}

void StoreConnection::KeepHostFault(const std::string& what, bool outOfMemory) {
    error.Keep("SQLite", std::to_string(outOfMemory ? SQLITE_NOMEM : SQLITE_INTERNAL), what, "");
}

StoreConnection* ConnectionOfDatabase(sqlite3* db) {
    std::lock_guard<std::mutex> lock(OpenConnectionsLock());
    for (const StoreConnection* connection : OpenConnections())
        if (connection->db == db) return const_cast<StoreConnection*>(connection);
    return nullptr;
}

sqlite3_stmt* CachedStatement(StoreConnection& connection, const std::string& sql) {
    auto found = connection.statements.find(sql);
    if (found != connection.statements.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(connection.db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) {
        KeepError(connection, rc, sql);
        sqlite3_finalize(statement);
        return nullptr;
    }
    connection.statements.emplace(sql, statement);
    return statement;
}

bool RunOnConnection(StoreConnection& connection, const std::string& sql, const std::vector<std::string>& parameters,
                     const std::function<void(const std::vector<std::string>&)>& row, std::string& error) {
    sqlite3_stmt* statement = CachedStatement(connection, sql);
    if (statement == nullptr) {
        error = sqlite3_errmsg(connection.db);
        return false;
    }
    StatementUse use(statement);
    for (size_t i = 0; i < parameters.size(); ++i) {
        const int index = sqlite3_bind_parameter_index(statement, ("$" + std::to_string(i + 1)).c_str());
        if (index > 0)
            sqlite3_bind_text(statement, index, parameters[i].data(), static_cast<int>(parameters[i].size()),
                              SQLITE_TRANSIENT);
    }
    std::vector<std::string> values;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        values.assign(static_cast<size_t>(sqlite3_column_count(statement)), std::string());
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const unsigned char* text = sqlite3_column_text(statement, c);
            if (text != nullptr)
                values[static_cast<size_t>(c)].assign(reinterpret_cast<const char*>(text),
                                                      static_cast<size_t>(sqlite3_column_bytes(statement, c)));
        }
        row(values);
    }
    if (rc == SQLITE_DONE) return true;
    error = IsBusyCode(rc) ? StoreBusyMessage(sqlite3_db_filename(connection.db, "main")) : sqlite3_errmsg(connection.db);
    KeepError(connection, rc, statement);
    return false;
}

bool StoreConnection::RunSql(const std::string& sql, const std::vector<std::string>& parameters,
                             const std::function<void(const std::vector<std::string>&)>& row, std::string& problem) {
    return RunOnConnection(*this, sql, parameters, row, problem);
}

bool LastFailureWasBusy() { return lastFailureBusy; }

}  // namespace sqlite_store

namespace refhost {
void ReadSqliteStoresThrough(const char* vfs) { sqlite_store::storeVfs = vfs; }
}  // namespace refhost
