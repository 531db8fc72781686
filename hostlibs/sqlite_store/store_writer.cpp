/* Writing rows into a store: every value checked against its column, all rows
 * of a transaction or none. Column names reach the SQL text only as they
 * stand in the column map; values are bound. */
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "column_maps.h"
#include "import_rules.h"
#include "pg_uri.h"
#include "pg_writer.h"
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
    ColumnValue value;
    if (!CheckColumnValue(column, text, value, error)) return false;
    const int rc =
        column.kind == ColumnKind::Text
            ? sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT)
        : column.kind == ColumnKind::Int32 ? sqlite3_bind_int(statement, index, value.integer)
                                           : sqlite3_bind_double(statement, index, value.real);
    if (rc != SQLITE_OK) {
        error = std::string("column \"") + column.name + "\": " + sqlite3_errstr(rc);
        return false;
    }
    return true;
}


}  // namespace
}  // namespace sqlite_store

namespace refhost {

using namespace sqlite_store;

struct TableInserter::Impl {
    StoreConnection* connection;
    const TableMap* table;
    std::vector<const ColumnMap*> columns;
    /* The statement of each set of columns given a value; the last one used
     * is tried first, as rows of one table usually give the same columns. */
    std::map<std::vector<bool>, sqlite3_stmt*> statements;
    std::vector<bool> given;  // scratch, and the set of the last statement used:
    std::vector<bool> lastGiven;
    sqlite3_stmt* lastStatement = nullptr;
    /* A PostgreSQL store's inserter hands its rows to the store's writer. */
    pg_store::PgWriter* server = nullptr;
    std::vector<std::string> names;
};

TableInserter::~TableInserter() { delete impl_; }

namespace {

/* The INSERT statement for the columns marked in `given`. */
sqlite3_stmt* InsertStatement(TableInserter::Impl& inserter, const std::vector<bool>& given) {
    std::string names, parameters;
    for (size_t i = 0; i < inserter.columns.size(); ++i) {
        if (!given[i]) continue;
        names += (names.empty() ? "" : ", ") + std::string(inserter.columns[i]->name);
        parameters += parameters.empty() ? "?" : ", ?";
    }
    const std::string table = inserter.table->name;
    const std::string sql = names.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                                          : "INSERT INTO " + table + " (" + names + ") VALUES (" + parameters + ")";
    return CachedStatement(*inserter.connection, sql);
}

}  // namespace

bool TableInserter::Insert(const std::vector<std::string>& values, std::string& error) {
    Impl& inserter = *impl_;
    if (inserter.server != nullptr) return inserter.server->Insert(inserter.table->name, inserter.names, values, error);
    if (values.size() != inserter.columns.size()) {
        error = std::to_string(values.size()) + " values for " + std::to_string(inserter.columns.size()) + " columns";
        return false;
    }
    std::vector<bool>& given = inserter.given;
    given.assign(values.size(), false);
    for (size_t i = 0; i < values.size(); ++i) {
        if (!IsBlank(values[i])) {
            given[i] = true;
        } else if (inserter.columns[i]->required) {
            error = std::string("column \"") + inserter.columns[i]->name + "\": a value is required";
            return false;
        }
    }
    sqlite3_stmt* statement = inserter.lastStatement;
    if (statement == nullptr || given != inserter.lastGiven) {
        auto found = inserter.statements.find(given);
        statement = found != inserter.statements.end() ? found->second : InsertStatement(inserter, given);
        if (statement == nullptr) {
            error = sqlite3_errmsg(inserter.connection->db);
            return false;
        }
        inserter.statements.emplace(given, statement);
        inserter.lastGiven = given;
        inserter.lastStatement = statement;
    }
    StatementUse use(statement);
    int index = 1;
    for (size_t i = 0; i < values.size(); ++i)
        if (given[i] && !BindValue(statement, index++, *inserter.columns[i], values[i], error)) return false;
    if (sqlite3_step(statement) != SQLITE_DONE) {
        error = std::string("row refused by the store: ") + sqlite3_errmsg(inserter.connection->db);
        return false;
    }
    return true;
}

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

/* Whether the last write on `db` failed because the store's folder is
 * read-only, where SQLite must make the journal. */
bool InReadOnlyFolder(sqlite3* db, const std::string& path) {
    const int code = sqlite3_extended_errcode(db);
    return code == SQLITE_READONLY_DIRECTORY ||
           ((code == SQLITE_READONLY || (code & 0xff) == SQLITE_CANTOPEN) &&
            ::access(FolderOf(path).c_str(), W_OK) != 0);
}

}  // namespace

struct StoreWriter::Impl {
    StoreConnection* connection = nullptr;
    std::string path;            // of the open store file, and the VFS it is written through
    const char* vfs = nullptr;
    bool inTransaction = false;
    /* By table and columns; their statements belong to `connection`. */
    std::map<std::pair<std::string, std::vector<std::string>>, std::unique_ptr<TableInserter>> inserters;
    std::unique_ptr<pg_store::PgWriter> server;  // the writer of a PostgreSQL store, which takes every call
};

StoreWriter::StoreWriter() : impl_(new Impl()) {}

StoreWriter::~StoreWriter() {
    Close();
    delete impl_;
}

void StoreWriter::Close() {
    // A write the file itself failed (a full disk, an I/O error) may leave SQLite unable to roll back on
    // this connection; it then keeps the journal, and every report refuses the store until it is rolled
    // back. The overwriting that a rollback needs mostly still works on a full disk.
    const bool fileFailed = impl_->connection != nullptr && FailedInTheStore();
    Rollback();
    impl_->inserters.clear();  // their statements belong to the connection
    CloseConnection(impl_->connection);
    impl_->connection = nullptr;
    impl_->server.reset();
    if (fileFailed) RollBackUnfinishedWrite(impl_->path, impl_->vfs);
}

bool StoreWriter::Open(const std::string& path, std::string& error, const char* sqliteVfs) {
    error.clear();
    Close();
    if (pg_store::IsPostgresUri(path)) {
        impl_->server.reset(new pg_store::PgWriter());
        return impl_->server->Open(path, error);
    }
    impl_->connection = OpenConnection(path, true, error, sqliteVfs);
    impl_->path = path;
    impl_->vfs = sqliteVfs;
    return impl_->connection != nullptr;
}

bool StoreWriter::Create(const std::string& path, std::string& error) {
    if (!pg_store::IsPostgresUri(path)) return CreateStore(path, error) && Open(path, error);
    error.clear();
    Close();
    impl_->server.reset(new pg_store::PgWriter());
    return impl_->server->Create(path, error);
}

bool StoreWriter::Begin(std::string& error) {
    if (impl_->server) return impl_->server->Begin(error);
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
    if (impl_->server) return impl_->server->Insert(table, columns, values, error);
    if (impl_->connection != nullptr && TableByName(table) != nullptr && values.size() != columns.size()) {
        error = std::to_string(values.size()) + " values for " + std::to_string(columns.size()) + " columns";
        return false;
    }
    TableInserter* inserter = Inserter(table, columns, error);
    if (inserter == nullptr) return false;
    if (inserter->Insert(values, error)) return true;
    if (impl_->connection != nullptr && InReadOnlyFolder(impl_->connection->db, impl_->path))
        error = "cannot write the store: its folder " + FolderOf(impl_->path) +
                " may not be written by this user, and SQLite keeps the store's journal beside it";
    return false;
}

TableInserter* StoreWriter::Inserter(const std::string& table, const std::vector<std::string>& columns,
                                     std::string& error) {
    if (impl_->connection == nullptr && !impl_->server) {
        error = "no store is open";
        return nullptr;
    }
    auto key = std::make_pair(table, columns);
    auto found = impl_->inserters.find(key);
    if (found != impl_->inserters.end()) return found->second.get();
    const TableMap* map = TableByName(table);
    if (map == nullptr) {
        error = "unknown table \"" + table + "\"";
        return nullptr;
    }
    std::unique_ptr<TableInserter::Impl> inserter(
        new TableInserter::Impl{impl_->connection, map, {}, {}, {}, {}, nullptr, impl_->server.get(), columns});
    if (!ResolveColumns(*map, columns, inserter->columns, error)) return nullptr;
    std::unique_ptr<TableInserter> made(new TableInserter(inserter.release()));
    return impl_->inserters.emplace(std::move(key), std::move(made)).first->second.get();
}

bool StoreWriter::FailedInTheStore() const {
    if (impl_->server) return impl_->server->FailedInTheServer();
    if (impl_->connection == nullptr) return false;
    switch (sqlite3_extended_errcode(impl_->connection->db) & 0xff) {
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_NOMEM:
            return true;
        default:
            return false;
    }
}

bool StoreWriter::Commit(std::string& error) {
    if (impl_->server) return impl_->server->Commit(error);
    if (!impl_->inTransaction) return true;
    if (!Execute(impl_->connection->db, "COMMIT", error)) return false;
    impl_->inTransaction = false;
    return true;
}

/* The map of `table` in the open store; null with `error` when no store is
 * open or the table is unknown. */
static const TableMap* OpenTable(const StoreConnection* connection, const std::string& table, std::string& error) {
    const TableMap* map = TableByName(table);
    if (connection == nullptr || map == nullptr) {
        error = connection == nullptr ? "no store is open" : "unknown table \"" + table + "\"";
        return nullptr;
    }
    return map;
}

/* Runs `sql` and hands each result row to `row`; false with `error` on a
 * store error. */
static bool EachRow(StoreConnection& connection, const std::string& sql, const std::function<void(sqlite3_stmt*)>& row,
                    std::string& error) {
    sqlite3_stmt* statement = CachedStatement(connection, sql);
    if (statement == nullptr) {
        error = sqlite3_errmsg(connection.db);
        return false;
    }
    StatementUse use(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) row(statement);
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(connection.db);
        return false;
    }
    return true;
}

bool StoreWriter::NextFreeKey(const std::string& table, int32_t& key, std::string& error) {
    if (impl_->server) return impl_->server->NextFreeKey(table, key, error);
    const TableMap* map = OpenTable(impl_->connection, table, error);
    if (map == nullptr) return false;
    int64_t next = 1;
    const std::string keyColumn = map->key;
    if (!EachRow(*impl_->connection, "SELECT IFNULL(MAX(" + keyColumn + "), 0) + 1 FROM " + map->name,
                 [&next](sqlite3_stmt* statement) { next = sqlite3_column_int64(statement, 0); }, error))
        return false;
    if (next > INT32_MAX) {
        error = "no key is left above " + std::to_string(INT32_MAX) + " in " + table;
        return false;
    }
    key = static_cast<int32_t>(next);
    return true;
}

bool StoreWriter::UndefinedReferences(const std::string& table, std::vector<UndefinedReference>& found,
                                      std::string& error) {
    if (impl_->server) return impl_->server->UndefinedReferences(table, found, error);
    found.clear();
    const TableMap* map = OpenTable(impl_->connection, table, error);
    if (map == nullptr) return false;
    for (const Reference& reference : ReferencesOf(map->name)) {
        const UndefinedReferenceSql sql = UndefinedReferenceQueries(map->name, reference);
        UndefinedReference entry;
        entry.column = reference.column;
        entry.definingTable = reference.definingTable;
        if (!EachRow(*impl_->connection, sql.counts,
                     [&entry](sqlite3_stmt* statement) {
                         entry.rows = sqlite3_column_int64(statement, 0);
                         entry.ids = sqlite3_column_int64(statement, 1);
                     },
                     error))
            return false;
        if (entry.rows == 0) continue;
        if (!EachRow(*impl_->connection, sql.firstIds,
                     [&entry](sqlite3_stmt* statement) { entry.firstIds.push_back(sqlite3_column_int(statement, 0)); },
                     error))
            return false;
        found.push_back(entry);
    }
    return true;
}

int64_t StoreWriter::RefusedRow() const { return impl_->server ? impl_->server->RefusedRow() : -1; }

void StoreWriter::Rollback() {
    if (impl_->server) return impl_->server->Rollback();
    if (!impl_->inTransaction) return;
    std::string ignored;
    Execute(impl_->connection->db, "ROLLBACK", ignored);
    impl_->inTransaction = false;
}

}  // namespace refhost
