/* Rows of a result set written into the fixed record layouts. */
#ifndef HOSTLIBS_SQLITE_STORE_RECORD_SERIALISATION_H
#define HOSTLIBS_SQLITE_STORE_RECORD_SERIALISATION_H

#include <sqlite3.h>

#include <cstring>

#include "column_maps.h"
#include "query_translation.h"
#include "records.h"

namespace sqlite_store {

/* Writes the current row of the fetch `query` into `record`: zeros, the
 * result columns, and the columns fixed by an equality test from
 * `templateRecord`. */
inline void SerialiseRow(const TableMap& table, const PreparedQuery& query, const unsigned char* templateRecord,
                         unsigned char* record) {
    std::memset(record, 0, table.recordBytes);
    for (const RecordField& field : query.fields) {
        if (field.kind == ColumnKind::Double)
            WriteDouble(record, field.offset, sqlite3_column_double(query.statement, field.resultIndex));
        else
            WriteInt32(record, field.offset, sqlite3_column_int(query.statement, field.resultIndex));
    }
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
