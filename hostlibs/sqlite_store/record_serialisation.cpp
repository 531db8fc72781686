/* Reading stored values by their type, 64 bits wide, so that a value the
 * store's column types do not allow (a bypassed check, a tampered file) is a
 * store error rather than a number cut to 32 bits or a text read as 0. */
#include "record_serialisation.h"

#include <cmath>
#include <cstdint>

#include "store_connection.h"

namespace sqlite_store {
namespace {

const ColumnMap* MappedColumnAt(const TableMap& table, size_t offset) {
    for (const ColumnMap& column : table.columns)
        if (column.column != kNotInRecord && column.offset == offset) return &column;
    return nullptr;
}

/* "row 17" by the table's key when the row's key is among the results, else "a row". */
std::string RowNamed(const TableMap& table, sqlite3_stmt* statement, const std::vector<RecordField>& fields) {
    const ColumnMap* key = ColumnByName(table, table.key);
    for (const RecordField& field : fields)
        if (key != nullptr && key->column != kNotInRecord && field.offset == key->offset &&
            sqlite3_column_type(statement, field.resultIndex) == SQLITE_INTEGER)
            return std::string("row ") + table.key + " = " +
                   std::to_string(sqlite3_column_int64(statement, field.resultIndex));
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
                  const RecordField& field, const std::string& what) {
    StoreConnection* connection = ConnectionOfDatabase(sqlite3_db_handle(statement));
    if (connection == nullptr) return;
    const ColumnMap* column = MappedColumnAt(table, field.offset);
    const std::string message = std::string("table \"") + table.name + "\", column \"" +
                                (column != nullptr ? column->name : "?") + "\", " + RowNamed(table, statement, fields) +
                                ": " + what;
    connection->error.Keep("SQLite", std::to_string(SQLITE_MISMATCH), message, sqlite3_sql(statement));
}

}  // namespace

void ReadStoredField(const TableMap& table, sqlite3_stmt* statement, const std::vector<RecordField>& fields,
                     const RecordField& field, void* out) {
    const int type = sqlite3_column_type(statement, field.resultIndex);
    if (field.kind == ColumnKind::Double) {
        double value = 0;
        if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) value = sqlite3_column_double(statement, field.resultIndex);
        if (!std::isfinite(value) || (type != SQLITE_FLOAT && type != SQLITE_INTEGER)) {
            KeepBadValue(table, statement, fields, field,
                         type == SQLITE_FLOAT ? std::string("holds a value that is not finite")
                                              : std::string("holds ") + StorageClassName(type) + ", not a real number");
            value = 0;
        }
        std::memcpy(out, &value, sizeof value);
        return;
    }
    int32_t value = 0;
    if (type != SQLITE_INTEGER) {
        KeepBadValue(table, statement, fields, field,
                     std::string("holds ") + StorageClassName(type) + ", not an integer");
    } else {
        const sqlite3_int64 stored = sqlite3_column_int64(statement, field.resultIndex);
        if (stored < INT32_MIN || stored > INT32_MAX)
            KeepBadValue(table, statement, fields, field,
                         "holds " + std::to_string(stored) + ", outside the 32-bit integer range");
        else
            value = static_cast<int32_t>(stored);
    }
    std::memcpy(out, &value, sizeof value);
}

}  // namespace sqlite_store
