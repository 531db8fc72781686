/* Writing rows into a store file: every value checked against its column,
 * all rows of a transaction or none. Column names reach the SQL text only as
 * they stand in the column map; values are bound. */
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "import_rules.h"
#include "sqlite_kind.h"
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
     * memory of the page cache's size, which is 64 MiB from here on (SQLite's
     * default, 2 MiB, would sort in many runs through temporary files). A
     * failure stays the connection's last error, for FailedInTheStore. */
    bool Restore(sqlite3* db, std::string& error) {
        if (tables_.empty()) return true;
        if (!Execute(db, "PRAGMA cache_size = -65536", error)) return false;
        for (auto table = tables_.begin(); table != tables_.end(); table = tables_.erase(table))
            for (const auto& index : (*table)->indexes)
                if (!Execute(db, CreateIndexSql(**table, index).c_str(), error)) return false;
        return true;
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
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

/* Whether the last write on `db` failed because the store's folder is
 * read-only, where SQLite must make the journal. */
bool InReadOnlyFolder(sqlite3* db) {
    const int code = sqlite3_extended_errcode(db);
    return code == SQLITE_READONLY_DIRECTORY ||
           ((code == SQLITE_READONLY || (code & 0xff) == SQLITE_CANTOPEN) &&
            ::access(FolderOf(sqlite3_db_filename(db, "main")).c_str(), W_OK) != 0);
}

/* Inserts rows of one table with one list of columns, with an INSERT
 * statement per set of columns given a value; the last one used is tried
 * first, as rows of one table usually give the same columns. */
class SqliteInserter : public RowInserter {
public:
    SqliteInserter(StoreConnection& connection, const TableMap& table, const std::vector<const ColumnMap*>& columns,
                   DeferredIndexes& deferred)
        : connection_(connection), table_(table), columns_(columns), deferred_(deferred) {}
    bool Insert(const std::vector<std::string>& values, std::string& error) override;

private:
    sqlite3_stmt* InsertStatement(const std::vector<bool>& given);

    StoreConnection& connection_;  // owns the statements
    const TableMap& table_;
    std::vector<const ColumnMap*> columns_;
    std::map<std::vector<bool>, sqlite3_stmt*> statements_;
    std::vector<bool> given_;  // scratch, and the set of the last statement used:
    std::vector<bool> lastGiven_;
    sqlite3_stmt* lastStatement_ = nullptr;
    DeferredIndexes& deferred_;  // the writer's
    int64_t inserted_ = 0, nextBulkCheck_ = kBulkCheckRows;
};

/* The INSERT statement for the columns marked in `given`. */
sqlite3_stmt* SqliteInserter::InsertStatement(const std::vector<bool>& given) {
    std::string names, parameters;
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (!given[i]) continue;
        names += (names.empty() ? "" : ", ") + std::string(columns_[i]->name);
        parameters += parameters.empty() ? "?" : ", ?";
    }
    const std::string table = table_.name;
    const std::string sql = names.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                                          : "INSERT INTO " + table + " (" + names + ") VALUES (" + parameters + ")";
    return CachedStatement(connection_, sql);
}

bool SqliteInserter::Insert(const std::vector<std::string>& values, std::string& error) {
    if (values.size() != columns_.size()) {
        error = std::to_string(values.size()) + " values for " + std::to_string(columns_.size()) + " columns";
        return false;
    }
    given_.assign(values.size(), false);
    for (size_t i = 0; i < values.size(); ++i) {
        if (!IsBlank(values[i])) {
            given_[i] = true;
        } else if (columns_[i]->required) {
            error = std::string("column \"") + columns_[i]->name + "\": a value is required";
            return false;
        }
    }
    sqlite3_stmt* statement = lastStatement_;
    if (statement == nullptr || given_ != lastGiven_) {
        auto found = statements_.find(given_);
        statement = found != statements_.end() ? found->second : InsertStatement(given_);
        if (statement == nullptr) {
            error = sqlite3_errmsg(connection_.db);
            return false;
        }
        statements_.emplace(given_, statement);
        lastGiven_ = given_;
        lastStatement_ = statement;
    }
    StatementUse use(statement);
    int index = 1;
    for (size_t i = 0; i < values.size(); ++i)
        if (given_[i] && !BindValue(statement, index++, *columns_[i], values[i], error)) return false;
    const bool stored = sqlite3_step(statement) == SQLITE_DONE;
    if (stored && sqlite3_changes(connection_.db) != 1) {  // what the import counts is what the store holds
        error = "row not stored: the store took " + std::to_string(sqlite3_changes(connection_.db)) +
                " rows for it";
        return false;
    }
    if (!stored) {
        error = InReadOnlyFolder(connection_.db)
                    ? "cannot write the store: its folder " + FolderOf(sqlite3_db_filename(connection_.db, "main")) +
                          " may not be written by this user, and SQLite keeps the store's journal beside it"
                    : std::string("row refused by the store: ") + sqlite3_errmsg(connection_.db);
        return false;
    }
    if (++inserted_ < nextBulkCheck_) return true;
    nextBulkCheck_ *= 2;
    return deferred_.DeferIfBulk(connection_.db, table_, inserted_, error);
}

class SqliteWriter : public WriterBackend {
public:
    ~SqliteWriter() override {
        // A write the file itself failed (a full disk, an I/O error) may leave SQLite unable to roll back
        // on this connection; it then keeps the journal, and every report refuses the store until it is
        // rolled back. The overwriting that a rollback needs mostly still works on a full disk.
        Rollback();
        delete connection_;
        if (fileFailed_) RollBackUnfinishedWrite(path_);
    }
    bool Open(const std::string& path, std::string& error) override {
        connection_ = OpenConnection(path, true, error);
        path_ = path;
        return connection_ != nullptr;
    }
    bool Create(const std::string& path, std::string& error) override {
        return CreateStoreFile(path, std::string(), error) && Open(path, error);
    }
    bool IsOpen() const override { return connection_ != nullptr; }
    bool Begin(std::string& error) override {
        if (inTransaction_) return true;
        if (!Execute(connection_->db, "BEGIN IMMEDIATE", error)) return false;
        inTransaction_ = true;
        return true;
    }
    std::unique_ptr<RowInserter> Inserter(const TableMap& table, const std::vector<const ColumnMap*>& columns) override {
        return std::unique_ptr<RowInserter>(new SqliteInserter(*connection_, table, columns, deferred_));
    }
    bool Commit(std::string& error) override {
        if (!inTransaction_) return true;
        if (!deferred_.Restore(connection_->db, error)) return false;
        if (!Execute(connection_->db, "COMMIT", error)) return false;
        inTransaction_ = false;
        return true;
    }
    void Rollback() override {
        fileFailed_ = fileFailed_ || FailedInTheStore();  // before the ROLLBACK gives its own result
        if (!inTransaction_) return;
        std::string ignored;
        Execute(connection_->db, "ROLLBACK", ignored);
        deferred_.Forget();
        inTransaction_ = false;
    }
    bool NextFreeKey(const TableMap& table, int32_t& key, std::string& error) override;
    bool UndefinedReferences(const TableMap& table, std::vector<refhost::UndefinedReference>& found,
                             std::string& error) override;
    bool RunSql(const std::string& sql, const std::vector<std::string>& parameters,
                const std::function<void(const std::vector<std::string>&)>& row, std::string& error) override {
        return RunOnConnection(*connection_, sql, parameters, row, error);
    }
    bool FailedInTheStore() const override {
        if (connection_ == nullptr) return false;
        switch (sqlite3_extended_errcode(connection_->db) & 0xff) {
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

private:
    /* Runs `sql` and hands each result row to `row`; false with `error` on a store error. */
    bool EachRow(const std::string& sql, const std::function<void(sqlite3_stmt*)>& row, std::string& error);

    StoreConnection* connection_ = nullptr;
    std::string path_;
    bool inTransaction_ = false;
    DeferredIndexes deferred_;
    bool fileFailed_ = false;  // a write failed in the file itself
};

bool SqliteWriter::EachRow(const std::string& sql, const std::function<void(sqlite3_stmt*)>& row,
                           std::string& error) {
    sqlite3_stmt* statement = CachedStatement(*connection_, sql);
    if (statement == nullptr) {
        error = sqlite3_errmsg(connection_->db);
        return false;
    }
    StatementUse use(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) row(statement);
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(connection_->db);
        return false;
    }
    return true;
}

bool SqliteWriter::NextFreeKey(const TableMap& table, int32_t& key, std::string& error) {
    int64_t next = 1;
    const std::string keyColumn = table.key;
    if (!EachRow("SELECT IFNULL(MAX(" + keyColumn + "), 0) + 1 FROM " + table.name,
                 [&next](sqlite3_stmt* statement) { next = sqlite3_column_int64(statement, 0); }, error))
        return false;
    if (next > INT32_MAX) {
        error = "no key is left above " + std::to_string(INT32_MAX) + " in " + table.name;
        return false;
    }
    key = static_cast<int32_t>(next);
    return true;
}

bool SqliteWriter::UndefinedReferences(const TableMap& table, std::vector<refhost::UndefinedReference>& found,
                                       std::string& error) {
    if (!deferred_.Restore(connection_->db, error)) return false;
    for (const Reference& reference : ReferencesOf(table.name)) {
        const UndefinedReferenceSql sql = UndefinedReferenceQueries(table.name, reference);
        refhost::UndefinedReference entry;
        entry.column = reference.column;
        entry.definingTable = reference.definingTable;
        if (!EachRow(sql.counts,
                     [&entry](sqlite3_stmt* statement) {
                         entry.rows = sqlite3_column_int64(statement, 0);
                         entry.ids = sqlite3_column_int64(statement, 1);
                     },
                     error))
            return false;
        if (entry.rows == 0) continue;
        if (!EachRow(sql.firstIds,
                     [&entry](sqlite3_stmt* statement) { entry.firstIds.push_back(sqlite3_column_int(statement, 0)); },
                     error))
            return false;
        found.push_back(entry);
    }
    return true;
}

}  // namespace

std::unique_ptr<WriterBackend> MakeWriter() { return std::unique_ptr<WriterBackend>(new SqliteWriter()); }

}  // namespace sqlite_store
