/* Writing rows into a PostgreSQL store with COPY, all rows of a transaction
 * or none. Each value is checked against its column as the SQLite store
 * checks it (same messages); blank optional values get the column's
 * default, and a key left out gets the next id after the table's largest,
 * as SQLite gives it. The rows of one table go in one COPY, streamed; the
 * server's refusal of a row (a repeated key, say) comes when that COPY
 * ends, and RefusedRow tells which row it was. A failure of the server or of
 * the connection to it is told apart from a refusal of the rows
 * (FailedInTheStore). */
#ifndef HOSTLIBS_PG_STORE_PG_WRITER_H
#define HOSTLIBS_PG_STORE_PG_WRITER_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "column_maps.h"
#include "kept_error.h"
#include "reference_host.h"
#include "store_backend.h"

namespace pg_store {

struct PgConnection;

class PgWriter : public store_common::WriterBackend {
public:
    PgWriter() = default;
    ~PgWriter() override;
    PgWriter(const PgWriter&) = delete;
    PgWriter& operator=(const PgWriter&) = delete;
    bool Open(const std::string& uri, std::string& error) override;
    /* Connects to the database at `uri`, which must hold none of the store's
     * tables, and creates the schema in the transaction that Begin then
     * continues: a Rollback, a failed Commit or a lost connection leaves the
     * database as it was, without the tables. */
    bool Create(const std::string& uri, std::string& error) override { return Create(uri, std::string(), error); }
    /* The same for a store that holds the plant's `timeZone` (none when empty). */
    bool Create(const std::string& uri, const std::string& timeZone, std::string& error);
    bool IsOpen() const override { return connection_ != nullptr; }
    bool Begin(std::string& error) override;
    /* Its rows go into the COPY of their table. */
    std::unique_ptr<store_common::RowInserter> Inserter(const store_common::TableMap& table,
                                                        const std::vector<const store_common::ColumnMap*>& columns) override;
    /* The key a new row of `table` gets when it gives none, counting the
     * rows of this transaction. */
    bool NextFreeKey(const store_common::TableMap& table, int32_t& key, std::string& error) override;
    /* As refhost::StoreWriter::UndefinedReferences, over the rows of this
     * transaction too. */
    bool UndefinedReferences(const store_common::TableMap& table, std::vector<refhost::UndefinedReference>& found,
                             std::string& error) override;
    /* Runs a statement after the rows of this transaction. */
    bool RunSql(const std::string& sql, const std::vector<std::string>& parameters,
                const std::function<void(const std::vector<std::string>&)>& row, std::string& error) override;
    bool Commit(std::string& error) override;
    void Rollback() override;
    /* The row (0 the first inserted since Begin) the server refused; -1 when
     * the last failure was not a refused row. */
    int64_t RefusedRow() const override { return refusedRow_; }
    /* After a failure: whether the server or the connection to it failed
     * (the connection lost, the server shut down or out of resources, an
     * I/O or internal error of the server), not the rows given. */
    bool FailedInTheStore() const override;
    /* One row of `table` giving `columns`. */
    bool InsertRow(const store_common::TableMap& table, const std::vector<const store_common::ColumnMap*>& columns,
                   const std::vector<std::string>& values, std::string& error);
    /* Why the last Open or Create could not reach the server or log in;
     * no error when it could. */
    const store_common::KeptError& OpenFailure() const { return openFailure_; }

private:
    bool KnowNextKey(const store_common::TableMap& table, std::string& error);
    bool StartCopy(const store_common::TableMap& table, std::string& error);
    bool EndCopy(std::string& error);
    bool Flush(std::string& error);

    PgConnection* connection_ = nullptr;
    store_common::KeptError openFailure_;  // why the server could not be reached at Open or Create
    bool inTransaction_ = false;
    const store_common::TableMap* copying_ = nullptr;  // the table of the COPY under way
    int64_t rows_ = 0;          // rows inserted since Begin
    int64_t copyFirstRow_ = 0;  // the first of them in the COPY under way
    int64_t refusedRow_ = -1;
    std::string pending_;       // COPY data not yet sent
    std::map<const store_common::TableMap*, int64_t> nextKey_;  // next id to give, per table with an auto key
};

}  // namespace pg_store

#endif
