/* Reading stored values by their type, 64 bits wide, so that a value the
 * store's column types do not allow (a bypassed check, a tampered file) is a
 * store error rather than a number cut to 32 bits or a text read as 0. */
#include "record_serialisation.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "store_connection.h"

namespace sqlite_store {
namespace {

const ColumnMap* MappedColumnAt(const TableMap& table, size_t offset) {
    for (const ColumnMap& column : table.columns)
        if (column.column != kNotInRecord && column.offset == offset) return &column;
    return nullptr;
}

/* The key of a row of `table` whose columns hold the values of the
 * current row of `statement` (its results `fields`, and `fixed`); false when
 * none is found. Run only for a value the store's types do not allow, on the
 * statement's own connection, inside its read. */
bool LookUpKey(const TableMap& table, sqlite3_stmt* statement, const std::vector<RecordField>& fields,
               const FixedColumns& fixed, sqlite3_int64& key) {
    std::string where;
    for (const RecordField& field : fields) {
        const ColumnMap* column = MappedColumnAt(table, field.offset);
        if (column == nullptr) return false;
        where += std::string(where.empty() ? " WHERE " : " AND ") + column->name + " IS ?";
    }
    if (fixed.columns != nullptr)
        for (const ColumnMap* column : *fixed.columns)
            where += std::string(where.empty() ? " WHERE " : " AND ") + column->name + " = ?";
    const std::string sql =
        std::string("SELECT ") + table.key + " FROM " + table.name + where + " ORDER BY " + table.key + " LIMIT 1";
    sqlite3_stmt* lookup = nullptr;
    if (sqlite3_prepare_v2(sqlite3_db_handle(statement), sql.c_str(), -1, &lookup, nullptr) != SQLITE_OK) {
        sqlite3_finalize(lookup);
        return false;
    }
    int parameter = 0;
    int rc = SQLITE_OK;
    for (const RecordField& field : fields)
        if (rc == SQLITE_OK) rc = sqlite3_bind_value(lookup, ++parameter, sqlite3_column_value(statement, field.resultIndex));
    if (fixed.columns != nullptr)
        for (const ColumnMap* column : *fixed.columns)
            if (rc == SQLITE_OK) rc = sqlite3_bind_int(lookup, ++parameter, ReadInt32(fixed.record, column->offset));
    const bool found = rc == SQLITE_OK && sqlite3_step(lookup) == SQLITE_ROW &&
                       sqlite3_column_type(lookup, 0) == SQLITE_INTEGER;
    if (found) key = sqlite3_column_int64(lookup, 0);
    sqlite3_finalize(lookup);
    return found;
}

/* "row sample_id = 17" by the table's key: from the results, from the
 * columns the fetch fixed, or looked up; "a row" when none gives it. */
std::string RowNamed(const TableMap& table, sqlite3_stmt* statement, const std::vector<RecordField>& fields,
                     const FixedColumns& fixed) {
    const std::string named = std::string("row ") + table.key + " = ";
    const ColumnMap* key = ColumnByName(table, table.key);
    const bool inRecord = key != nullptr && key->column != kNotInRecord;
    for (const RecordField& field : fields)
        if (inRecord && field.offset == key->offset && sqlite3_column_type(statement, field.resultIndex) == SQLITE_INTEGER)
            return named + std::to_string(sqlite3_column_int64(statement, field.resultIndex));
    if (inRecord && fixed.columns != nullptr && fixed.record != nullptr)
        for (const ColumnMap* column : *fixed.columns)
            if (column == key) return named + std::to_string(ReadInt32(fixed.record, key->offset));
    sqlite3_int64 found = 0;
    if (LookUpKey(table, statement, fields, fixed, found)) return named + std::to_string(found);
    return "a row";
}

const char* StorageClassName(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "an integer";
        case SQLITE_FLOAT: return "a real number";
        case SQLITE_TEXT: return "text";
        case SQLITE_BLOB: return "a blob";
        default: return "null";
    }
}

void KeepBadValue(const TableMap& table, sqlite3_stmt* statement, const std::vector<RecordField>& fields,
                  const FixedColumns& fixed, const RecordField& field, const std::string& what) {
    StoreConnection* connection = ConnectionOfDatabase(sqlite3_db_handle(statement));
    if (connection == nullptr) return;
    const ColumnMap* column = MappedColumnAt(table, field.offset);
    const std::string message = std::string("table \"") + table.name + "\", column \"" +
                                (column != nullptr ? column->name : "?") + "\", " + RowNamed(table, statement, fields, fixed) +
                                ": " + what;
    connection->error.Keep("SQLite", std::to_string(SQLITE_MISMATCH), message, sqlite3_sql(statement));
}

}  // namespace

void ReadStoredField(const TableMap& table, sqlite3_stmt* statement, const std::vector<RecordField>& fields,
                     const RecordField& field, void* out, const FixedColumns& fixed) {
    const int type = sqlite3_column_type(statement, field.resultIndex);
    if (field.kind == ColumnKind::Double) {
        double value = 0;
        if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) value = sqlite3_column_double(statement, field.resultIndex);
        if (!std::isfinite(value) || (type != SQLITE_FLOAT && type != SQLITE_INTEGER)) {
            KeepBadValue(table, statement, fields, fixed, field,
                         type == SQLITE_FLOAT ? std::string("holds a value that is not finite")
                                              : std::string("holds ") + StorageClassName(type) + ", not a real number");
            value = 0;
        }
        std::memcpy(out, &value, sizeof value);
        return;
    }
    int32_t value = 0;
    if (type != SQLITE_INTEGER) {
        KeepBadValue(table, statement, fields, fixed, field,
                     std::string("holds ") + StorageClassName(type) + ", not an integer");
    } else {
        const sqlite3_int64 stored = sqlite3_column_int64(statement, field.resultIndex);
        if (stored < INT32_MIN || stored > INT32_MAX)
            KeepBadValue(table, statement, fields, fixed, field,
                         "holds " + std::to_string(stored) + ", outside the 32-bit integer range");
        else
            value = static_cast<int32_t>(stored);
    }
    std::memcpy(out, &value, sizeof value);
}

}  // namespace sqlite_store
