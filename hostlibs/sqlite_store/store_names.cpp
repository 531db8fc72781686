/* The names the store gives its items, scopes, characteristics and
 * requirement sets, for reports to show beside the ids. */
#include "name_queries.h"
#include "pg_names.h"
#include "reference_host.h"
#include "store_connection.h"

namespace refhost {
namespace {

bool ReadNamesOf(sqlite_store::StoreConnection& connection, const char* sql, std::map<int32_t, std::string>& names) {
    // The statement comes from the connection's cache and is not finalized here; the guard below
    // covers its use on every way out.
    sqlite3_stmt* statement = sqlite_store::CachedStatement(connection, sql);
    if (statement == nullptr) return false;  // the error is kept
    sqlite_store::StatementUse use(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        // The text is fetched before its length, because sqlite3_column_bytes then counts the
        // bytes of that UTF-8 form. Should an id come twice, the later row's name replaces the
        // earlier one.
        const unsigned char* text = sqlite3_column_text(statement, 1);
        const int bytes = sqlite3_column_bytes(statement, 1);
        names[sqlite3_column_int(statement, 0)] = std::string(reinterpret_cast<const char*>(text), bytes);
    }
    if (rc == SQLITE_DONE) return true;
    sqlite_store::KeepError(connection, rc, statement);
    return false;
}

}  // namespace

bool ReadStoreNames(void* database, StoreNames& names) {
    // Names of an earlier read are dropped first. If a query fails midway, the maps filled by the
    // queries before it stay filled, so the result is complete only on true.
    names = StoreNames();
    if (pg_store::PgConnection* pg = pg_store::PgConnectionFromHandle(database))
        return pg_store::ReadStoreNames(*pg, names);
    sqlite_store::StoreConnection* connection = sqlite_store::ConnectionFromHandle(database);
    if (connection == nullptr) return false;
    // Each query carries a pointer to the StoreNames member it fills, so the loop needs no case
    // for each kind of name.
    for (const store_common::NameQuery& query : store_common::kNameQueries)
        if (!ReadNamesOf(*connection, query.sql, names.*query.names)) return false;
    return true;
}

}  // namespace refhost
