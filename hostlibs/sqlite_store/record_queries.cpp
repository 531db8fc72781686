/* QueryRecords and EnumerateItems over the SQLite store. A query whose record
 * type, columns, codes or mode the store does not know finds nothing without
 * reaching SQL; any SQL error also finds nothing. */
#include <climits>
#include <cstring>

#include "record_serialisation.h"
#include "record_store.h"
#include "selection_access.h"
#include "store_connection.h"

namespace sqlite_store {
namespace {

/* More shapes than a report makes; a caller that asks for more only makes the
 * cache start over. */
const size_t kMostCachedShapes = 256;

void ForgetQueries(StoreConnection& connection) {
    for (auto& entry : connection.queries) sqlite3_finalize(entry.second.statement);
    connection.queries.clear();
}

/* The prepared query of this shape; null when the shape is refused or does
 * not prepare. */
PreparedQuery* QueryOfShape(StoreConnection& connection, const TableMap& table, int32_t recordType,
                            const int32_t* conditions, int32_t mode) {
    const std::string shape = QueryShape(recordType, conditions, mode);
    auto found = connection.queries.find(shape);
    if (found != connection.queries.end()) return &found->second;
    PreparedQuery query;
    std::string sql;
    if (!TranslateConditions(table, conditions, mode, sql, query)) return nullptr;
    if (connection.queries.size() >= kMostCachedShapes) ForgetQueries(connection);
    if (sqlite3_prepare_v3(connection.db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &query.statement, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(query.statement);
        return nullptr;
    }
    return &connection.queries.emplace(shape, query).first->second;
}

bool HasBetweenTest(const int32_t* conditions) {
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column)
        if ((conditions[column] & CONDITION_TEST_MASK) == CONDITION_BETWEEN) return true;
    return false;
}

/* Binds the comparands from the templates and, for a fetch, the count. */
bool BindQuery(const PreparedQuery& query, const TableMap& table, const unsigned char* buffer, int32_t mode,
               int32_t count) {
    int index = 1;
    for (const Binding& binding : query.bindings) {
        const unsigned char* record = buffer + static_cast<size_t>(binding.slot) * table.recordBytes;
        if (BindField(query.statement, index++, *binding.column, record) != SQLITE_OK) return false;
    }
    if (mode == QUERY_FETCH && sqlite3_bind_int(query.statement, index, count) != SQLITE_OK) return false;
    return true;
}

int32_t RunCount(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_ROW) return 0;
    const sqlite3_int64 matches = sqlite3_column_int64(statement, 0);
    return matches > INT32_MAX ? INT32_MAX : static_cast<int32_t>(matches);
}

/* Steps the fetch into the staging area and copies the records out only when
 * the whole result was read, so that a failed or empty fetch leaves the
 * buffer as it was. */
int32_t RunFetch(StoreConnection& connection, const TableMap& table, sqlite3_stmt* statement, unsigned char* buffer,
                 int32_t count) {
    std::vector<unsigned char>& staging = connection.staging;
    staging.clear();
    int32_t written = 0;
    int rc = SQLITE_DONE;
    while (written < count && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        staging.resize(staging.size() + table.recordBytes);
        SerialiseRow(table, statement, staging.data() + staging.size() - table.recordBytes);
        ++written;
    }
    if (written < count && rc != SQLITE_DONE) return 0;
    if (written > 0) std::memcpy(buffer, staging.data(), staging.size());
    return written;
}

}  // namespace
}  // namespace sqlite_store

using namespace sqlite_store;

extern "C" {

int32_t HOSTAPI QueryRecords(void*, void* database, int32_t, void* buffer, int32_t recordType, int32_t count,
                             const int32_t* conditions, int32_t mode) {
    StoreConnection* connection = ConnectionFromHandle(database);
    const TableMap* table = QueryableTable(recordType);
    if (connection == nullptr || table == nullptr || buffer == nullptr || conditions == nullptr) return 0;
    if (mode == QUERY_FETCH && count <= 0) return 0;
    // A count takes `count` templates: a between test needs its upper bound among them.
    if (mode == QUERY_COUNT && count < 2 && HasBetweenTest(conditions)) return 0;
    PreparedQuery* query = QueryOfShape(*connection, *table, recordType, conditions, mode);
    if (query == nullptr) return 0;
    unsigned char* records = static_cast<unsigned char*>(buffer);
    StatementUse use(query->statement);
    if (!BindQuery(*query, *table, records, mode, count)) return 0;
    if (mode == QUERY_COUNT) return RunCount(query->statement);
    return RunFetch(*connection, *table, query->statement, records, count);
}

int32_t HOSTAPI EnumerateItems(void*, void* database, const void* options, void* selection, int32_t* ids) {
    if (options == nullptr || ids == nullptr) return 0;
    int32_t maxItems;
    std::memcpy(&maxItems, options, sizeof maxItems);  // ReportOptions.maxItems at +0x00
    if (maxItems <= 0) return 0;

    const refhost::SelectionSpec* spec = SelectionFromHandle(selection);
    if (spec != nullptr && !spec->items.empty()) {
        int32_t written = 0;
        for (int32_t item : spec->items) {
            if (written >= maxItems) break;
            ids[written++] = item;
        }
        return written;
    }
    StoreConnection* connection = ConnectionFromHandle(database);
    if (connection == nullptr) return 0;
    sqlite3_stmt* statement =
        CachedStatement(*connection, "SELECT DISTINCT item_id FROM assignments ORDER BY item_id LIMIT ?");
    if (statement == nullptr) return 0;
    StatementUse use(statement);
    if (sqlite3_bind_int(statement, 1, maxItems) != SQLITE_OK) return 0;
    int32_t written = 0;
    while (written < maxItems && sqlite3_step(statement) == SQLITE_ROW)
        ids[written++] = sqlite3_column_int(statement, 0);
    return written;
}

}  // extern "C"
