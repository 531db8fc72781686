/* Rows of a result set written into the fixed record layouts. */
#ifndef HOSTLIBS_SQLITE_STORE_RECORD_SERIALISATION_H
#define HOSTLIBS_SQLITE_STORE_RECORD_SERIALISATION_H

#include <sqlite3.h>

#include "column_maps.h"
#include "records.h"

namespace sqlite_store {

/* Writes the current row of `statement`, whose result columns are the
 * table's select list, into the zero-filled record at `record`. */
inline void SerialiseRow(const TableMap& table, sqlite3_stmt* statement, unsigned char* record) {
    std::memset(record, 0, table.recordBytes);
    for (const RecordField& field : table.fields) {
        if (field.kind == ColumnKind::Double)
            WriteDouble(record, field.offset, sqlite3_column_double(statement, field.resultIndex));
        else
            WriteInt32(record, field.offset, sqlite3_column_int(statement, field.resultIndex));
    }
}

/* Binds the value of `column` in `record` to parameter `index`. */
inline int BindField(sqlite3_stmt* statement, int index, const ColumnMap& column, const unsigned char* record) {
    if (column.kind == ColumnKind::Double)
        return sqlite3_bind_double(statement, index, ReadDouble(record, column.offset));
    return sqlite3_bind_int(statement, index, ReadInt32(record, column.offset));
}

}  // namespace sqlite_store

#endif
