/* QueryRecords, EnumerateItems and the count of items over the SQLite
 * store. A query whose record type, columns, codes or mode the store does
 * not know finds nothing without reaching SQL; an SQL error also finds
 * nothing, and is kept as the connection's error for the host program to
 * check after the run. */
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "limit_versions.h"
#include "pg_queries.h"
#include "record_serialisation.h"
#include "record_store.h"
#include "selection_access.h"
#include "store_connection.h"

namespace sqlite_store {
namespace {

/* More shapes than a report makes; a caller that asks for more only makes the
 * cache start over. */
const size_t kMostCachedShapes = 256;
/* A count steps through its fetch ahead, holding the records, only while they
 * take at most this many bytes; past it the count just counts. */
const size_t kMostAheadBytes = size_t(64) << 20;

/* A walk's fetch of at most this many records reads this many ahead. */
const int32_t kWalkAhead = 32;

const int32_t kOrderBits = CONDITION_ORDER_ASCENDING | CONDITION_ORDER_DESCENDING;
const size_t kLimitScope = offsetof(SpecLimitRecord, scopeId);
const size_t kLimitCharacteristic = offsetof(SpecLimitRecord, characteristicId);

void ForgetQueries(StoreConnection& connection) {
    for (auto& entry : connection.queries) sqlite3_finalize(entry.second.statement);
    connection.queries.clear();
    connection.fetchAfterCount.clear();
    connection.walks.clear();
}

/* The prepared query of this shape; null when the shape is refused or does
 * not prepare. */
PreparedQuery* QueryOfShape(StoreConnection& connection, const TableMap& table, const QueryShape& shape) {
    auto found = connection.queries.find(shape);
    if (found != connection.queries.end()) return &found->second;
    PreparedQuery query;
    std::string sql;
    if (!TranslateConditions(table, shape.conditions, shape.mode, sql, query)) return nullptr;
    if (connection.queries.size() >= kMostCachedShapes) ForgetQueries(connection);
    const int rc =
        sqlite3_prepare_v3(connection.db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &query.statement, nullptr);
    if (rc != SQLITE_OK) {
        KeepError(connection, rc, sql);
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

/* True when both condition arrays make the same tests, whatever they order. */
bool SameTests(const int32_t* a, const int32_t* b) {
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column)
        if ((a[column] & ~kOrderBits) != (b[column] & ~kOrderBits)) return false;
    return true;
}

/* Binds the comparands from the templates and, for a fetch, the count (-1:
 * no limit); false, with the error kept, when a value does not bind. */
bool BindQuery(StoreConnection& connection, const PreparedQuery& query, const TableMap& table,
               const unsigned char* buffer, int32_t mode, int32_t count) {
    int index = 1;
    int rc = SQLITE_OK;
    for (const Binding& binding : query.bindings) {
        const unsigned char* record = buffer + static_cast<size_t>(binding.slot) * table.recordBytes;
        if ((rc = BindField(query.statement, index++, *binding.column, record)) != SQLITE_OK) break;
    }
    if (rc == SQLITE_OK && mode == QUERY_FETCH) rc = sqlite3_bind_int(query.statement, index, count);
    if (rc == SQLITE_OK) return true;
    KeepError(connection, rc, query.statement);
    return false;
}

/* The bytes of the values a query binds: equal bytes bind equal values. */
void Comparands(const PreparedQuery& query, const TableMap& table, const unsigned char* buffer, std::string& bytes) {
    bytes.clear();
    for (const Binding& binding : query.bindings) {
        const unsigned char* record = buffer + static_cast<size_t>(binding.slot) * table.recordBytes;
        bytes.append(reinterpret_cast<const char*>(record + binding.column->offset),
                     binding.column->kind == ColumnKind::Double ? 8 : 4);
    }
}

int32_t RunCount(StoreConnection& connection, sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW) {
        KeepError(connection, rc, statement);
        return 0;
    }
    const sqlite3_int64 matches = sqlite3_column_int64(statement, 0);
    return matches > INT32_MAX ? INT32_MAX : static_cast<int32_t>(matches);
}

/* Steps the fetch into the staging area and copies the records out only when
 * the whole result was read, so that a failed or empty fetch leaves the
 * buffer as it was. */
int32_t RunFetch(StoreConnection& connection, const TableMap& table, const PreparedQuery& query,
                 unsigned char* buffer, int32_t count) {
    std::vector<unsigned char>& staging = connection.staging;
    staging.clear();
    int32_t written = 0;
    int rc = SQLITE_DONE;
    while (written < count && (rc = sqlite3_step(query.statement)) == SQLITE_ROW) {
        staging.resize(staging.size() + table.recordBytes);
        SerialiseRow(table, query, buffer, staging.data() + staging.size() - table.recordBytes);
        ++written;
    }
    if (written < count && rc != SQLITE_DONE) {
        KeepError(connection, rc, query.statement);
        return 0;
    }
    if (written > 0) std::memcpy(buffer, staging.data(), staging.size());
    return written;
}

/* A count answered by stepping through the whole of the fetch that followed
 * this count's shape before; its records are held for that fetch. False when
 * the fetch fails, which leaves the count to SQL. */
bool CountAhead(StoreConnection& connection, const TableMap& table, const QueryShape& fetchShape,
                const unsigned char* buffer, int32_t& matches) {
    PreparedQuery* fetch = QueryOfShape(connection, table, fetchShape);
    if (fetch == nullptr) return false;
    StatementUse use(fetch->statement);
    if (!BindQuery(connection, *fetch, table, buffer, QUERY_FETCH, -1)) return false;
    FetchAhead& ahead = connection.ahead;
    ahead.records.clear();
    bool holding = true;
    sqlite3_int64 rows = 0;
    int rc;
    while ((rc = sqlite3_step(fetch->statement)) == SQLITE_ROW) {
        ++rows;
        if (!holding) continue;
        if (ahead.records.size() + table.recordBytes > kMostAheadBytes) {
            holding = false;
            continue;
        }
        ahead.records.resize(ahead.records.size() + table.recordBytes);
        SerialiseRow(table, *fetch, buffer, ahead.records.data() + ahead.records.size() - table.recordBytes);
    }
    if (rc != SQLITE_DONE) {
        KeepError(connection, rc, fetch->statement);
        return false;
    }
    if (holding && rows > 0) {
        ahead.held = true;
        ahead.shape = fetchShape;
        Comparands(*fetch, table, buffer, ahead.comparands);
    }
    matches = rows > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rows);
    return true;
}

/* The records held for this fetch, when the count just before it stepped
 * through it with the same comparands: at most `count` of them. False
 * otherwise. */
bool FetchHeld(StoreConnection& connection, const TableMap& table, const QueryShape& shape,
               const PreparedQuery& query, unsigned char* buffer, int32_t count, int32_t& written) {
    const FetchAhead& ahead = connection.ahead;
    if (ahead.shape != shape) return false;
    Comparands(query, table, buffer, connection.comparands);
    if (connection.comparands != ahead.comparands) return false;
    const size_t held = ahead.records.size() / table.recordBytes;
    const size_t records = static_cast<size_t>(count) < held ? static_cast<size_t>(count) : held;
    std::memcpy(buffer, ahead.records.data(), records * table.recordBytes);
    written = static_cast<int32_t>(records);
    return true;
}

/* A count of one scope's and characteristic's specification limits: the
 * number of versions the limit lookups read. */
bool IsLimitPairCount(const TableMap& table, const int32_t* conditions) {
    if (&table != &SpecLimitTable()) return false;
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column)
        if (conditions[column] != ((column == 3 || column == 4) ? CONDITION_EQUAL : 0)) return false;
    return true;
}

/* A fetch right after a count of the same tests: the next count of that
 * shape steps through this fetch ahead. */
void PairWithCount(StoreConnection& connection, const QueryShape& countShape, const QueryShape& fetchShape) {
    if (countShape.recordType != fetchShape.recordType || !SameTests(countShape.conditions, fetchShape.conditions))
        return;
    if (connection.fetchAfterCount.size() >= kMostCachedShapes) connection.fetchAfterCount.clear();
    connection.fetchAfterCount[countShape] = fetchShape;
}

/* The column a walk steps along: the one test that is no equality, a strict
 * greater-than on an int32 column ordered ascending; -1 for other fetches. */
int32_t WalkColumn(const TableMap& table, const int32_t* conditions) {
    int32_t walked = -1;
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column) {
        const int32_t entry = conditions[column];
        if (entry == 0 || entry == CONDITION_EQUAL) continue;
        if (entry != (CONDITION_GREATER | CONDITION_ORDER_ASCENDING) || walked >= 0) return -1;
        walked = column;
    }
    if (walked < 0 || table.byColumn[walked] == nullptr || table.byColumn[walked]->kind != ColumnKind::Int32)
        return -1;
    return walked;
}

/* The bytes of the equality tests' values: every binding but the walked column's. */
void EqualityComparands(const PreparedQuery& query, const unsigned char* buffer, const ColumnMap* walked,
                        std::string& bytes) {
    bytes.clear();
    for (const Binding& binding : query.bindings)
        if (binding.column != walked)
            bytes.append(reinterpret_cast<const char*>(buffer + binding.column->offset),
                         binding.column->kind == ColumnKind::Double ? 8 : 4);
}

/* Reads the rows past `from` ahead, at most kWalkAhead; false on an SQL
 * error, which is kept. */
bool ReadWalkAhead(StoreConnection& connection, const TableMap& table, const PreparedQuery& query,
                   const unsigned char* buffer, const ColumnMap& walked, int32_t from, WalkAhead& walk) {
    StatementUse use(query.statement);
    if (!BindQuery(connection, query, table, buffer, QUERY_FETCH, kWalkAhead)) return false;
    walk.records.clear();
    walk.steps.clear();
    int rc;
    while ((rc = sqlite3_step(query.statement)) == SQLITE_ROW) {
        walk.records.resize(walk.records.size() + table.recordBytes);
        unsigned char* record = walk.records.data() + walk.records.size() - table.recordBytes;
        SerialiseRow(table, query, buffer, record);
        walk.steps.push_back(ReadInt32(record, walked.offset));
    }
    if (rc != SQLITE_DONE) {
        KeepError(connection, rc, query.statement);
        return false;
    }
    walk.from = from;
    walk.complete = walk.steps.size() < static_cast<size_t>(kWalkAhead);
    return true;
}

/* A walk's next records, from the rows read ahead, which are read when they
 * do not answer. A fetch that finds nothing leaves the buffer as it was. */
int32_t FetchWalk(StoreConnection& connection, const TableMap& table, const QueryShape& shape,
                  const PreparedQuery& query, const ColumnMap& walked, unsigned char* buffer, int32_t count) {
    const int32_t from = ReadInt32(buffer, walked.offset);
    EqualityComparands(query, buffer, &walked, connection.comparands);
    WalkAhead& walk = connection.walks[shape];
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0 && (walk.comparands != connection.comparands || from < walk.from)) continue;
        if (pass == 1) {
            walk.comparands.clear();
            if (!ReadWalkAhead(connection, table, query, buffer, walked, from, walk)) {
                connection.walks.erase(shape);
                return 0;
            }
            walk.comparands = connection.comparands;
        }
        const size_t first = std::upper_bound(walk.steps.begin(), walk.steps.end(), from) - walk.steps.begin();
        const size_t available = walk.steps.size() - first;
        if (available < static_cast<size_t>(count) && !walk.complete) continue;
        const size_t records = available < static_cast<size_t>(count) ? available : static_cast<size_t>(count);
        if (records > 0)
            std::memcpy(buffer, walk.records.data() + first * table.recordBytes, records * table.recordBytes);
        return static_cast<int32_t>(records);
    }
    return 0;
}

/* A fetch; `previousCount` is the count just before it, if any, and `held`
 * tells whether that count holds records. */
int32_t Fetch(StoreConnection& connection, const TableMap& table, const QueryShape& shape, unsigned char* records,
              int32_t count, const QueryShape* previousCount, bool held) {
    PreparedQuery* query = QueryOfShape(connection, table, shape);
    if (query == nullptr) return 0;
    int32_t written = 0;
    if (held && FetchHeld(connection, table, shape, *query, records, count, written)) return written;
    if (previousCount != nullptr) PairWithCount(connection, *previousCount, shape);
    const int32_t walked = connection.readOnly && count <= kWalkAhead ? WalkColumn(table, shape.conditions) : -1;
    if (walked >= 0) return FetchWalk(connection, table, shape, *query, *table.byColumn[walked], records, count);
    StatementUse use(query->statement);
    if (!BindQuery(connection, *query, table, records, QUERY_FETCH, count)) return 0;
    return RunFetch(connection, table, *query, records, count);
}

int32_t Count(StoreConnection& connection, const TableMap& table, const QueryShape& shape,
              const unsigned char* records) {
    if (QueryOfShape(connection, table, shape) == nullptr) return 0;  // refused: nothing is counted or paired
    int32_t matches = 0;
    if (connection.readOnly) {
        if (IsLimitPairCount(table, shape.conditions) &&
            CountLimitVersions(connection, table, ReadInt32(records, kLimitScope),
                               ReadInt32(records, kLimitCharacteristic), matches))
            return matches;
        connection.afterCount = true;
        connection.lastCount = shape;
        auto paired = connection.fetchAfterCount.find(shape);
        if (paired != connection.fetchAfterCount.end()) {
            const QueryShape fetchShape = paired->second;
            if (CountAhead(connection, table, fetchShape, records, matches)) return matches;
        }
    }
    PreparedQuery* query = QueryOfShape(connection, table, shape);
    if (query == nullptr) return 0;
    StatementUse use(query->statement);
    if (!BindQuery(connection, *query, table, records, QUERY_COUNT, 0)) return 0;
    return RunCount(connection, query->statement);
}

}  // namespace
}  // namespace sqlite_store

using namespace sqlite_store;

extern "C" {

int32_t HOSTAPI QueryRecords(void*, void* database, int32_t, void* buffer, int32_t recordType, int32_t count,
                             const int32_t* conditions, int32_t mode) {
    if (pg_store::PgConnection* pg = pg_store::PgConnectionFromHandle(database))
        return pg_store::QueryRecords(*pg, buffer, recordType, count, conditions, mode);
    StoreConnection* connection = ConnectionFromHandle(database);
    if (connection == nullptr) return 0;
    // What a count leaves, its shape and the records it holds, serves only the very next query.
    const bool afterCount = connection->afterCount, held = connection->ahead.held;
    connection->afterCount = false;
    connection->ahead.held = false;
    const TableMap* table = QueryableTable(recordType);
    if (table == nullptr || buffer == nullptr || conditions == nullptr) return 0;
    if (mode == QUERY_FETCH && count <= 0) return 0;
    // A count takes `count` templates: a between test needs its upper bound among them.
    if (mode == QUERY_COUNT && count < 2 && HasBetweenTest(conditions)) return 0;
    unsigned char* records = static_cast<unsigned char*>(buffer);
    const QueryShape shape = ShapeOf(recordType, conditions, mode);
    if (mode == QUERY_FETCH)
        return Fetch(*connection, *table, shape, records, count, afterCount ? &connection->lastCount : nullptr, held);
    if (mode == QUERY_COUNT) return Count(*connection, *table, shape, records);
    return 0;
}

int32_t HOSTAPI EnumerateItems(void*, void* database, const void* options, void* selection, int32_t* ids) {
    if (options == nullptr || ids == nullptr) return 0;
    int32_t maxItems;
    std::memcpy(&maxItems, options, sizeof maxItems);  // ReportOptions.maxItems at +0x00
    if (maxItems <= 0) return 0;
    pg_store::PgConnection* pg = pg_store::PgConnectionFromHandle(database);
    if (pg != nullptr) pg_store::NoteReportWindow(*pg, options);

    const refhost::SelectionSpec* spec = SelectionFromHandle(selection);
    if (spec != nullptr && !spec->items.empty()) {
        int32_t written = 0;
        for (int32_t item : spec->items) {
            if (written >= maxItems) break;
            ids[written++] = item;
        }
        return written;
    }
    if (pg != nullptr) return pg_store::EnumerateItems(*pg, maxItems, ids);
    StoreConnection* connection = ConnectionFromHandle(database);
    if (connection == nullptr) return 0;
    connection->ahead.held = false;
    connection->afterCount = false;
    sqlite3_stmt* statement =
        CachedStatement(*connection, "SELECT DISTINCT item_id FROM assignments ORDER BY item_id LIMIT ?");
    if (statement == nullptr) return 0;
    StatementUse use(statement);
    int rc = sqlite3_bind_int(statement, 1, maxItems);
    int32_t written = 0;
    while (rc == SQLITE_OK && written < maxItems && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        ids[written++] = sqlite3_column_int(statement, 0);
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        KeepError(*connection, rc, statement);
        return 0;
    }
    return written;
}

}  // extern "C"

namespace refhost {

int64_t CountItemsWithAssignments(void* database) {
    if (pg_store::PgConnection* pg = pg_store::PgConnectionFromHandle(database))
        return pg_store::CountItemsWithAssignments(*pg);
    StoreConnection* connection = ConnectionFromHandle(database);
    if (connection == nullptr) return -1;
    connection->ahead.held = false;
    connection->afterCount = false;
    sqlite3_stmt* statement = CachedStatement(*connection, "SELECT count(DISTINCT item_id) FROM assignments");
    if (statement == nullptr) return -1;
    StatementUse use(statement);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW) {
        KeepError(*connection, rc, statement);
        return -1;
    }
    return sqlite3_column_int64(statement, 0);
}

}  // namespace refhost
