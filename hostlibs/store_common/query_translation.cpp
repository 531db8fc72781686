/* ConditionArray to SQL: WHERE terms for the tested columns, ORDER BY for the
 * ordered ones, the table's key last so that ties come in a fixed order. */
#include "query_translation.h"

#include <cstring>

#include "record_store.h"

namespace store_common {
namespace {

const int32_t kOrderBits = CONDITION_ORDER_ASCENDING | CONDITION_ORDER_DESCENDING;

bool KnownTest(int32_t test) {
    switch (test) {
        // No test: the entry only orders by its column.
        case 0:
        case CONDITION_EQUAL:
        case CONDITION_GREATER:
        case CONDITION_GREATER_OR_EQUAL:
        case CONDITION_LESS_OR_EQUAL:
        case CONDITION_BETWEEN:
            return true;
        default:
            return false;
    }
}

/* True when the entry is one this store understands for `column`. */
bool AcceptedEntry(const TableMap& table, int32_t column, int32_t entry) {
    // This must pass before byColumn is dereferenced, as TranslateConditions does for a tested
    // column and OrderOf for an ordered one.
    if (table.byColumn[column] == nullptr) return false;
    if ((entry & ~(CONDITION_TEST_MASK | kOrderBits)) != 0) return false;
    // A column cannot be ordered both ways at once.
    if ((entry & kOrderBits) == kOrderBits) return false;
    return KnownTest(entry & CONDITION_TEST_MASK);
}

void AddTest(const ColumnMap& column, int32_t test, std::string& where, QueryPlan& query) {
    where += where.empty() ? " WHERE " : " AND ";
    where += column.name;
    switch (test) {
        case CONDITION_EQUAL: where += " = ?"; break;
        case CONDITION_GREATER: where += " > ?"; break;
        case CONDITION_GREATER_OR_EQUAL: where += " >= ?"; break;
        case CONDITION_LESS_OR_EQUAL: where += " <= ?"; break;
        case CONDITION_BETWEEN: where += " BETWEEN ? AND ?"; break;
    }
    // Bindings are pushed in the order the placeholders enter the text, so the n-th binding
    // belongs to the n-th '?'. A between test adds two for the same column, slot 0 and then slot
    // 1.
    query.bindings.push_back({0, &column});
    if (test == CONDITION_BETWEEN) query.bindings.push_back({1, &column});
}

std::string OrderClause(const TableMap& table, const int32_t* conditions) {
    std::string order;
    for (const OrderColumn& by : OrderOf(table, conditions)) {
        order += order.empty() ? " ORDER BY " : ", ";
        order += by.column->name;
        order += by.descending ? " DESC" : " ASC";
    }
    return order;
}

/* The select list of a fetch: the record's columns but those whose value an
 * equality test fixes. */
std::string SelectList(const TableMap& table, const int32_t* conditions, QueryPlan& query) {
    std::string list;
    for (const ColumnMap& column : table.columns) {
        if (column.column == kNotInRecord) continue;
        // The bound on column.column keeps the index inside conditions. A double tested for
        // equality is still selected.
        if (column.kind == ColumnKind::Int32 && column.column < CONDITION_COLUMNS &&
            (conditions[column.column] & CONDITION_TEST_MASK) == CONDITION_EQUAL) {
            query.fromTemplate.push_back(&column);
            continue;
        }
        if (!list.empty()) list += ", ";
        list += column.name;
        // The size before the push is the result column's index: 0 for the first selected column,
        // 1 for the next. Skipped columns leave no gap.
        query.fields.push_back({static_cast<int>(query.fields.size()), column.offset, column.kind});
    }
    // When equality tests fix every column, the constant keeps the SELECT valid and still gives
    // one row per matching record.
    return list.empty() ? "1" : list;
}

/* The '?' placeholders as $1, $2, ...: the SQL holds only column names,
 * keywords and placeholders, never a literal. */
std::string Numbered(const std::string& sql) {
    // "a = ? AND b BETWEEN ? AND ?" becomes "a = $1 AND b BETWEEN $2 AND $3"; a LIMIT after it
    // gets $4.
    std::string out;
    int next = 1;
    for (char c : sql) {
        if (c == '?') out += "$" + std::to_string(next++);
        else out += c;
    }
    return out;
}

}  // namespace

std::vector<OrderColumn> OrderOf(const TableMap& table, const int32_t* conditions) {
    std::vector<OrderColumn> order;
    bool keyOrdered = false;
    // Pass 0 takes the ordered columns that carry a test, pass 1 those that don't. With column 2
    // only ordered and column 5 tested and ordered, the result is 5, 2, then the key.
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t column = 0; column < CONDITION_COLUMNS; ++column) {
            const int32_t entry = conditions[column];
            if ((entry & kOrderBits) == 0) continue;
            const bool tested = (entry & CONDITION_TEST_MASK) != 0;
            if (tested != (pass == 0)) continue;
            const ColumnMap* map = table.byColumn[column];
            order.push_back({map, (entry & CONDITION_ORDER_DESCENDING) != 0});
            keyOrdered = keyOrdered || std::strcmp(map->name, table.key) == 0;
        }
    }
    // A key the conditions already order by keeps its place and direction and is not added again.
    if (!keyOrdered) order.push_back({ColumnByName(table, table.key), false});
    return order;
}

// Bindings and fields are appended to the plan, never cleared, so the caller must pass an empty
// one. After a false return the plan may hold bindings of the columns before the refused one, but
// its sql is not set.
bool TranslateConditions(const TableMap& table, const int32_t* conditions, int32_t mode, Placeholders placeholders,
                         QueryPlan& query) {
    if (mode != QUERY_FETCH && mode != QUERY_COUNT) return false;
    std::string where;
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column) {
        const int32_t entry = conditions[column];
        if (entry == 0) continue;
        if (!AcceptedEntry(table, column, entry)) return false;
        const int32_t test = entry & CONDITION_TEST_MASK;
        if (test != 0) AddTest(*table.byColumn[column], test, where, query);
    }
    std::string sql;
    if (mode == QUERY_COUNT) {
        sql = std::string("SELECT count(*) FROM ") + table.name + where;
    } else {
        // The WHERE placeholders come before the LIMIT one, which has no entry in bindings.
        sql = "SELECT " + SelectList(table, conditions, query) + " FROM " + table.name + where +
              OrderClause(table, conditions) + " LIMIT ?";
    }
    query.sql = placeholders == Placeholders::Numbered ? Numbered(sql) : sql;
    return true;
}

}  // namespace store_common
