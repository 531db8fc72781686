/* The names the store gives its items, scopes, characteristics and
 * requirement sets, for reports to show beside the ids. */
#include "name_queries.h"
#include "store_connection.h"

namespace sqlite_store {
namespace {

bool ReadNamesOf(StoreConnection& connection, const char* sql, std::map<int32_t, std::string>& names) {
    sqlite3_stmt* statement = CachedStatement(connection, sql);
    if (statement == nullptr) return false;  // the error is kept
    StatementUse use(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 1);
        const int bytes = sqlite3_column_bytes(statement, 1);
        names[sqlite3_column_int(statement, 0)] = std::string(reinterpret_cast<const char*>(text), bytes);
    }
    if (rc == SQLITE_DONE) return true;
    KeepError(connection, rc, statement);
    return false;
}

}  // namespace

bool StoreConnection::ReadNames(refhost::StoreNames& names) {
    for (const NameQuery& query : kNameQueries)
        if (!ReadNamesOf(*this, query.sql, names.*query.names)) return false;
    return true;
}

}  // namespace sqlite_store
