/* Writing rows into a store: every value checked against its column, all rows
 * of a transaction or none. Column names reach the SQL text only as they
 * stand in the column map; values are bound. */
#include "column_maps.h"
#include "reference_host.h"
#include "store_connection.h"
#include "value_parsing.h"

namespace sqlite_store {
namespace {

bool Execute(sqlite3* db, const char* sql, std::string& error) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    error = IsBusyCode(rc) ? StoreBusyMessage(sqlite3_db_filename(db, "main")) : sqlite3_errmsg(db);
    return false;
}

/* Checks one value against its column and binds it. */
bool BindValue(sqlite3_stmt* statement, int index, const ColumnMap& column, const std::string& text,
               std::string& error) {
    std::string problem;
    int rc = SQLITE_OK;
    if (column.kind == ColumnKind::Text) {
        if (text.size() > 1000000) problem = "is too long";
        else rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else if (column.kind == ColumnKind::Int32) {
        int32_t value = 0;
        if (ParseInt32(text, value, problem)) rc = sqlite3_bind_int(statement, index, value);
    } else {
        double value = 0;
        if (ParseFiniteDouble(text, value, problem)) rc = sqlite3_bind_double(statement, index, value);
    }
    if (!problem.empty()) {
        error = std::string("column \"") + column.name + "\": \"" + ShownInMessage(text) + "\" " + problem;
        return false;
    }
    if (rc != SQLITE_OK) {
        error = std::string("column \"") + column.name + "\": " + sqlite3_errstr(rc);
        return false;
    }
    return true;
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t\r") == std::string::npos; }

}  // namespace
}  // namespace sqlite_store

namespace refhost {

using namespace sqlite_store;

struct StoreWriter::Impl {
    StoreConnection* connection = nullptr;
    bool inTransaction = false;
};

StoreWriter::StoreWriter() : impl_(new Impl()) {}

StoreWriter::~StoreWriter() {
    Rollback();
    CloseConnection(impl_->connection);
    delete impl_;
}

bool StoreWriter::Open(const std::string& path, std::string& error) {
    error.clear();
    Rollback();
    CloseConnection(impl_->connection);
    impl_->connection = OpenConnection(path, true, error);
    return impl_->connection != nullptr;
}

bool StoreWriter::Begin(std::string& error) {
    if (impl_->connection == nullptr) {
        error = "no store is open";
        return false;
    }
    if (impl_->inTransaction) return true;
    if (!Execute(impl_->connection->db, "BEGIN IMMEDIATE", error)) return false;
    impl_->inTransaction = true;
    return true;
}

bool StoreWriter::Insert(const std::string& table, const std::vector<std::string>& columns,
                         const std::vector<std::string>& values, std::string& error) {
    if (impl_->connection == nullptr) {
        error = "no store is open";
        return false;
    }
    const TableMap* map = TableByName(table);
    if (map == nullptr) {
        error = "unknown table \"" + table + "\"";
        return false;
    }
    if (values.size() != columns.size()) {
        error = std::to_string(values.size()) + " values for " + std::to_string(columns.size()) + " columns";
        return false;
    }
    std::vector<const ColumnMap*> resolved;
    if (!ResolveColumns(*map, columns, resolved, error)) return false;

    std::string names, parameters;
    std::vector<size_t> given;  // the values that are bound, by position
    for (size_t i = 0; i < resolved.size(); ++i) {
        if (IsBlank(values[i])) {
            if (resolved[i]->required) {
                error = std::string("column \"") + resolved[i]->name + "\": a value is required";
                return false;
            }
            continue;
        }
        names += (names.empty() ? "" : ", ") + std::string(resolved[i]->name);
        parameters += parameters.empty() ? "?" : ", ?";
        given.push_back(i);
    }
    const std::string sql = given.empty() ? "INSERT INTO " + std::string(map->name) + " DEFAULT VALUES"
                                          : "INSERT INTO " + std::string(map->name) + " (" + names + ") VALUES (" +
                                                parameters + ")";
    sqlite3_stmt* statement = CachedStatement(*impl_->connection, sql);
    if (statement == nullptr) {
        error = sqlite3_errmsg(impl_->connection->db);
        return false;
    }
    StatementUse use(statement);
    for (size_t k = 0; k < given.size(); ++k)
        if (!BindValue(statement, static_cast<int>(k) + 1, *resolved[given[k]], values[given[k]], error)) return false;
    if (sqlite3_step(statement) != SQLITE_DONE) {
        error = std::string("row refused by the store: ") + sqlite3_errmsg(impl_->connection->db);
        return false;
    }
    return true;
}

bool StoreWriter::Commit(std::string& error) {
    if (!impl_->inTransaction) return true;
    if (!Execute(impl_->connection->db, "COMMIT", error)) return false;
    impl_->inTransaction = false;
    return true;
}

void StoreWriter::Rollback() {
    if (!impl_->inTransaction) return;
    std::string ignored;
    Execute(impl_->connection->db, "ROLLBACK", ignored);
    impl_->inTransaction = false;
}

}  // namespace refhost
