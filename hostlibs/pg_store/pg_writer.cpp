/* COPY in text format: one line per row, tab between fields, every column of
 * the table in its map order, so defaults are filled in here. */
#include "pg_writer.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "import_rules.h"
#include "pg_connection.h"
#include "pg_schema.h"
#include "value_parsing.h"

namespace pg_store {
namespace {

using store_common::ColumnKind;
using store_common::IsBlank;
using store_common::ColumnMap;
using store_common::TableMap;

// Rows gather in pending_ until they reach this size, 65536 bytes, so that a send carries many
// rows.
const size_t kSendBytes = size_t(1) << 16;

/* Text escaped for COPY's text format. */
void AppendEscaped(std::string& out, const std::string& text) {
    // Tab and newline separate fields and rows, and a backslash starts an escape. Left as it is,
    // C:\new would be read as "C:", a line break and "ew"; doubling the backslash also keeps a
    // text of \N from being read as NULL.
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
}

/* A key a row may leave out: the table's own integer key that an import
 * need not give. */
const ColumnMap* AutoKey(const TableMap& table) {
    // Gives null when the table has no such key; callers then leave the numbering out. The pointer
    // leads into table.columns, so InsertRow can compare it with a column's address.
    const ColumnMap* key = store_common::ColumnByName(table, table.key);
    return key != nullptr && !key->required && key->kind == ColumnKind::Int32 ? key : nullptr;
}

/* The row number in the COPY (1 the first) that the server's CONTEXT names:
 * "COPY samples, line 3...". */
int64_t CopyLineOf(const PGresult* result) {
    // Gives -1 when there is no context or it names no line. The 7 skips the length of ", line ",
    // and strtoll stops at the first character after the digits.
    const char* context = result != nullptr ? PQresultErrorField(result, PG_DIAG_CONTEXT) : nullptr;
    if (context == nullptr) return -1;
    const char* line = std::strstr(context, ", line ");
    return line != nullptr ? std::strtoll(line + 7, nullptr, 10) : -1;
}

/* Rows of one table and columns, into the writer's COPY. */
class PgInserter : public store_common::RowInserter {
public:
    // Holds the writer and the table by reference, so both must outlive the inserter. The list of
    // columns is copied, but its pointers must lead into that table's own columns, as InsertRow
    // works out positions from them.
    PgInserter(PgWriter& writer, const TableMap& table, const std::vector<const ColumnMap*>& columns)
        : writer_(writer), table_(table), columns_(columns) {}
    bool Insert(const std::vector<std::string>& values, std::string& error) override {
        return writer_.InsertRow(table_, columns_, values, error);
    }

private:
    PgWriter& writer_;
    const TableMap& table_;
    std::vector<const ColumnMap*> columns_;
};

}  // namespace

// The rollback needs the connection, so it comes before the delete. Rows not committed by then are
// lost.
PgWriter::~PgWriter() {
    Rollback();
    delete connection_;
}

std::unique_ptr<store_common::RowInserter> PgWriter::Inserter(const TableMap& table,
                                                              const std::vector<const ColumnMap*>& columns) {
    return std::unique_ptr<store_common::RowInserter>(new PgInserter(*this, table, columns));
}

bool PgWriter::Open(const std::string& uri, std::string& error) {
    Rollback();
    delete connection_;
    openFailure_.Clear();
    connection_ = OpenPgConnection(uri, false, error, &openFailure_);
    return connection_ != nullptr;
}

// Connects and starts the session itself, then creates the schema inside a transaction it leaves
// open on success. When the schema fails, the connection is kept after the rollback, so
// FailedInTheStore can still read the error kept on it.
bool PgWriter::Create(const std::string& uri, const std::string& timeZone, std::string& error) {
    Rollback();
    delete connection_;
    connection_ = nullptr;
    openFailure_.Clear();
    PGconn* conn = ConnectToServer(uri, error, &openFailure_);
    if (conn == nullptr) return false;
    connection_ = new PgConnection();
    connection_->conn = conn;
    if (!StartSession(*connection_, uri, error, &openFailure_)) {
        delete connection_;
        connection_ = nullptr;
        return false;
    }
    std::string problem;
    if (!Begin(problem)) {
        error = uri + ": cannot create the store: " + problem;
        return false;
    }
    if (CreatePgSchema(*connection_, uri, timeZone, error)) return true;
    Rollback();
    return false;
}

bool PgWriter::FailedInTheStore() const {
    // With no connection the only failure to judge is the one from Open or Create.
    if (connection_ == nullptr) return IsServerFailure(openFailure_.error().code);
    return PQstatus(connection_->conn) == CONNECTION_BAD || IsServerFailure(connection_->error.error().code);
}

bool PgWriter::Begin(std::string& error) {
    if (connection_ == nullptr) {
        error = "no store is open";
        return false;
    }
    // An open transaction is continued with its row count and keys untouched; this is how the
    // first Begin after Create joins the schema's transaction.
    if (inTransaction_) return true;
    connection_->error.Clear();  // the first error of this transaction tells what failed in it
    if (!Execute(*connection_, "BEGIN", error)) return false;
    inTransaction_ = true;
    // Row numbers and keys belong to one transaction. Keys counted in one that was rolled back
    // must not carry over, and other writers may have added rows since, so the next use reads the
    // table again.
    rows_ = 0;
    refusedRow_ = -1;
    nextKey_.clear();
    return true;
}

/* Reads the table's largest key once per transaction; from then on the
 * rows given here are counted. */
bool PgWriter::KnowNextKey(const TableMap& table, std::string& error) {
    if (nextKey_.count(&table) != 0) return true;
    // The connection takes no other statement while a COPY is under way, so the COPY must end
    // before the lock and the query.
    if (copying_ != nullptr && !EndCopy(error)) return false;
    // Other writers wait until this transaction ends, so the ids given here stay free.
    if (!Execute(*connection_, std::string("LOCK TABLE ") + table.name + " IN SHARE ROW EXCLUSIVE MODE", error))
        return false;
    // An empty table gives 0, so its first key is 1. The sum is made in 64 bits: a largest key of
    // 2147483647 gives 2147483648 without overflow.
    Result largest = Run(*connection_, {std::string("SELECT coalesce(max(") + table.key + "), 0) FROM " + table.name, {}});
    if (largest == nullptr) {
        error = connection_->error.error().message;
        return false;
    }
    nextKey_[&table] = static_cast<int64_t>(ResultInt32(largest.get(), 0, 0)) + 1;
    return true;
}

// Keeps one COPY open as long as rows go to the same table; a row for another table ends it first.
// Rows that alternate between tables therefore cost a COPY for each change.
bool PgWriter::StartCopy(const TableMap& table, std::string& error) {
    if (copying_ == &table) return true;
    if (copying_ != nullptr && !EndCopy(error)) return false;
    // The next key must be known before COPY begins, since reading it takes statements of its own.
    if (AutoKey(table) != nullptr && !KnowNextKey(table, error)) return false;
    std::string columns;
    // Names the columns in map order, the order in which InsertRow writes the fields. The two must
    // change together.
    for (const ColumnMap& column : table.columns) columns += (columns.empty() ? "" : ", ") + std::string(column.name);
    ++connection_->roundTrips;
    const std::string copy = std::string("COPY ") + table.name + " (" + columns + ") FROM STDIN";
    Result result(PQexec(connection_->conn, copy.c_str()));
    if (PQresultStatus(result.get()) != PGRES_COPY_IN) {
        KeepPgError(*connection_, result.get(), copy, error);
        return false;
    }
    copying_ = &table;
    // Rows are counted from 0 over the whole transaction, so this is the number of the first row
    // the new COPY will get.
    copyFirstRow_ = rows_;
    return true;
}

bool PgWriter::Flush(std::string& error) {
    if (pending_.empty()) return true;
    if (PQputCopyData(connection_->conn, pending_.data(), static_cast<int>(pending_.size())) != 1) {
        KeepPgError(*connection_, nullptr, "sending COPY data", error);
        return false;
    }
    pending_.clear();
    return true;
}

// Sends what is left, ends the COPY and reads the server's verdict. Refusals show up here, so a
// bad row may be reported long after its InsertRow returned true, by whichever call ended the
// COPY.
bool PgWriter::EndCopy(std::string& error) {
    if (copying_ == nullptr) return true;
    copying_ = nullptr;
    if (!Flush(error)) return false;
    if (PQputCopyEnd(connection_->conn, nullptr) != 1) {
        KeepPgError(*connection_, nullptr, "ending COPY", error);
        return false;
    }
    Result result(PQgetResult(connection_->conn));
    bool ok = PQresultStatus(result.get()) == PGRES_COMMAND_OK;
    // On failure `stored` is set equal to `given`, so the count check below fires only for a COPY
    // that succeeded but stored a different number of rows.
    const int64_t given = rows_ - copyFirstRow_, stored = ok ? std::atoll(PQcmdTuples(result.get())) : given;
    if (stored != given) {  // what the import counts is what the store holds
        error = "rows not stored: the store took " + std::to_string(stored) + " of the " + std::to_string(given) +
                " rows given";
        ok = false;
    } else if (!ok) {
        KeepPgError(connection_->error, connection_->conn, result.get(), "COPY");
        const int64_t line = CopyLineOf(result.get());
        if (line >= 1) refusedRow_ = copyFirstRow_ + line - 1;
        // A server that failed refused no row: the message says which it was.
        error = std::string(FailedInTheStore() ? "the server failed: " : "row refused by the store: ") +
                PgErrorText(connection_->conn, result.get());
    }
    while (PGresult* rest = PQgetResult(connection_->conn)) PQclear(rest);
    return ok;
}

// Only looks the key up: calls repeat the same number until a row takes it or gives a higher one.
bool PgWriter::NextFreeKey(const TableMap& table, int32_t& key, std::string& error) {
    if (!inTransaction_ && !Begin(error)) return false;
    if (!KnowNextKey(table, error)) return false;
    // The counter may stand one past the largest int32, which means that key is already in use.
    if (nextKey_[&table] > INT32_MAX) {
        error = "no key is left above " + std::to_string(INT32_MAX) + " in " + table.name;
        return false;
    }
    key = static_cast<int32_t>(nextKey_[&table]);
    return true;
}

bool PgWriter::UndefinedReferences(const TableMap& table, std::vector<refhost::UndefinedReference>& found,
                                   std::string& error) {
    // Ends the COPY so that the queries can run and see the rows given so far. A row the server
    // refuses makes this call fail.
    if (!EndCopy(error)) return false;
    for (const store_common::Reference& reference : store_common::ReferencesOf(table.name)) {
        const store_common::UndefinedReferenceSql sql = store_common::UndefinedReferenceQueries(table.name, reference);
        refhost::UndefinedReference entry;
        entry.column = reference.column;
        entry.definingTable = reference.definingTable;
        // Both queries go in one pipeline. The first gives one row, with the count of rows and
        // then of ids; the second gives one id per row.
        const std::vector<Statement> statements = {{sql.counts, {}}, {sql.firstIds, {}}};
        std::vector<Result> results;
        if (!RunPipeline(*connection_, statements, results)) {
            error = connection_->error.error().message;
            return false;
        }
        entry.rows = ResultInt64(results[0].get(), 0, 0);
        entry.ids = ResultInt64(results[0].get(), 0, 1);
        if (entry.rows == 0) continue;
        for (int row = 0; row < PQntuples(results[1].get()); ++row)
            entry.firstIds.push_back(ResultInt32(results[1].get(), row, 0));
        found.push_back(entry);
    }
    return true;
}

bool PgWriter::RunSql(const std::string& sql, const std::vector<std::string>& parameters,
                      const std::function<void(const std::vector<std::string>&)>& row, std::string& error) {
    if (connection_ == nullptr) {
        error = "no store is open";
        return false;
    }
    if (!EndCopy(error)) return false;
    return RunForRows(*connection_, sql, parameters, row, error);
}

// Checks all values before any reaches pending_, so a bad value leaves no half-written line and
// the caller may go on with the next row. Success means the row was taken into the COPY; the
// server may still refuse it when the COPY ends.
bool PgWriter::InsertRow(const TableMap& table, const std::vector<const ColumnMap*>& columns,
                         const std::vector<std::string>& values, std::string& error) {
    refusedRow_ = -1;
    if (connection_ == nullptr || !inTransaction_) {
        error = "no transaction is open";
        return false;
    }
    if (values.size() != columns.size()) {
        error = std::to_string(values.size()) + " values for " + std::to_string(columns.size()) + " columns";
        return false;
    }
    // Each column's text in the COPY line, checked as the SQLite store checks it.
    std::vector<std::string> fields(table.columns.size());
    std::vector<bool> given(table.columns.size(), false);
    for (size_t i = 0; i < values.size(); ++i) {
        const ColumnMap& column = *columns[i];
        // The column's position in the table, from its address; this holds only while `columns`
        // points into table.columns.
        const size_t at = static_cast<size_t>(&column - table.columns.data());
        // A blank optional value stays marked as not given and gets its default when the line is
        // written.
        if (IsBlank(values[i])) {
            if (column.required) {
                error = std::string("column \"") + column.name + "\": a value is required";
                return false;
            }
            continue;
        }
        store_common::ColumnValue value;
        if (!store_common::CheckColumnValue(column, values[i], value, error)) return false;
        if (column.kind == ColumnKind::Text) {
            AppendEscaped(fields[at], values[i]);
        } else if (column.kind == ColumnKind::Int32) {
            fields[at] = std::to_string(value.integer);
        } else {
            char text[32];
            // 17 significant digits bring back exactly the same double. The longest such text,
            // like -1.7976931348623157e+308, has 24 characters and fits the buffer.
            std::snprintf(text, sizeof text, "%.17g", value.real);
            fields[at] = text;
        }
        given[at] = true;
    }
    // May end the COPY of another table first, so a failure here, and the refusedRow_ it sets, can
    // concern an earlier row than this one.
    if (!StartCopy(table, error)) return false;
    const ColumnMap* key = AutoKey(table);
    for (size_t at = 0; at < table.columns.size(); ++at) {
        const ColumnMap& column = table.columns[at];
        if (at != 0) pending_ += '\t';
        if (given[at]) {
            pending_ += fields[at];
            if (&column == key) {
                // A given key lifts the counter past itself: with 10 next, a given 50 makes it 51,
                // while a given 4 leaves it at 10. Later generated keys so never repeat it.
                const int64_t next = std::strtoll(fields[at].c_str(), nullptr, 10) + 1;
                if (next > nextKey_[&table]) nextKey_[&table] = next;
            }
        } else if (&column == key) {
            pending_ += std::to_string(nextKey_[&table]++);
        } else if (column.kind != ColumnKind::Text) {
            // Numbers default to 0. A text left out adds nothing: an empty field is the empty
            // string in COPY's text format, where NULL is \N.
            pending_ += '0';
        }
    }
    pending_ += '\n';
    ++rows_;
    return pending_.size() < kSendBytes || Flush(error);
}

// Ends the open COPY first, so a refused row stops the commit. On failure the transaction still
// counts as open, and the caller must call Rollback before Begin can start a new one.
bool PgWriter::Commit(std::string& error) {
    if (!inTransaction_) return true;
    if (!EndCopy(error)) return false;
    if (!Execute(*connection_, "COMMIT", error)) return false;
    inTransaction_ = false;
    return true;
}

void PgWriter::Rollback() {
    if (!inTransaction_) return;
    std::string ignored;
    if (copying_ != nullptr) {
        copying_ = nullptr;
        pending_.clear();
        // Ending the COPY with a message makes the server fail it and drop its rows. Its results
        // must then be read to the end before the connection accepts ROLLBACK.
        PQputCopyEnd(connection_->conn, "import abandoned");
        while (PGresult* rest = PQgetResult(connection_->conn)) PQclear(rest);
    }
    Execute(*connection_, "ROLLBACK", ignored);
    // Cleared even when ROLLBACK fails: on a lost connection the server drops the transaction by
    // itself.
    inTransaction_ = false;
}

}  // namespace pg_store
