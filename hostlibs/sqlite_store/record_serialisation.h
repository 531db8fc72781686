/* Rows of a result set written into the fixed record layouts. */
#ifndef HOSTLIBS_SQLITE_STORE_RECORD_SERIALISATION_H
#define HOSTLIBS_SQLITE_STORE_RECORD_SERIALISATION_H

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "column_maps.h"
#include "prepared_query.h"
#include "records.h"

namespace sqlite_store {

/* The columns a fetch's equality tests fix, which its results leave out, and
 * the template record that holds their values; none for other statements. */
struct FixedColumns {
    const std::vector<const ColumnMap*>* columns = nullptr;
    const unsigned char* record = nullptr;
};

/* Reads result column `field` of the current row of `statement` (whose
 * result columns are `fields`, and whose other columns `fixed` gives) into
 * `out`, 4 bytes for an int32 column and 8 for a real one, by the value's
 * type in the store: an int32 column must hold an integer in the int32
 * range, a real column a finite number (an integer is taken as its real
 * value). Any other value is read as 0 and kept as a store error of the
 * statement's connection, naming the table, the column and the row's key:
 * from the results or the fixed columns when it is among them, else from a
 * look-up of a row with the values read (which runs only then). */
void ReadStoredField(const TableMap& table, sqlite3_stmt* statement, const std::vector<RecordField>& fields,
                     const RecordField& field, void* out, const FixedColumns& fixed = FixedColumns());

/* ReadStoredField for the values a store of ours holds (an integer in range,
 * a finite real), without a call; anything else goes to ReadStoredField. */
inline void ReadField(const TableMap& table, sqlite3_stmt* statement, const std::vector<RecordField>& fields,
                      const RecordField& field, void* out, const FixedColumns& fixed = FixedColumns()) {
    // One column lookup; the value's type and number come from it without another.
    sqlite3_value* stored = sqlite3_column_value(statement, field.resultIndex);
    const int type = sqlite3_value_type(stored);
    if (field.kind == ColumnKind::Double) {
        if (type == SQLITE_FLOAT) {
            const double value = sqlite3_value_double(stored);
            if (std::isfinite(value)) {
                std::memcpy(out, &value, sizeof value);
                return;
            }
        }
    } else if (type == SQLITE_INTEGER) {
        const sqlite3_int64 value = sqlite3_value_int64(stored);
        if (value >= INT32_MIN && value <= INT32_MAX) {
            const int32_t narrow = static_cast<int32_t>(value);
            std::memcpy(out, &narrow, sizeof narrow);
            return;
        }
    }
    ReadStoredField(table, statement, fields, field, out, fixed);
}

/* Writes the current row of the fetch `query` into `record`: zeros, the
 * result columns, and the columns fixed by an equality test from
 * `templateRecord`, which must not be `record` itself. */
inline void SerialiseRow(const TableMap& table, const PreparedQuery& query, const unsigned char* templateRecord,
                         unsigned char* record) {
    std::memset(record, 0, table.recordBytes);
    FixedColumns fixed;
    fixed.columns = &query.fromTemplate;
    fixed.record = templateRecord;
    for (const RecordField& field : query.fields)
        ReadField(table, query.statement, query.fields, field, record + field.offset, fixed);
    for (const ColumnMap* column : query.fromTemplate)
        WriteInt32(record, column->offset, ReadInt32(templateRecord, column->offset));
}

/* Binds the value of `column` in `record` to parameter `index`. */
inline int BindField(sqlite3_stmt* statement, int index, const ColumnMap& column, const unsigned char* record) {
    if (column.kind == ColumnKind::Double)
        return sqlite3_bind_double(statement, index, ReadDouble(record, column.offset));
    return sqlite3_bind_int(statement, index, ReadInt32(record, column.offset));
}

}  // namespace sqlite_store

#endif
