/* The store's settings: the plant's time zone it holds. */
#include "column_maps.h"
#include "pg_connection.h"
#include "pg_schema.h"
#include "reference_host.h"
#include "store_connection.h"

namespace refhost {
namespace {

/* One text of a query of one column; empty when it finds no row. */
bool ReadText(sqlite_store::StoreConnection& connection, const std::string& sql, const char* parameter,
              std::string& text) {
    text.clear();
    sqlite3_stmt* statement = sqlite_store::CachedStatement(connection, sql);
    if (statement == nullptr) return false;  // the error is kept
    sqlite_store::StatementUse use(statement);
    sqlite3_bind_text(statement, 1, parameter, -1, SQLITE_STATIC);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        const unsigned char* value = sqlite3_column_text(statement, 0);
        if (value != nullptr)
            text.assign(reinterpret_cast<const char*>(value), static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
        return true;
    }
    if (rc == SQLITE_DONE) return true;
    sqlite_store::KeepError(connection, rc, statement);
    return false;
}

}  // namespace

bool ReadStoreTimeZone(void* database, std::string& timeZone) {
    timeZone.clear();
    if (pg_store::PgConnection* pg = pg_store::PgConnectionFromHandle(database))
        return pg_store::ReadPgTimeZone(*pg, timeZone);
    sqlite_store::StoreConnection* connection = sqlite_store::ConnectionFromHandle(database);
    if (connection == nullptr) return false;
    // A store of schema version 1 has no settings.
    std::string held;
    if (!ReadText(*connection, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?",
                  store_common::kSettingsTable, held))
        return false;
    if (held.empty()) return true;
    return ReadText(*connection,
                    std::string("SELECT value FROM ") + store_common::kSettingsTable + " WHERE name = ?",
                    store_common::kTimeZoneSetting, timeZone);
}

}  // namespace refhost
