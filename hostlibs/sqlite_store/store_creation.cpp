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

bool WriteSchema(sqlite3* db, std::string& error) {
    std::vector<std::string> statements = {"BEGIN"};
    for (const std::string& statement : store_common::SchemaStatements()) statements.push_back(statement);
    statements.push_back("PRAGMA application_id = " + std::to_string(store_common::kApplicationId));
    statements.push_back("PRAGMA user_version = " + std::to_string(store_common::kSchemaVersion));
    statements.push_back("COMMIT");
    for (const std::string& statement : statements) {
        if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(db);
            return false;
        }
    }
    return true;
}

/* The store error of a file that failed itself while it was created (a
 * full disk, an I/O error, memory), which is no fault of the user's; none
 * for anything else. */
refhost::StoreError FailureOfTheFile(sqlite3* db, const char* during) {
    refhost::StoreError failure;
    const int code = db == nullptr ? SQLITE_NOMEM : sqlite3_extended_errcode(db);
    switch (code & 0xff) {
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_NOMEM:
            failure.backend = "SQLite";
            failure.code = std::to_string(code);
            failure.message = db == nullptr ? "out of memory" : sqlite3_errmsg(db);
            failure.query = during;
    }
    return failure;
}

}  // namespace

namespace refhost {

bool CreateStore(const std::string& path, std::string& error) {
    StoreError ignored;
    return CreateStore(path, error, ignored);
}

bool CreateStore(const std::string& path, std::string& error, StoreError& storeError) {
    error.clear();
    storeError = StoreError();
    if (pg_store::IsPostgresUri(path)) {
        store_common::KeptError failure;
        const bool created = pg_store::CreatePgStore(path, error, &failure);
        storeError = failure.error();
        return created;
    }
    if (!CreateNewFile(path, error)) return false;
    sqlite3* db = nullptr;
    bool created = sqlite3_open_v2(sqlite_store::LiteralPath(path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
                   SQLITE_OK;
    if (!created) error = db ? sqlite3_errmsg(db) : "out of memory";
    created = created && WriteSchema(db, error);
    if (!created) storeError = FailureOfTheFile(db, "creating the store");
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
