/* Translation of a ConditionArray into one SQL statement with bound
 * parameters, through the column map of the record type, in a form any SQL
 * backend prepares its own way. Only column names from the map reach the SQL
 * text; every comparand is a parameter. */
#ifndef HOSTLIBS_STORE_COMMON_QUERY_TRANSLATION_H
#define HOSTLIBS_STORE_COMMON_QUERY_TRANSLATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "column_maps.h"
#include "query_shape.h"

namespace store_common {

/* One parameter: the column whose value in template `slot` (0 the first
 * template, 1 the upper bound of a between test) is bound. */
struct Binding {
    int slot;
    const ColumnMap* column;
};

/* A query of one shape: its SQL, what to bind and what its rows fill. */
struct QueryPlan {
    std::string sql;
    std::vector<Binding> bindings;  // in parameter order; a fetch binds its count after them
    /* A fetch: the result columns, into the record, and the int32 columns
     * tested for equality, whose value is the template's and not selected. */
    std::vector<RecordField> fields;
    std::vector<const ColumnMap*> fromTemplate;
};

/* How a statement's parameters are written: "?" each, or "$1", "$2", ... */
enum class Placeholders { Question, Numbered };

/* The plan of a query, or false when the conditions name a column the record
 * type does not have, an unknown test code or unknown bits. */
bool TranslateConditions(const TableMap& table, const int32_t* conditions, int32_t mode, Placeholders placeholders,
                         QueryPlan& plan);

/* A column a fetch's records are ordered by. */
struct OrderColumn {
    const ColumnMap* column;
    bool descending;
};
/* The order a fetch's conditions ask, in SQL and in memory alike: ordered
 * columns that also carry a test first, then those that only order, each
 * group by column number; the key breaks the remaining ties. The conditions
 * must have passed TranslateConditions. */
std::vector<OrderColumn> OrderOf(const TableMap& table, const int32_t* conditions);

}  // namespace store_common

#endif
