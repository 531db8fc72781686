/* An open record store: the SQLite connection, checked to hold our schema,
 * with its cache of prepared statements. A report connection is the
 * ReportStore of this backend. */
#ifndef HOSTLIBS_SQLITE_STORE_STORE_CONNECTION_H
#define HOSTLIBS_SQLITE_STORE_STORE_CONNECTION_H

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "item_batches.h"
#include "kept_error.h"
#include "prepared_query.h"
#include "read_ahead.h"
#include "store_backend.h"

namespace sqlite_store {

/* Limit table, scope, characteristic. */
typedef std::tuple<const void*, int32_t, int32_t> LimitKey;
struct LimitKeyHash {
    size_t operator()(const LimitKey& key) const {
        const uint64_t pair = (static_cast<uint64_t>(static_cast<uint32_t>(std::get<1>(key))) << 32) |
                              static_cast<uint32_t>(std::get<2>(key));
        return std::hash<uint64_t>()(pair * 0x9e3779b97f4a7c15ull) ^ std::hash<const void*>()(std::get<0>(key));
    }
};

struct StoreConnection : ReportStore {
    ~StoreConnection() override;
    /* The report's questions (record_queries.cpp, stored_limits.cpp, store_names.cpp). */
    void StartCall() override { readAhead.StartCall(); }
    /* A report that reads ahead on a worker reads the items of its run from the first. */
    void NoteReportWindow(const ReportOptions& options) override;
    void NoteReportItems(const int32_t* ids, int32_t count) override;
    void EndReadingAhead() override;
    /* No server: only the items the module took from the worker. */
    refhost::StoreTraffic Traffic() const override;
    int32_t QueryRecords(const TableMap& table, unsigned char* buffer, int32_t count, const int32_t* conditions,
                         int32_t mode) override;
    int32_t EnumerateItems(int32_t maxItems, int32_t* ids) override;
    int32_t ListItemsWithAssignments(int32_t maxItems, int32_t* ids);
    /* A question the worker's batch does not answer. */
    int32_t QueryOnThisThread(const TableMap& table, const QueryShape& shape, unsigned char* buffer, int32_t count);
    int64_t CountItemsWithAssignments() override;
    std::shared_ptr<const LimitVersions> VersionsOf(const TableMap& table, int32_t scopeId,
                                                    int32_t characteristicId) override;
    bool ReadNames(refhost::StoreNames& names) override;
    bool ReadTimeZone(std::string& timeZone) override;  // store_settings.cpp
    KeptError& Error() override { return error; }
    bool RunSql(const std::string& sql, const std::vector<std::string>& parameters,
                const std::function<void(const std::vector<std::string>&)>& row, std::string& error) override;
    /* SQLite's out-of-memory code for an allocation, its internal-error code otherwise. */
    void KeepHostFault(const std::string& what, bool outOfMemory) override;

    sqlite3* db = nullptr;
    bool readOnly = false;  // a report connection: it holds its read lock, so the store cannot change under it
    ShapeCache<PreparedQuery> queries;
    std::unordered_map<std::string, sqlite3_stmt*> statements;  // other statements, by their SQL
    /* Read-only connections only: */
    ReadAhead readAhead;
    std::unordered_map<LimitKey, std::shared_ptr<const LimitVersions>, LimitKeyHash> limitVersions;
    size_t cachedVersions = 0;  // versions held in limitVersions
    KeptError error;  // the first SQLite error the connection met
    /* Reading ahead on a worker (report connections, when the report uses
     * more than one thread): the worker and the module's thread take turns
     * on the connection under `access`, which guards every member above. */
    std::mutex access;
    std::string path;           // of the store, and the VFS it is read through (null: SQLite's default),
    const char* vfs = nullptr;  // for a worker's connection of its own
    std::vector<std::unique_ptr<StoreConnection>> siblings;  // the workers' connections but the first's
    std::vector<std::unique_ptr<SqliteItemBatches>> batches;  // a reader per worker
    std::unique_ptr<store_common::WorkerReadAhead> onWorker;
};

/* Opens the store at `path`, read-only or read-write, and checks that it is a
 * store of ours of a schema version we read. Returns null with `error` set to
 * a one-line message otherwise; when SQLite failed while reading the file,
 * `failure` (if given) keeps that error. The file is read through the VFS
 * that refhost::ReadSqliteStoresThrough names, SQLite's default unless a
 * test named another. The caller deletes the result. */
StoreConnection* OpenConnection(const std::string& path, bool writable, std::string& error,
                                KeptError* failure = nullptr);
/* The same through the VFS named `vfs` (null: SQLite's default), as a
 * report's worker opens its own connection to the store its report reads. */
StoreConnection* OpenConnectionThrough(const std::string& path, bool writable, const char* vfs, std::string& error,
                                       KeptError* failure = nullptr);

/* The one-line message for a store that another program kept locked past
 * the busy timeout; notes the failure for refhost::LastStoreFailureWasBusy. */
std::string StoreBusyMessage(const std::string& path);
/* The busy line without the path: "the store is busy: ... try again ...". */
std::string BusyText();

/* True for a result code of a lock that stayed taken (busy or locked). */
bool IsBusyCode(int rc);
/* Whether the file's SQLite header carries our mark (the application id at
 * byte 68). A store is opened for writing only then: SQLite rolls back an
 * unfinished write on the first read of such a connection, and a file of
 * someone else is never changed, journal or not. */
bool HeaderMarksOurStore(const std::string& path);

/* The open connection whose SQLite handle is `db`, or null. */
StoreConnection* ConnectionOfDatabase(sqlite3* db);

/* Keeps SQLite's error `rc` as the connection's error, met in `statement`,
 * or in the SQL `sql` when it did not prepare. */
void KeepError(StoreConnection& connection, int rc, sqlite3_stmt* statement);
void KeepError(StoreConnection& connection, int rc, const std::string& sql);

/* A statement prepared once per connection and reset after each use; null,
 * with the error kept, when it does not prepare. */
sqlite3_stmt* CachedStatement(StoreConnection& connection, const std::string& sql);

/* Runs `sql` with text `parameters` bound to $1, $2, ... and hands each
 * result row to `row` as text; false with `error` (the connection keeps it). */
bool RunOnConnection(StoreConnection& connection, const std::string& sql, const std::vector<std::string>& parameters,
                     const std::function<void(const std::vector<std::string>&)>& row, std::string& error);

/* Resets a statement and clears its bindings when the scope ends. */
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
    ~StatementUse() {
        if (statement_ == nullptr) return;
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* statement_;
};

/* Whether the last store file that could not be opened or written was
 * busy: another program kept a lock on it past the busy timeout. */
bool LastFailureWasBusy();

/* Rolls back an unfinished write of the store at `path`, if it holds one:
 * a connection that may write does so on its first read. False when it
 * still holds one after. */
bool RollBackUnfinishedWrite(const std::string& path);

/* A path that SQLite takes as a file name, never as a URI. */
std::string LiteralPath(const std::string& path);

}  // namespace sqlite_store

#endif
