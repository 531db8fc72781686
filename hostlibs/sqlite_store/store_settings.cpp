/* The store's settings: the plant's time zone it holds. */
#include "column_maps.h"
#include "store_connection.h"

namespace sqlite_store {
namespace {

/* The text of a query of one column with one parameter; empty when it finds
 * no row. False, with the error kept, when the query fails. */
bool ReadText(StoreConnection& connection, const std::string& sql, const char* parameter, std::string& text) {
    text.clear();
    sqlite3_stmt* statement = CachedStatement(connection, sql);
    if (statement == nullptr) return false;  // the error is kept
    StatementUse use(statement);
    sqlite3_bind_text(statement, 1, parameter, -1, SQLITE_STATIC);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        const unsigned char* value = sqlite3_column_text(statement, 0);
        if (value != nullptr)
            text.assign(reinterpret_cast<const char*>(value), static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
        return true;
    }
    if (rc == SQLITE_DONE) return true;
    KeepError(connection, rc, statement);
    return false;
}

}  // namespace

bool StoreConnection::ReadTimeZone(std::string& timeZone) {
    timeZone.clear();
    // A store of schema version 1 has no settings.
    std::string held;
    if (!ReadText(*this, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?", kSettingsTable, held))
        return false;
    if (held.empty()) return true;
    return ReadText(*this, std::string("SELECT value FROM ") + kSettingsTable + " WHERE name = ?", kTimeZoneSetting,
                    timeZone);
}

}  // namespace sqlite_store
