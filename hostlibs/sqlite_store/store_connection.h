/* An open record store: the SQLite connection, checked to hold our schema,
 * with its cache of prepared statements. The database handle that a report
 * passes to the host functions is a StoreConnection. */
#ifndef HOSTLIBS_SQLITE_STORE_STORE_CONNECTION_H
#define HOSTLIBS_SQLITE_STORE_STORE_CONNECTION_H

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "kept_error.h"
#include "prepared_query.h"
#include "read_ahead.h"

namespace sqlite_store {

/* The limit versions of one scope and characteristic (limit_sets.cpp). */
struct LimitVersions;
/* Limit table, scope, characteristic. */
typedef std::tuple<const void*, int32_t, int32_t> LimitKey;
struct LimitKeyHash {
    size_t operator()(const LimitKey& key) const {
        const uint64_t pair = (static_cast<uint64_t>(static_cast<uint32_t>(std::get<1>(key))) << 32) |
                              static_cast<uint32_t>(std::get<2>(key));
        return std::hash<uint64_t>()(pair * 0x9e3779b97f4a7c15ull) ^ std::hash<const void*>()(std::get<0>(key));
    }
};

struct StoreConnection {
    sqlite3* db = nullptr;
    bool readOnly = false;  // a report connection: it holds its read lock, so the store cannot change under it
    std::unordered_map<QueryShape, PreparedQuery, QueryShapeHash> queries;
    std::unordered_map<std::string, sqlite3_stmt*> statements;  // other statements, by their SQL
    /* Read-only connections only: */
    ReadAhead readAhead;
    std::unordered_map<LimitKey, std::shared_ptr<const LimitVersions>, LimitKeyHash> limitVersions;
    size_t cachedVersions = 0;  // versions held in limitVersions
    store_common::KeptError error;  // the first SQLite error the connection met
};

/* Opens the store at `path`, read-only or read-write, and checks that it is a
 * store of ours of a schema version we read. Returns null with `error` set to
 * a one-line message otherwise; when SQLite failed while reading the file,
 * `failure` (if given) keeps that error. `vfs` names the SQLite VFS to read
 * through, null for the default. The caller closes the result with
 * CloseConnection. */
StoreConnection* OpenConnection(const std::string& path, bool writable, std::string& error,
                                const char* vfs = nullptr, store_common::KeptError* failure = nullptr);

/* The one-line message for a store that another program kept locked past
 * the busy timeout; notes the failure for refhost::LastStoreFailureWasBusy. */
std::string StoreBusyMessage(const std::string& path);

/* True for a result code of a lock that stayed taken (busy or locked). */
bool IsBusyCode(int rc);
/* Whether the file's SQLite header carries our mark (the application id at
 * byte 68). A store is opened for writing only then: SQLite rolls back an
 * unfinished write on the first read of such a connection, and a file of
 * someone else is never changed, journal or not. */
bool HeaderMarksOurStore(const std::string& path);

/* Finalises every statement and closes the connection; accepts null. */
void CloseConnection(StoreConnection* connection);

/* The connection behind a database handle, or null when the handle names no
 * open store of ours. */
StoreConnection* ConnectionFromHandle(void* database);

/* Keeps a fault of a host function met on the connection behind `database`
 * (an exception caught at its boundary) as the connection's error: SQLite's
 * out-of-memory code for an allocation, its internal-error code otherwise. */
void KeepHostFault(void* database, const std::string& what, bool outOfMemory);
/* The same as a handler for host_faults::Guarded. */
inline auto StoreFault(void* database) {
    return [database](const std::string& what, bool outOfMemory) { KeepHostFault(database, what, outOfMemory); };
}

/* The open connection whose SQLite handle is `db`, or null. */
StoreConnection* ConnectionOfDatabase(sqlite3* db);

/* Keeps SQLite's error `rc` as the connection's error, met in `statement`,
 * or in the SQL `sql` when it did not prepare. */
void KeepError(StoreConnection& connection, int rc, sqlite3_stmt* statement);
void KeepError(StoreConnection& connection, int rc, const std::string& sql);

/* A statement prepared once per connection and reset after each use; null,
 * with the error kept, when it does not prepare. */
sqlite3_stmt* CachedStatement(StoreConnection& connection, const std::string& sql);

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

/* Rolls back an unfinished write of the store at `path`, if it holds one:
 * a connection that may write does so on its first read. False when it
 * still holds one after. */
bool RollBackUnfinishedWrite(const std::string& path, const char* vfs = nullptr);

/* A path that SQLite takes as a file name, never as a URI. */
std::string LiteralPath(const std::string& path);

}  // namespace sqlite_store

#endif
