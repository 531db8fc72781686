/* Translation of a ConditionArray into one SQL statement with bound
 * parameters, through the column map of the record type. Only column names
 * from the map reach the SQL text; every comparand is a parameter. */
#ifndef HOSTLIBS_SQLITE_STORE_QUERY_TRANSLATION_H
#define HOSTLIBS_SQLITE_STORE_QUERY_TRANSLATION_H

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "column_maps.h"

namespace sqlite_store {

/* One parameter: the column whose value in template `slot` (0 the first
 * template, 1 the upper bound of a between test) is bound. */
struct Binding {
    int slot;
    const ColumnMap* column;
};

/* A query of one shape, ready to bind and step. */
struct PreparedQuery {
    sqlite3_stmt* statement = nullptr;
    std::vector<Binding> bindings;  // in parameter order; a fetch binds its count after them
    /* A fetch: the result columns, into the record, and the int32 columns
     * tested for equality, whose value is the template's and not selected. */
    std::vector<RecordField> fields;
    std::vector<const ColumnMap*> fromTemplate;
};

/* The SQL and bindings of a query, or false when the conditions name a column
 * the record type does not have, an unknown test code or unknown bits. */
bool TranslateConditions(const TableMap& table, const int32_t* conditions, int32_t mode, std::string& sql,
                         PreparedQuery& query);

/* The cache key of a query's shape: the record type, the mode and the
 * conditions. */
struct QueryShape {
    int32_t recordType;
    int32_t mode;
    int32_t conditions[CONDITION_COLUMNS];
    bool operator==(const QueryShape& other) const { return std::memcmp(this, &other, sizeof other) == 0; }
    bool operator!=(const QueryShape& other) const { return !(*this == other); }
};
struct QueryShapeHash {
    size_t operator()(const QueryShape& shape) const;
};
QueryShape ShapeOf(int32_t recordType, const int32_t* conditions, int32_t mode);

}  // namespace sqlite_store

#endif
