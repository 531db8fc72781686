/* The module's questions over a SQLite report connection. A query whose
 * columns, codes or mode the store does not know finds nothing without
 * reaching SQL; an SQL error also finds nothing, and is kept as the
 * connection's error for the host program to check after the run. */
#include <climits>
#include <cstddef>
#include <cstring>

#include "host_services.h"
#include "record_serialisation.h"
#include "record_store.h"
#include "store_connection.h"
#include "stored_limits.h"

namespace sqlite_store {
namespace {

/* The largest record layout a query fetches. */
constexpr size_t kLargestRecordBytes =
    std::max({sizeof(AssignmentRecord), sizeof(RequirementSetRecord), sizeof(RequirementRecord),
              sizeof(RequirementOptionRecord), sizeof(CharacteristicLinkRecord), sizeof(SpecLimitRecord),
              sizeof(SecondaryLimitRecord), sizeof(SampleRecord), sizeof(ScopeRecord), sizeof(CharacteristicRecord)});
const size_t kLimitScope = offsetof(SpecLimitRecord, scopeId);
const size_t kLimitCharacteristic = offsetof(SpecLimitRecord, characteristicId);

void ForgetQueries(StoreConnection& connection) {
    connection.queries.Clear([](PreparedQuery& query) { sqlite3_finalize(query.statement); });
    connection.readAhead.ForgetShapes();
}

/* The prepared query of this shape; null when the shape is refused or does
 * not prepare. */
PreparedQuery* QueryOfShape(StoreConnection& connection, const TableMap& table, const QueryShape& shape) {
    if (PreparedQuery* found = connection.queries.Find(shape)) return found;
    PreparedQuery query;
    if (!TranslateConditions(table, shape.conditions, shape.mode, Placeholders::Question, query)) return nullptr;
    if (connection.queries.Full()) ForgetQueries(connection);
    const int rc = sqlite3_prepare_v3(connection.db, query.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                                      &query.statement, nullptr);
    if (rc != SQLITE_OK) {
        KeepError(connection, rc, query.sql);
        sqlite3_finalize(query.statement);
        return nullptr;
    }
    return &connection.queries.Keep(shape, query);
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

int32_t RunCount(StoreConnection& connection, sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW) {
        KeepError(connection, rc, statement);
        return 0;
    }
    const sqlite3_int64 matches = sqlite3_column_int64(statement, 0);
    return matches > INT32_MAX ? INT32_MAX : static_cast<int32_t>(matches);
}

/* Steps the fetch straight into the caller's buffer, so a fetch of any size
 * takes no memory of its own. The template in the buffer's first record is
 * copied first, since the first row overwrites it; a fetch that finds
 * nothing leaves the buffer as it was. A fetch that fails part way leaves the
 * rows it read, and its error is kept. */
int32_t RunFetch(StoreConnection& connection, const TableMap& table, const PreparedQuery& query,
                 unsigned char* buffer, int32_t count) {
    unsigned char templateRecord[kLargestRecordBytes];
    if (table.recordBytes > sizeof templateRecord) return 0;
    std::memcpy(templateRecord, buffer, table.recordBytes);
    int32_t written = 0;
    int rc = SQLITE_DONE;
    while (written < count && (rc = sqlite3_step(query.statement)) == SQLITE_ROW) {
        SerialiseRow(table, query, templateRecord, buffer + static_cast<size_t>(written) * table.recordBytes);
        ++written;
    }
    if (written < count && rc != SQLITE_DONE) {
        KeepError(connection, rc, query.statement);
        return 0;
    }
    return written;
}

/* A count of one scope's and characteristic's specification limits: the
 * number of versions the limit lookups read. */
bool IsLimitPairCount(const TableMap& table, const int32_t* conditions) {
    if (&table != &SpecLimitTable()) return false;
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column) {
        const bool keyColumn = column == COL_SPEC_LIMIT_SCOPE || column == COL_SPEC_LIMIT_CHARACTERISTIC;
        if (conditions[column] != (keyColumn ? CONDITION_EQUAL : 0)) return false;
    }
    return true;
}

/* The store's side of reading ahead: the fetches it asks for, stepped over
 * the connection's prepared queries. */
class ConnectionFetches : public FetchSource {
public:
    explicit ConnectionFetches(StoreConnection& connection) : connection_(connection) {}
    bool StepFetch(const TableMap& table, const QueryShape& shape, const unsigned char* buffer, int32_t limit,
                   RecordSpace& space, int64_t& rows) override {
        PreparedQuery* query = QueryOfShape(connection_, table, shape);
        if (query == nullptr) return false;
        StatementUse use(query->statement);
        if (!BindQuery(connection_, *query, table, buffer, QUERY_FETCH, limit)) return false;
        rows = 0;
        int rc;
        while ((rc = sqlite3_step(query->statement)) == SQLITE_ROW) {
            ++rows;
            if (unsigned char* record = space.Next()) SerialiseRow(table, *query, buffer, record);
        }
        if (rc == SQLITE_DONE) return true;
        KeepError(connection_, rc, query->statement);
        return false;
    }

private:
    StoreConnection& connection_;
};

int32_t Fetch(StoreConnection& connection, const TableMap& table, const QueryShape& shape, unsigned char* records,
              int32_t count) {
    PreparedQuery* query = QueryOfShape(connection, table, shape);
    if (query == nullptr) return 0;  // refused: nothing is read ahead
    int32_t written = 0;
    ConnectionFetches fetches(connection);
    // The read-ahead of a fetch steps only this shape, which is prepared already: the
    // queries are not forgotten meanwhile, and `query` still holds. (A count's may step
    // another shape, so Count looks its query up again.)
    if (connection.readOnly && connection.readAhead.Answer(fetches, table, shape, records, count, written))
        return written;
    StatementUse use(query->statement);
    if (!BindQuery(connection, *query, table, records, QUERY_FETCH, count)) return 0;
    return RunFetch(connection, table, *query, records, count);
}

int32_t Count(StoreConnection& connection, const TableMap& table, const QueryShape& shape,
              unsigned char* records) {
    if (QueryOfShape(connection, table, shape) == nullptr) return 0;  // refused: nothing is counted or paired
    int32_t matches = 0;
    if (connection.readOnly) {
        if (IsLimitPairCount(table, shape.conditions) &&
            CountLimitVersions(connection, table, ReadInt32(records, kLimitScope),
                               ReadInt32(records, kLimitCharacteristic), matches))
            return matches;
        ConnectionFetches fetches(connection);
        if (connection.readAhead.Answer(fetches, table, shape, records, 0, matches)) return matches;
    }
    PreparedQuery* query = QueryOfShape(connection, table, shape);
    if (query == nullptr) return 0;
    StatementUse use(query->statement);
    if (!BindQuery(connection, *query, table, records, QUERY_COUNT, 0)) return 0;
    return RunCount(connection, query->statement);
}

}  // namespace

int32_t StoreConnection::QueryRecords(const TableMap& table, unsigned char* buffer, int32_t count,
                                      const int32_t* conditions, int32_t mode) {
    const QueryShape shape = ShapeOf(table.recordType, conditions, mode);
    if (onWorker != nullptr) {
        int32_t answer = 0;
        KeptError batchFailure;
        const bool answered = onWorker->Answer(table, shape, buffer, count, answer, batchFailure);
        if (answered && !batchFailure.failed()) return answer;  // the worker holds the lock only to read
        std::lock_guard<std::mutex> lock(access);
        KeepKept(error, batchFailure);
        return answered ? answer : QueryOnThisThread(table, shape, buffer, count);
    }
    return QueryOnThisThread(table, shape, buffer, count);
}

int32_t StoreConnection::QueryOnThisThread(const TableMap& table, const QueryShape& shape, unsigned char* buffer,
                                           int32_t count) {
    if (shape.mode == QUERY_FETCH) return Fetch(*this, table, shape, buffer, count);
    if (shape.mode == QUERY_COUNT) return Count(*this, table, shape, buffer);
    return 0;
}

void StoreConnection::NoteReportWindow(const ReportOptions& options) {
    if (onWorker != nullptr) onWorker->NoteWindow(options, CurrentTime());
}

void StoreConnection::NoteReportItems(const int32_t* ids, int32_t count) {
    if (onWorker != nullptr) onWorker->NoteItems(ids, count);
}

void StoreConnection::EndReadingAhead() {
    if (onWorker != nullptr) onWorker->Stop();
}

refhost::StoreTraffic StoreConnection::Traffic() const {
    refhost::StoreTraffic traffic;
    if (onWorker != nullptr) traffic.itemsReadAhead = onWorker->ItemsReadAhead();
    return traffic;
}

int32_t StoreConnection::EnumerateItems(int32_t maxItems, int32_t* ids) {
    EndReadingAhead();  // a new run
    const int32_t listed = ListItemsWithAssignments(maxItems, ids);
    NoteReportItems(ids, listed);
    return listed;
}

int32_t StoreConnection::ListItemsWithAssignments(int32_t maxItems, int32_t* ids) {
    sqlite3_stmt* statement = CachedStatement(*this, "SELECT DISTINCT item_id FROM assignments ORDER BY item_id LIMIT ?");
    if (statement == nullptr) return 0;
    StatementUse use(statement);
    int rc = sqlite3_bind_int(statement, 1, maxItems);
    int32_t written = 0;
    const TableMap& assignments = *TableByName("assignments");
    const std::vector<RecordField> itemField = {{0, ColumnByName(assignments, "item_id")->offset, ColumnKind::Int32}};
    while (rc == SQLITE_OK && written < maxItems && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        ReadStoredField(assignments, statement, itemField, itemField[0], &ids[written++]);
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        KeepError(*this, rc, statement);
        return 0;
    }
    return written;
}

int64_t StoreConnection::CountItemsWithAssignments() {
    sqlite3_stmt* statement = CachedStatement(*this, "SELECT count(DISTINCT item_id) FROM assignments");
    if (statement == nullptr) return -1;
    StatementUse use(statement);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW) {
        KeepError(*this, rc, statement);
        return -1;
    }
    return sqlite3_column_int64(statement, 0);
}

}  // namespace sqlite_store
