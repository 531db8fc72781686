/* The names the store gives its items, scopes, characteristics and
 * requirement sets, for reports to show beside the ids. */
#include "reference_host.h"
#include "store_connection.h"

namespace refhost {
namespace {

bool ReadNamesOf(sqlite_store::StoreConnection& connection, const char* sql, std::map<int32_t, std::string>& names,
                 std::string& error) {
    sqlite3_stmt* statement = sqlite_store::CachedStatement(connection, sql);
    if (statement == nullptr) {
        error = sqlite3_errmsg(connection.db);
        return false;
    }
    sqlite_store::StatementUse use(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 1);
        const int bytes = sqlite3_column_bytes(statement, 1);
        names[sqlite3_column_int(statement, 0)] = std::string(reinterpret_cast<const char*>(text), bytes);
    }
    if (rc != SQLITE_DONE) {
        error = std::string("reading the names: ") + sqlite3_errmsg(connection.db);
        return false;
    }
    return true;
}

}  // namespace

bool ReadStoreNames(void* database, StoreNames& names, std::string& error) {
    names = StoreNames();
    sqlite_store::StoreConnection* connection = sqlite_store::ConnectionFromHandle(database);
    if (connection == nullptr) {
        error = "no store is open";
        return false;
    }
    return ReadNamesOf(*connection, "SELECT item_id, name FROM items WHERE name <> ''", names.items, error) &&
           ReadNamesOf(*connection, "SELECT scope_id, name FROM scopes WHERE name <> ''", names.scopes, error) &&
           ReadNamesOf(*connection, "SELECT characteristic_id, name FROM characteristics WHERE name <> ''",
                       names.characteristics, error) &&
           ReadNamesOf(*connection, "SELECT requirement_set_id, name FROM requirement_sets WHERE name <> ''",
                       names.requirementSets, error);
}

}  // namespace refhost
