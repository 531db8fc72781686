/* Writing rows into a store: every value checked against its column, all rows
 * of a transaction or none. Column names reach the SQL text only as they
 * stand in the column map; values are bound. */
#include <functional>
#include <map>
#include <memory>
#include <set>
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
    // A busy store gets a message naming its file, since the usual cause is another program
    // holding the lock; other failures keep SQLite's own words.
    error = IsBusyCode(rc) ? StoreBusyMessage(sqlite3_db_filename(db, "main")) : sqlite3_errmsg(db);
    return false;
}

/* Checks one value against its column and binds it. */
bool BindValue(sqlite3_stmt* statement, int index, const ColumnMap& column, const std::string& text,
               std::string& error) {
    ColumnValue value;
    if (!CheckColumnValue(column, text, value, error)) return false;
    // SQLITE_TRANSIENT has SQLite copy the text, so the caller's string need not outlive the bind.
    // The cast to int cannot overflow, as CheckColumnValue has already refused text above 1000000
    // bytes.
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

/* A bulk load: once an import into a table has added this many rows, and
 * again at twice as many and so on, it checks whether they are at least as
 * many as the table held before; then the table's secondary indexes are
 * dropped and built once over all its rows before the transaction commits
 * (a sort, instead of every row inserted at its own place in each index,
 * which in arrival order is a random one). A small import into a large
 * table keeps its indexes. */
const int64_t kBulkCheckRows = 65536;

/* The tables whose indexes a transaction dropped, to be built again before
 * it ends. Dropped and built inside the transaction, they come back with
 * its rollback too. */
class DeferredIndexes {
public:
    /* Drops the indexes of `table` when `inserted` rows are at least half of
     * what it holds now; false with `error` on a store error. */
    bool DeferIfBulk(sqlite3* db, const TableMap& table, int64_t inserted, std::string& error) {
        if (table.indexes.empty() || tables_.count(&table) != 0 || sqlite3_get_autocommit(db)) return true;
        int64_t rows = 0;
        if (!CountRows(db, table, rows, error)) return false;
        if (rows > 2 * inserted) return true;
        for (const auto& index : table.indexes)
            if (!Execute(db, ("DROP INDEX " + IndexName(table, index)).c_str(), error)) return false;
        tables_.insert(&table);
        return true;
    }
    /* Builds the dropped indexes again, each a sort of the table's rows in
     * memory of the page cache's size, which is 64 MiB for it (SQLite's
     * default, 2 MiB, would sort in many runs through temporary files). */
    bool Restore(sqlite3* db, std::string& error) {
        if (tables_.empty()) return true;
        bool built = Execute(db, "PRAGMA cache_size = -65536", error);
        for (auto table = tables_.begin(); built && table != tables_.end(); table = tables_.erase(table))
            for (const auto& index : (*table)->indexes)
                if (built && !Execute(db, CreateIndexSql(**table, index).c_str(), error)) built = false;
        std::string ignored;
        Execute(db, "PRAGMA cache_size = -2000", ignored);  // SQLite's default again
        return built;
    }
    /* Forgets them, as a rollback restores them. */
    void Forget() { tables_.clear(); }

private:
    static bool CountRows(sqlite3* db, const TableMap& table, int64_t& rows, std::string& error) {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = std::string("SELECT count(*) FROM ") + table.name;
        int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        if (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) rows = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        if (rc == SQLITE_ROW) return true;
        error = sqlite3_errmsg(db);
        return false;
    }
    std::set<const TableMap*> tables_;
};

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
    DeferredIndexes* deferred = nullptr;  // the writer's
    int64_t inserted = 0, nextBulkCheck = kBulkCheckRows;
};

TableInserter::~TableInserter() { delete impl_; }

namespace {

/* The INSERT statement for the columns marked in `given`. */
sqlite3_stmt* InsertStatement(TableInserter::Impl& inserter, const std::vector<bool>& given) {
    // With columns a, b, c of table t and given = {true, false, true} the text becomes "INSERT
    // INTO t (a, c) VALUES (?, ?)". Parameters follow column order, which the binding loop in
    // Insert relies on.
    std::string names, parameters;
    for (size_t i = 0; i < inserter.columns.size(); ++i) {
        if (!given[i]) continue;
        names += (names.empty() ? "" : ", ") + std::string(inserter.columns[i]->name);
        parameters += parameters.empty() ? "?" : ", ?";
    }
    const std::string table = inserter.table->name;
    // A row with no values needs the DEFAULT VALUES form, because SQLite's grammar has no empty
    // column list.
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
    if (++inserter.inserted < inserter.nextBulkCheck) return true;
    inserter.nextBulkCheck *= 2;
    return inserter.deferred->DeferIfBulk(inserter.connection->db, *inserter.table, inserter.inserted, error);
}

struct StoreWriter::Impl {
    StoreConnection* connection = nullptr;
    bool inTransaction = false;
    /* By table and columns; their statements belong to `connection`. */
    std::map<std::pair<std::string, std::vector<std::string>>, std::unique_ptr<TableInserter>> inserters;
    std::unique_ptr<pg_store::PgWriter> server;  // the writer of a PostgreSQL store, which takes every call
    DeferredIndexes deferred;
};

StoreWriter::StoreWriter() : impl_(new Impl()) {}

// Close works through impl_, so it has to run before the delete. Rows not committed by then are
// rolled back.
StoreWriter::~StoreWriter() {
    Close();
    delete impl_;
}

// The order matters: the rollback needs the connection or server still there, and the inserters
// hold raw pointers to both, so they go before either is released.
void StoreWriter::Close() {
    Rollback();
    impl_->inserters.clear();  // their statements belong to the connection
    CloseConnection(impl_->connection);
    impl_->connection = nullptr;
    impl_->server.reset();
}

// An open store is closed first, which rolls back its uncommitted rows. A PostgreSQL writer stays
// in place even when its Open fails, so later calls, FailedInTheStore among them, still go to it.
bool StoreWriter::Open(const std::string& path, std::string& error, const char* sqliteVfs) {
    error.clear();
    Close();
    if (pg_store::IsPostgresUri(path)) {
        impl_->server.reset(new pg_store::PgWriter());
        return impl_->server->Open(path, error);
    }
    impl_->connection = OpenConnection(path, true, error, sqliteVfs);
    return impl_->connection != nullptr;
}

// For a file, the store is created on a connection of its own and then opened afresh. Whatever was
// open before is closed only once the creation has succeeded.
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
    // Transactions do not nest: a second Begin joins the running one, and a single Commit ends
    // both.
    if (impl_->inTransaction) return true;
    // IMMEDIATE takes the write lock now, so a store busy with another writer is reported here and
    // not at the first row.
    if (!Execute(impl_->connection->db, "BEGIN IMMEDIATE", error)) return false;
    impl_->inTransaction = true;
    return true;
}

bool StoreWriter::Insert(const std::string& table, const std::vector<std::string>& columns,
                         const std::vector<std::string>& values, std::string& error) {
    if (impl_->server) return impl_->server->Insert(table, columns, values, error);
    // The count is checked before an inserter is made and kept for the call. A missing store or
    // unknown table is let through, so that Inserter reports that more basic error.
    if (impl_->connection != nullptr && TableByName(table) != nullptr && values.size() != columns.size()) {
        error = std::to_string(values.size()) + " values for " + std::to_string(columns.size()) + " columns";
        return false;
    }
    TableInserter* inserter = Inserter(table, columns, error);
    return inserter != nullptr && inserter->Insert(values, error);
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
        new TableInserter::Impl{impl_->connection, map, {}, {}, {}, {}, nullptr, impl_->server.get(), columns,
                                &impl_->deferred});
    if (!ResolveColumns(*map, columns, inserter->columns, error)) return nullptr;
    std::unique_ptr<TableInserter> made(new TableInserter(inserter.release()));
    return impl_->inserters.emplace(std::move(key), std::move(made)).first->second.get();
}

// Tells a failure of the store itself from a refused row or a lock. It reads the connection's
// latest error code, so ask right after the failure, before another call on the connection
// replaces it.
bool StoreWriter::FailedInTheStore() const {
    if (impl_->server) return impl_->server->FailedInTheServer();
    if (impl_->connection == nullptr) return false;
    // The mask cuts an extended code down to its primary one: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xff is 10, SQLITE_IOERR.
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
    if (!impl_->deferred.Restore(impl_->connection->db, error)) return false;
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
    // Rows before the error have already been handed to `row`, so what it collected may be partial
    // when this returns false.
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(connection.db);
        return false;
    }
    return true;
}

// One above the highest key, so gaps are not reused: keys 1, 2 and 9 give 10. An empty table has a
// NULL maximum, which IFNULL turns into 0, giving 1. `key` is written only on success.
bool StoreWriter::NextFreeKey(const std::string& table, int32_t& key, std::string& error) {
    if (impl_->server) return impl_->server->NextFreeKey(table, key, error);
    const TableMap* map = OpenTable(impl_->connection, table, error);
    if (map == nullptr) return false;
    // Kept in 64 bits so that a highest key of 2147483647 gives 2147483648, which the check below
    // can see and refuse.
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
    if (map == nullptr || !impl_->deferred.Restore(impl_->connection->db, error)) return false;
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

// A file store gives -1: its Insert reports a refused row in its own return value.
int64_t StoreWriter::RefusedRow() const { return impl_->server ? impl_->server->RefusedRow() : -1; }

void StoreWriter::Rollback() {
    if (impl_->server) return impl_->server->Rollback();
    if (!impl_->inTransaction) return;
    std::string ignored;
    Execute(impl_->connection->db, "ROLLBACK", ignored);
    impl_->deferred.Forget();
    impl_->inTransaction = false;
}

}  // namespace refhost
