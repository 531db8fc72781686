/* Opening a store for a report: read-only, so that a report never changes
 * the user's data. The connection keeps the first error SQLite met, for the
 * host program to check after the run. */
#include "pg_connection.h"
#include "pg_uri.h"
#include "reference_host.h"
#include "store_connection.h"

namespace refhost {

// Passes a null VFS name and drops the structured error, so a caller of this overload learns of a
// failure only through the null result and `error`.
void* OpenStoreForReport(const std::string& path, std::string& error) {
    StoreError ignored;
    return OpenStoreForReport(path, nullptr, error, ignored);
}

void* OpenStoreForReport(const std::string& path, const char* sqliteVfs, std::string& error,
                         StoreError& storeError) {
    error.clear();
    // A failed open returns no connection that StoreErrorOf could ask later, so the failure is
    // collected here, outside any connection.
    store_common::KeptError failure;
    // The URI test on `path` alone picks the backend. The two connection types are unrelated, so
    // both arms are cast to void* to give the conditional one type; later calls find the kind
    // again through the FromHandle lookups.
    void* database = pg_store::IsPostgresUri(path)
                         ? static_cast<void*>(pg_store::OpenPgConnection(path, true, error, &failure))
                         : static_cast<void*>(sqlite_store::OpenConnection(path, false, error, sqliteVfs, &failure));
    // Assigned on success too, so an error left in `storeError` by an earlier open does not
    // survive.
    storeError = failure.error();
    return database;
}

// The handle does not say which backend it belongs to, so it is looked up in both.
void CloseStore(void* database) {
    pg_store::ClosePgConnection(pg_store::PgConnectionFromHandle(database));
    sqlite_store::CloseConnection(sqlite_store::ConnectionFromHandle(database));
}

/* The kept error of either store's report connection; null for other handles. */
static store_common::KeptError* KeptErrorOf(void* database) {
    if (pg_store::PgConnection* pg = pg_store::PgConnectionFromHandle(database)) return &pg->error;
    sqlite_store::StoreConnection* connection = sqlite_store::ConnectionFromHandle(database);
    return connection != nullptr ? &connection->error : nullptr;
}

// Returns a copy, which stays usable after CloseStore; a handle of neither store gives a default
// StoreError.
StoreError StoreErrorOf(void* database) {
    const store_common::KeptError* kept = KeptErrorOf(database);
    return kept != nullptr ? kept->error() : StoreError();
}

// The kept error is the first one met, so it must be cleared before a later one can show.
void ClearStoreError(void* database) {
    if (store_common::KeptError* kept = KeptErrorOf(database)) kept->Clear();
}

bool QueryStore(void* database, const std::string& sql, const std::vector<std::string>& parameters,
                const std::function<void(const std::vector<std::string>&)>& row, std::string& error) {
    if (pg_store::PgConnection* pg = pg_store::PgConnectionFromHandle(database))
        return pg_store::RunForRows(*pg, sql, parameters, row, error);
    if (sqlite_store::StoreConnection* connection = sqlite_store::ConnectionFromHandle(database))
        return sqlite_store::RunOnConnection(*connection, sql, parameters, row, error);
    // Reached for a null handle or one neither backend knows; `row` is not called.
    error = "no store is open";
    return false;
}

// Uses the same test as OpenStoreForReport, so the answer matches the backend an open would
// choose, without connecting.
bool IsServerStore(const std::string& database) { return pg_store::IsPostgresUri(database); }

bool CheckServerUri(const std::string& uri, std::string& error) { return pg_store::CheckUri(uri, error); }

// Counters are copied only from a PostgreSQL connection; any other handle gets a default
// StoreTraffic.
StoreTraffic TrafficOf(void* database) {
    StoreTraffic traffic;
    if (const pg_store::PgConnection* pg = pg_store::PgConnectionFromHandle(database)) {
        traffic.roundTrips = pg->roundTrips;
        traffic.itemsReadAhead = pg->itemsReadAhead;
    }
    return traffic;
}

void* ServerConnectionForTests(void* database) {
    pg_store::PgConnection* pg = pg_store::PgConnectionFromHandle(database);
    return pg != nullptr ? pg->conn : nullptr;
}

}  // namespace refhost
