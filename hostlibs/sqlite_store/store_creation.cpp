/* Creating an empty store with our schema, and the tables a user may fill. */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "column_maps.h"
#include "pg_schema.h"
#include "pg_uri.h"
#include "reference_host.h"
#include "store_connection.h"

namespace {

/* Creates the file, failing when it exists; the check and the creation are
 * one step, so no existing file is ever opened for writing. */
bool CreateNewFile(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + (errno == EEXIST ? ": already exists" : ": cannot create: " + std::string(std::strerror(errno)));
        return false;
    }
    ::close(fd);
    return true;
}

/* The plant's time zone among the store's settings; nothing for none. */
bool WriteTimeZone(sqlite3* db, const std::string& timeZone) {
    if (timeZone.empty()) return true;
    const std::string sql = std::string("INSERT INTO ") + store_common::kSettingsTable + " (name, value) VALUES (?, ?)";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return false;
    sqlite3_bind_text(statement, 1, store_common::kTimeZoneSetting, -1, SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, timeZone.c_str(), -1, SQLITE_TRANSIENT);
    const bool written = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return written;
}

bool Exec(sqlite3* db, const std::string& statement) {
    return sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool WriteSchema(sqlite3* db, const std::string& timeZone, std::string& error) {
    std::vector<std::string> statements = {std::string("CREATE TABLE ") + store_common::kSettingsTable +
                                           " (name TEXT PRIMARY KEY, value TEXT NOT NULL) STRICT"};
    for (const std::string& statement : store_common::SchemaStatements()) statements.push_back(statement);
    statements.push_back("PRAGMA application_id = " + std::to_string(store_common::kApplicationId));
    statements.push_back("PRAGMA user_version = " + std::to_string(store_common::kSchemaVersion));
    bool written = Exec(db, "BEGIN");
    for (const std::string& statement : statements) written = written && Exec(db, statement);
    written = written && WriteTimeZone(db, timeZone) && Exec(db, "COMMIT");
    if (!written) error = sqlite3_errmsg(db);
    return written;
}

}  // namespace

namespace refhost {

bool CreateStore(const std::string& path, std::string& error) {
    StoreError ignored;
    return CreateStore(path, error, ignored);
}

bool CreateStore(const std::string& path, std::string& error, StoreError& storeError) {
    return CreateStore(path, std::string(), error, storeError);
}

bool CreateStore(const std::string& path, const std::string& timeZone, std::string& error, StoreError& storeError) {
    error.clear();
    storeError = StoreError();
    if (pg_store::IsPostgresUri(path)) {
        store_common::KeptError failure;
        const bool created = pg_store::CreatePgStore(path, timeZone, error, &failure);
        storeError = failure.error();
        return created;
    }
    if (!CreateNewFile(path, error)) return false;
    sqlite3* db = nullptr;
    bool created = sqlite3_open_v2(sqlite_store::LiteralPath(path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
                   SQLITE_OK;
    if (!created) error = db ? sqlite3_errmsg(db) : "out of memory";
    created = created && WriteSchema(db, timeZone, error);
    if (sqlite3_close(db) != SQLITE_OK && created) {
        created = false;
        error = "cannot close the new store";
    }
    if (!created) {
        error = path + ": cannot create the store: " + error;
        ::unlink(path.c_str());
    }
    return created;
}

std::vector<std::string> TableNames() {
    std::vector<std::string> names;
    for (const store_common::TableMap& table : store_common::Tables()) names.push_back(table.name);
    return names;
}

std::vector<std::string> TableColumns(const std::string& table) {
    std::vector<std::string> columns;
    const store_common::TableMap* map = store_common::TableByName(table);
    if (map == nullptr) return columns;
    for (const store_common::ColumnMap& column : map->columns) columns.push_back(column.name);
    return columns;
}

std::vector<ColumnInfo> DescribeTable(const std::string& table) {
    std::vector<ColumnInfo> columns;
    const store_common::TableMap* map = store_common::TableByName(table);
    if (map == nullptr) return columns;
    for (const store_common::ColumnMap& column : map->columns) {
        const char* type = column.kind == store_common::ColumnKind::Int32    ? "integer"
                           : column.kind == store_common::ColumnKind::Double ? "real"
                                                                              : "text";
        columns.push_back({column.name, type, column.required});
    }
    return columns;
}

std::string SqliteVersion() { return sqlite3_libversion(); }

}  // namespace refhost
