/* The plain answers: refusal rules, SQL text, binding and serialisation. */
#include "query_oracle.h"

#include <cstring>

#include "record_store.h"
#include "records.h"

namespace fuzzcase {

namespace {

using store_common::ColumnKind;
using store_common::ColumnMap;
using store_common::TableMap;

// Answers a query by turning the condition entries into one SQL statement, binding comparands read
// from the template records, and packing the rows found back into records of the table's layout.
// Query refuses bad arguments first and lets Accepted vet the entries, since the steps after it
// look up column maps without checking them. The WHERE text and the bindings come from two
// separate walks over the columns that must stay in the same order. LimitsInForce runs a fixed
// statement on the same connection and shares the column list and the record packing.
const int32_t kOrderBits = CONDITION_ORDER_ASCENDING | CONDITION_ORDER_DESCENDING;

// Compares the whole masked value, so test bits that together match no listed test are refused.
// Zero passes because an entry may only ask for ordering.
bool KnownTest(int32_t test) {
    return test == 0 || test == CONDITION_EQUAL || test == CONDITION_GREATER || test == CONDITION_GREATER_OR_EQUAL ||
           test == CONDITION_LESS_OR_EQUAL || test == CONDITION_BETWEEN;
}

bool Accepted(const TableMap& table, const int32_t* conditions) {
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column) {
        const int32_t entry = conditions[column];
        if (entry == 0) continue;
        // Refuses an entry for a column the table lacks, one with bits outside the test and order
        // masks, one asking for both directions, and one with an unknown test. Zero entries were
        // skipped above, so unused columns need no map.
        if (table.byColumn[column] == nullptr || (entry & ~(CONDITION_TEST_MASK | kOrderBits)) != 0 ||
            (entry & kOrderBits) == kOrderBits || !KnownTest(entry & CONDITION_TEST_MASK))
            return false;
    }
    return true;
}

const char* Operator(int32_t test) {
    switch (test) {
        case CONDITION_EQUAL: return " = ?";
        case CONDITION_GREATER: return " > ?";
        case CONDITION_GREATER_OR_EQUAL: return " >= ?";
        case CONDITION_LESS_OR_EQUAL: return " <= ?";
        // Stands for BETWEEN alone only because Accepted has already refused unknown tests. The
        // number of question marks here must match the Bind calls Query makes for the test.
        default: return " BETWEEN ? AND ?";
    }
}

std::string RecordColumns(const TableMap& table) {
    std::string list;
    for (const ColumnMap& column : table.columns) {
        // AppendRecord must skip the same columns, as it reads results by position.
        if (column.column == store_common::kNotInRecord) continue;
        list += (list.empty() ? "" : ", ") + std::string(column.name);
    }
    return list;
}

std::string Order(const TableMap& table, const int32_t* conditions) {
    std::string order;
    bool keyOrdered = false;
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t column = 0; column < CONDITION_COLUMNS; ++column) {
            const int32_t entry = conditions[column];
            // The first pass keeps entries that also test, the second those that only order. With
            // column 2 order-only ascending and column 5 tested and descending, the result is
            // column 5 DESC, column 2 ASC, then the key.
            if ((entry & kOrderBits) == 0 || ((entry & CONDITION_TEST_MASK) != 0) != (pass == 0)) continue;
            const ColumnMap& map = *table.byColumn[column];
            order += (order.empty() ? " ORDER BY " : ", ") + std::string(map.name) +
                     ((entry & CONDITION_ORDER_DESCENDING) ? " DESC" : " ASC");
            keyOrdered = keyOrdered || std::strcmp(map.name, table.key) == 0;
        }
    }
    // Without the key as last term, rows equal in the chosen columns could come in any order and
    // LIMIT could cut between them differently.
    if (!keyOrdered) order += (order.empty() ? " ORDER BY " : ", ") + std::string(table.key) + " ASC";
    return order;
}

void Bind(sqlite3_stmt* statement, int index, const ColumnMap& column, const unsigned char* record) {
    if (column.kind == ColumnKind::Double)
        sqlite3_bind_double(statement, index, ReadDouble(record, column.offset));
    else
        sqlite3_bind_int(statement, index, ReadInt32(record, column.offset));
}

/* Appends the current row, whose columns are RecordColumns' in order, as a record. */
void AppendRecord(const TableMap& table, sqlite3_stmt* statement, std::vector<unsigned char>& records) {
    const size_t start = records.size();
    // The new bytes are zeroed, so those that no column covers have a known value when records are
    // compared.
    records.resize(start + table.recordBytes, 0);
    int result = 0;
    for (const ColumnMap& column : table.columns) {
        if (column.column == store_common::kNotInRecord) continue;
        // Taken after the resize, which may have moved the buffer.
        unsigned char* record = records.data() + start;
        if (column.kind == ColumnKind::Double)
            WriteDouble(record, column.offset, sqlite3_column_double(statement, result));
        else
            WriteInt32(record, column.offset, sqlite3_column_int(statement, result));
        ++result;
    }
}

}  // namespace

QueryOracle::QueryOracle(const std::string& storePath) {
    // SQLite may hand back a handle even when opening fails, so it is closed here; closing a null
    // handle does nothing. The null db_ is what makes Ready false.
    if (storePath.empty() || sqlite3_open_v2(storePath.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

QueryOracle::~QueryOracle() { sqlite3_close(db_); }

int32_t QueryOracle::Query(const TableMap* table, const unsigned char* templates, int32_t count,
                           const int32_t* conditions, int32_t mode, std::vector<unsigned char>& records) {
    // Cleared before the first return, so a refused query leaves no records of an earlier one.
    records.clear();
    if (table == nullptr || conditions == nullptr || (mode != QUERY_FETCH && mode != QUERY_COUNT)) return 0;
    // SQLite takes a negative LIMIT as no limit, so a negative count would otherwise fetch every
    // match.
    if (mode == QUERY_FETCH && count <= 0) return 0;
    bool between = false;
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column)
        between = between || (conditions[column] & CONDITION_TEST_MASK) == CONDITION_BETWEEN;
    // BETWEEN takes its upper bound from a second template, so a count call with fewer than two
    // finds nothing.
    if (mode == QUERY_COUNT && count < 2 && between) return 0;
    if (!Accepted(*table, conditions)) return 0;

    std::string where;
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column) {
        const int32_t test = conditions[column] & CONDITION_TEST_MASK;
        if (test == 0) continue;
        where += (where.empty() ? " WHERE " : " AND ") + std::string(table->byColumn[column]->name) + Operator(test);
    }
    const std::string sql = mode == QUERY_COUNT ? "SELECT count(*) FROM " + std::string(table->name) + where
                                                : "SELECT " + RecordColumns(*table) + " FROM " + table->name + where +
                                                      Order(*table, conditions) + " LIMIT ?";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return -1;
    }
    int index = 1;
    // Parameters are numbered as the WHERE loop wrote them. An equality on column 1 and a BETWEEN
    // on column 4 take indexes 1, then 2 and 3, which leaves 4 for the LIMIT of a fetch.
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column) {
        const int32_t test = conditions[column] & CONDITION_TEST_MASK;
        if (test == 0) continue;
        Bind(statement, index++, *table->byColumn[column], templates);
        if (test == CONDITION_BETWEEN)
            Bind(statement, index++, *table->byColumn[column], templates + table->recordBytes);
    }
    int32_t result = 0;
    if (mode == QUERY_COUNT) {
        if (sqlite3_step(statement) == SQLITE_ROW) {
            const sqlite3_int64 matches = sqlite3_column_int64(statement, 0);
            // Caps the 64-bit count: 2147483648 matches give 2147483647 rather than a wrapped
            // negative number.
            result = matches > INT32_MAX ? INT32_MAX : static_cast<int32_t>(matches);
        }
    } else {
        sqlite3_bind_int(statement, index, count);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            AppendRecord(*table, statement, records);
            ++result;
        }
    }
    sqlite3_finalize(statement);
    return result;
}

// With versions of ids 1, 2 and 3 valid from 10, 20 and 20, time 25 gives id 3, time 15 gives id
// 1, and time 5 gives false with an empty record.
bool QueryOracle::LimitsInForce(const TableMap& table, int32_t scopeId, int32_t characteristicId, int32_t time,
                                std::vector<unsigned char>& record) {
    record.clear();
    const std::string sql = "SELECT " + RecordColumns(table) + " FROM " + table.name +
                            " WHERE scope_id = ? AND characteristic_id = ? AND valid_from <= ? ORDER BY valid_from "
                            "DESC, " + table.key + " DESC LIMIT 1";
    sqlite3_stmt* statement = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_int(statement, 1, scopeId);
        sqlite3_bind_int(statement, 2, characteristicId);
        sqlite3_bind_int(statement, 3, time);
        found = sqlite3_step(statement) == SQLITE_ROW;
        if (found) AppendRecord(table, statement, record);
    }
    sqlite3_finalize(statement);
    return found;
}

}  // namespace fuzzcase
