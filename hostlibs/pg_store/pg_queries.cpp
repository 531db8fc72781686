/* The module's questions over a PostgreSQL report connection: on a report
 * connection an item's questions are answered from its records read ahead
 * (item_ahead.h); every other question is translated through the column map
 * into one statement, comparands bound. */
#include "pg_connection.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>

#include "host_services.h"
#include "query_translation.h"
#include "records.h"

namespace pg_store {
namespace {

using store_common::ColumnKind;
using store_common::ColumnMap;
using store_common::QueryShape;
using store_common::ItemAhead;
using store_common::ItemBatch;
using store_common::RecordField;
using store_common::RecordRows;
using store_common::TableMap;

const PgQuery& QueryOfShape(PgConnection& connection, const TableMap& table, const QueryShape& shape) {
    if (const PgQuery* found = connection.queries.Find(shape)) return *found;
    if (connection.queries.Full()) connection.queries.Clear([](PgQuery&) {});
    PgQuery query;
    query.accepted = store_common::TranslateConditions(table, shape.conditions, shape.mode,
                                                       store_common::Placeholders::Numbered, query.plan);
    return connection.queries.Keep(shape, query);
}

Param FieldParam(const ColumnMap& column, const unsigned char* record) {
    return column.kind == ColumnKind::Double ? Param::Real(ReadDouble(record, column.offset))
                                             : Param::Int(ReadInt32(record, column.offset));
}

/* Writes result row `row` into `record`: zeros, the selected fields, and
 * the fields fixed by an equality test from the template. */
void ReadRow(const TableMap& table, const std::vector<RecordField>& fields,
             const std::vector<const ColumnMap*>& fromTemplate, const PGresult* result, int row,
             const unsigned char* templ, unsigned char* record) {
    std::memset(record, 0, table.recordBytes);
    for (const RecordField& field : fields) {
        if (field.kind == ColumnKind::Double)
            WriteDouble(record, field.offset, ResultDouble(result, row, field.resultIndex));
        else
            WriteInt32(record, field.offset, ResultInt32(result, row, field.resultIndex));
    }
    for (const ColumnMap* column : fromTemplate) WriteInt32(record, column->offset, ReadInt32(templ, column->offset));
}

/* Appends every row of `result` (the table's select list) to `rows`. */
void AppendRows(RecordRows& rows, const PGresult* result) {
    static const std::vector<const ColumnMap*> none;
    for (int row = 0; row < PQntuples(result); ++row) {
        unsigned char* record = rows.Append();
        ReadRow(*rows.table, rows.table->fields, none, result, row, record, record);
    }
}

int32_t DirectQuery(PgConnection& connection, unsigned char* buffer, const TableMap& table, const PgQuery& query,
                    int32_t count, int32_t mode) {
    Statement statement{query.plan.sql, {}};
    for (const store_common::Binding& binding : query.plan.bindings)
        statement.params.push_back(
            FieldParam(*binding.column, buffer + static_cast<size_t>(binding.slot) * table.recordBytes));
    if (mode == QUERY_FETCH) statement.params.push_back(Param::Int(count));
    Result result = Run(connection, statement);
    if (result == nullptr) return 0;
    if (mode == QUERY_COUNT) {
        const int64_t matches = PQntuples(result.get()) == 1 ? ResultInt64(result.get(), 0, 0) : 0;
        return matches > INT32_MAX ? INT32_MAX : static_cast<int32_t>(matches);
    }
    const int rows = std::min(PQntuples(result.get()), count);
    if (rows <= 0) return 0;
    // The records land on the templates: the fields fixed by an equality test come from a copy of the first.
    const std::vector<unsigned char> templ(buffer, buffer + table.recordBytes);
    for (int row = 0; row < rows; ++row)
        ReadRow(table, query.plan.fields, query.plan.fromTemplate, result.get(), row, templ.data(),
                buffer + static_cast<size_t>(row) * table.recordBytes);
    return rows;
}

std::string Select(const TableMap& table, const std::string& where) {
    return std::string("SELECT ") + table.selectList + " FROM " + table.name + " " + where;
}

/* Items a report's first batch reads ahead; later batches grow from it
 * while the module waits for them, up to kMostBatchItems items and
 * kMostBatchBytes of records (a batch held and the next in flight: twice
 * that at most). */
const size_t kFirstBatchItems = 32;
const size_t kMostBatchItems = 4096;
const size_t kMostBatchBytes = size_t(16) << 20;

typedef std::chrono::steady_clock Clock;

/* Up to `most` of the report's items from `item` on (`item` alone when it
 * is none of them); `skipFirst` leaves `item` itself out. */
std::vector<int32_t> ItemsFrom(const PgConnection& connection, int32_t item, size_t most, bool skipFirst) {
    std::vector<int32_t> items;
    if (!skipFirst) items.push_back(item);
    auto place = connection.itemPlace.find(item);
    if (place == connection.itemPlace.end()) return items;
    for (size_t i = place->second + 1; i < connection.reportItems.size() && items.size() < most; ++i)
        items.push_back(connection.reportItems[i]);
    return items;
}

/* The ids as a PostgreSQL array in text: {1,2,3}. */
std::string ArrayText(const std::vector<int32_t>& ids) {
    std::string text = "{";
    for (size_t i = 0; i < ids.size(); ++i) text += (i != 0 ? "," : "") + std::to_string(ids[i]);
    return text + "}";
}

/* The tables a batch reads, in the order of its statements. */
const std::vector<const TableMap*>& BatchTables() {
    static const std::vector<const TableMap*> tables = {
        store_common::TableByName("assignments"),         store_common::TableByName("requirement_sets"),
        store_common::TableByName("requirements"),        store_common::TableByName("requirement_options"),
        store_common::TableByName("characteristic_links"), &store_common::SpecLimitTable(),
        &store_common::SecondaryLimitTable(),             store_common::TableByName("samples")};
    return tables;
}

/* The statements that read every record a report asks about of `items`:
 * one per table of BatchTables, samples only `withSamples`. */
std::vector<Statement> BatchStatements(const std::vector<int32_t>& items, const store_common::SampleWindow& window) {
    const bool withSamples = window.known;
    const std::vector<const TableMap*>& tables = BatchTables();
    const std::string ofItems = "item_id = ANY($1::integer[])";
    const std::string ofRequirements = "requirement_id IN (SELECT requirement_id FROM requirements WHERE " + ofItems + ")";
    const std::string linkedPairs =
        "WHERE (scope_id, characteristic_id) IN (SELECT r.scope_id, l.characteristic_id FROM requirements r JOIN "
        "characteristic_links l ON l.requirement_id = r.requirement_id WHERE r." + ofItems +
        ") ORDER BY scope_id, characteristic_id, valid_from, ";
    const Param itemsParam = Param::Str(ArrayText(items));
    std::vector<Statement> statements = {
        {Select(*tables[0], "WHERE " + ofItems), {itemsParam}},
        {Select(*tables[1], "WHERE requirement_set_id IN (SELECT requirement_set_id FROM assignments WHERE " + ofItems + ")"),
         {itemsParam}},
        {Select(*tables[2], "WHERE " + ofItems), {itemsParam}},
        {Select(*tables[3], "WHERE " + ofRequirements), {itemsParam}},
        {Select(*tables[4], "WHERE " + ofRequirements), {itemsParam}},
        {Select(*tables[5], linkedPairs + "spec_limit_id"), {itemsParam}},
        {Select(*tables[6], linkedPairs + "secondary_limit_id"), {itemsParam}},
    };
    // From the earliest interval start the window needs to the window end (the bound ItemAhead::Seal finds),
    // in no order: the server sorts nothing, and ItemAhead puts each group in time order.
    if (withSamples)
        statements.push_back(
            {Select(*tables[7],
                    "WHERE " + ofItems + " AND deleted = 0 AND sample_time BETWEEN coalesce(least((SELECT "
                    "min(latest) FROM (SELECT max(effective_time) AS latest FROM assignments WHERE " + ofItems +
                    " AND effective_time <= $2 GROUP BY item_id) AS starts), $2), $2) AND $3"),
             {itemsParam, Param::Int(window.start), Param::Int(window.end)}});
    return statements;
}

store_common::SampleWindow WindowOf(const PgConnection& connection) {
    store_common::SampleWindow window;
    window.known = connection.windowKnown;
    window.start = connection.windowStart;
    window.end = connection.windowEnd;
    return window;
}

/* The records of a batch's results, held in `ahead`. */
void HoldRecords(ItemAhead& ahead, const std::vector<int32_t>& items, const store_common::SampleWindow& window,
                 const std::vector<Result>& results) {
    ahead.Start(items, window.known, window.start, window.end);
    for (size_t i = 0; i < results.size(); ++i) AppendRows(ahead.Rows(*BatchTables()[i]), results[i].get());
    ahead.Seal();
}

/* Holds the records of a batch's results as the items read ahead. */
void HoldBatch(PgConnection& connection, const std::vector<int32_t>& items, bool withSamples,
               const std::vector<Result>& results) {
    store_common::SampleWindow window = WindowOf(connection);
    window.known = withSamples;
    HoldRecords(connection.ahead, items, window, results);
    connection.itemsReadAhead += static_cast<int64_t>(items.size());
}

/* Reads a batch in one exchange over `connection`, under its lock, with
 * its errors the batch's; the records are decoded after it, while others
 * may use the connection. */
bool ExchangeBatch(PgConnection& connection, ItemBatch& batch, const store_common::SampleWindow& window) {
    std::vector<Result> results;
    {
        std::lock_guard<std::mutex> lock(connection.access);
        store_common::ErrorsOfBatch errors(connection.error, batch);
        if (!RunPipeline(connection, BatchStatements(batch.items, window), results)) return false;
    }
    HoldRecords(batch.records, batch.items, window, results);
    return true;
}

/* The first worker's batches: over the report's own connection. */
class PgItemBatches : public store_common::BatchReader {
public:
    explicit PgItemBatches(PgConnection& connection) : connection_(connection) {}
    bool ReadBatch(ItemBatch& batch, const store_common::SampleWindow& window, const std::atomic<bool>&) override {
        return ExchangeBatch(connection_, batch, window);
    }

private:
    PgConnection& connection_;
};

/* Whether `id` has the form of a snapshot's name as the server gives it
 * (hex digits and dashes), so that it may stand in SET TRANSACTION
 * SNAPSHOT, which takes no parameter. */
bool IsSnapshotName(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return false;
    return true;
}

/* A further worker's batches: over a connection of its own, opened on its
 * first batch, in a read-only transaction on the report's snapshot. */
class PgSiblingBatches : public store_common::BatchReader {
public:
    explicit PgSiblingBatches(const PgConnection& report) : report_(report) {}
    bool ReadBatch(ItemBatch& batch, const store_common::SampleWindow& window, const std::atomic<bool>&) override {
        if (!tried_) Open();
        // A worker without its connection reads nothing: the module's thread asks for these items.
        return sibling_ != nullptr && ExchangeBatch(*sibling_, batch, window);
    }
    int64_t RoundTrips() const { return sibling_ != nullptr ? sibling_->roundTrips : 0; }

private:
    void Open() {
        tried_ = true;
        const std::string snapshot = report_.exportedSnapshot;
        if (!IsSnapshotName(snapshot)) return;
        std::string error;
        PGconn* conn = ConnectWorkerToServer(report_.uri, error);
        if (conn == nullptr) return;
        std::unique_ptr<PgConnection> sibling(new PgConnection());
        sibling->conn = conn;
        sibling->roundTrips = 1;  // its start
        std::vector<Result> ignored;
        if (!RunPipeline(*sibling, {{"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}},
                                    {"SET TRANSACTION SNAPSHOT '" + snapshot + "'", {}},
                                    {SessionSettingsStatement(), {}}},
                         ignored))
            return;
        sibling->report = true;
        sibling_ = std::move(sibling);
    }

    const PgConnection& report_;
    bool tried_ = false;
    std::unique_ptr<PgConnection> sibling_;
};

/* Workers of a PostgreSQL report: one on the report's connection, two more
 * on connections of their own, so the server reads in three processes. */
const size_t kMostPgWorkers = 3;

/* A run reads on the further connections only when it has more items than
 * this: a small run opens none. */
const size_t kItemsForMoreConnections = 4 * 32;

/* Sends the batch of the report's items after those held, sized by what
 * the last ones took; it is read while the module counts those held. */
void SendNextBatch(PgConnection& connection, const std::vector<int32_t>& held) {
    size_t most = connection.batchItems;
    const size_t bytesPerItem = held.empty() ? 0 : connection.ahead.Bytes() / held.size();
    if (bytesPerItem > 0) most = std::min(most, std::max<size_t>(1, kMostBatchBytes / bytesPerItem));
    if (held.empty() || most == 0) return;
    const std::vector<int32_t> items = ItemsFrom(connection, held.back(), most, true);
    if (items.empty()) return;
    if (SendInFlight(connection, BatchStatements(items, WindowOf(connection)))) {
        connection.inFlight.items = items;
        connection.inFlight.withSamples = connection.windowKnown;
    }
}

/* Reads every record a report asks about of `item` and the items after it:
 * from the batch in flight when it starts at `item` (a batch that kept the
 * module waiting makes the next one larger), else in an exchange of its
 * own; then sends the next batch. */
void ReadItemsAhead(PgConnection& connection, int32_t item) {
    const Clock::time_point opened = Clock::now();
    InFlight& flight = connection.inFlight;
    if (connection.batchItems == 0) connection.batchItems = kFirstBatchItems;
    connection.ahead.Clear();
    if ((flight.pending || flight.settled) && !flight.items.empty() && flight.items.front() == item) {
        SettleInFlight(connection);
        const Clock::duration waited = Clock::now() - opened, counted = opened - connection.countingSince;
        if (flight.ok) HoldBatch(connection, flight.items, flight.withSamples, flight.results);
        if (waited * 10 > counted) connection.batchItems = std::min(kMostBatchItems, connection.batchItems * 2);
    } else {
        SettleInFlight(connection);  // a batch of other items is of no use now
        const std::vector<int32_t> items = ItemsFrom(connection, item, connection.batchItems, false);
        std::vector<Result> results;
        // On failure the questions go to the server, and fail there.
        if (RunPipeline(connection, BatchStatements(items, WindowOf(connection)), results))
            HoldBatch(connection, items, connection.windowKnown, results);
    }
    flight = InFlight();
    connection.countingSince = Clock::now();
    if (connection.ahead.Holds(item)) SendNextBatch(connection, connection.ahead.Items());
}

}  // namespace

void ReadAheadOnWorkers(PgConnection& connection) {
    const size_t workers = store_common::AheadWorkers(kMostPgWorkers);
    if (workers == 0) return;
    connection.batches.emplace_back(new PgItemBatches(connection));
    while (connection.batches.size() < workers) connection.batches.emplace_back(new PgSiblingBatches(connection));
    std::vector<store_common::BatchReader*> readers;
    for (const auto& reader : connection.batches) readers.push_back(reader.get());
    connection.onWorker.reset(new store_common::WorkerReadAhead(readers, kPgBatchSizes));
}

int64_t PgConnection::WorkerRoundTrips() const {
    int64_t trips = 0;
    for (size_t i = 1; i < batches.size(); ++i) trips += static_cast<const PgSiblingBatches&>(*batches[i]).RoundTrips();
    return trips;
}

int32_t PgConnection::QueryRecords(const TableMap& table, unsigned char* buffer, int32_t count,
                                   const int32_t* conditions, int32_t mode) {
    const QueryShape shape = store_common::ShapeOf(table.recordType, conditions, mode);
    const PgQuery& query = QueryOfShape(*this, table, shape);
    if (!query.accepted) return 0;
    int32_t result = 0;
    if (onWorker != nullptr) {
        store_common::KeptError batchFailure;
        const bool answered = onWorker->Answer(table, shape, buffer, count, result, batchFailure);
        if (answered && !batchFailure.failed()) return result;  // the worker holds the lock only to read
        std::lock_guard<std::mutex> lock(access);
        store_common::KeepKept(error, batchFailure);
        return answered ? result : DirectQuery(*this, buffer, table, query, count, mode);
    }
    if (report) {
        int32_t item = 0;
        if (store_common::OpensItem(table, conditions, buffer, item) && !ahead.Holds(item)) ReadItemsAhead(*this, item);
        if (ahead.Answer(table, conditions, mode, buffer, count, result)) return result;
    }
    return DirectQuery(*this, buffer, table, query, count, mode);
}

void PgConnection::NoteReportWindow(const ReportOptions& options) {
    windowKnown = true;
    windowStart = options.windowStart;
    // The run cuts the window end back to the clock, as the module does.
    windowEnd = std::min(options.windowEnd, CurrentTime());
    if (onWorker != nullptr) onWorker->NoteWindow(options, CurrentTime());
}

void PgConnection::EndReadingAhead() {
    if (onWorker != nullptr) onWorker->Stop();
}

namespace {

Statement ListItemsStatement(int32_t maxItems) {
    return {"SELECT DISTINCT item_id FROM assignments ORDER BY item_id LIMIT $1", {Param::Int(maxItems)}};
}

}  // namespace

int32_t PgConnection::EnumerateItems(int32_t maxItems, int32_t* ids) {
    EndReadingAhead();  // a new run
    // The list read with the count answers when it holds the first maxItems items, or all there are.
    int rows = 0;
    if (itemsListed && (listed.size() >= static_cast<size_t>(maxItems) || listed.size() < static_cast<size_t>(listedUpTo))) {
        rows = std::min(static_cast<int>(listed.size()), maxItems);
        std::copy(listed.begin(), listed.begin() + rows, ids);
    } else {
        Result result = Run(*this, ListItemsStatement(maxItems));
        if (result == nullptr) return 0;
        rows = std::min(PQntuples(result.get()), maxItems);
        for (int row = 0; row < rows; ++row) ids[row] = ResultInt32(result.get(), row, 0);
    }
    itemsListed = false;
    listed = std::vector<int32_t>();
    NoteReportItems(ids, rows);
    return rows;
}

void PgConnection::NoteReportItems(const int32_t* ids, int32_t count) {
    if (onWorker != nullptr) {
        onWorker->Stop();
        // The further workers' connections read the report's snapshot, exported once a run is large enough.
        const bool large = count > 0 && static_cast<size_t>(count) > kItemsForMoreConnections;
        // A server before version 10 exports no snapshot on a standby: the report stays on one connection.
        // (A failed export would end the report's transaction, and its error is the report's.)
        if (large && batches.size() > 1 && exportedSnapshot.empty() && PQserverVersion(conn) >= 100000) {
            Result exported = Run(*this, {"SELECT pg_catalog.pg_export_snapshot()", {}});
            if (exported != nullptr && PQntuples(exported.get()) == 1)
                exportedSnapshot.assign(PQgetvalue(exported.get(), 0, 0),
                                        static_cast<size_t>(PQgetlength(exported.get(), 0, 0)));
        }
        onWorker->NoteItems(ids, count, large && !exportedSnapshot.empty() ? SIZE_MAX : 1);
        return;
    }
    SettleInFlight(*this);  // a new run: its items are read afresh
    inFlight = InFlight();
    batchItems = 0;
    reportItems.assign(ids, ids + (count > 0 ? count : 0));
    itemPlace.clear();
    for (size_t i = 0; i < reportItems.size(); ++i) itemPlace.emplace(reportItems[i], i);
    ahead.Clear();  // a new run: its items are read afresh
}

int64_t PgConnection::CountItemsWithAssignments() {
    std::vector<Statement> statements = {{"SELECT count(DISTINCT item_id) FROM assignments", {}}};
    const int32_t toList = itemsToList;
    itemsToList = 0;
    if (toList > 0) statements.push_back(ListItemsStatement(toList));
    AppendNameQueries(*this, statements);
    std::vector<Result> results;
    if (!RunPipeline(*this, statements, results)) return -1;
    if (toList > 0) {
        listed.clear();
        for (int row = 0; row < PQntuples(results[1].get()); ++row) listed.push_back(ResultInt32(results[1].get(), row, 0));
        itemsListed = true;
        listedUpTo = toList;
    }
    HoldNames(*this, results, toList > 0 ? 2 : 1);
    return ResultInt64(results[0].get(), 0, 0);
}

std::shared_ptr<const store_common::LimitVersions> PgConnection::VersionsOf(const TableMap& table, int32_t scopeId,
                                                                            int32_t characteristicId) {
    if (store_common::ValidFromField(table) == table.fields.size()) return nullptr;
    const store_common::ScopeCharacteristic pair(scopeId, characteristicId);
    if (onWorker != nullptr)
        if (const std::vector<const unsigned char*>* held = onWorker->LimitVersions(table, pair))
            return store_common::VersionsOfRecords(table, *held);
    if (const std::vector<const unsigned char*>* held = ahead.LimitVersions(table, pair))
        return store_common::VersionsOfRecords(table, *held);
    std::lock_guard<std::mutex> lock(access);
    Result result = Run(*this, {Select(table, "WHERE scope_id = $1 AND characteristic_id = $2 ORDER BY valid_from, " +
                                                  std::string(table.key)),
                                {Param::Int(scopeId), Param::Int(characteristicId)}});
    if (result == nullptr) return nullptr;
    RecordRows fetched;
    fetched.table = &table;
    AppendRows(fetched, result.get());
    std::vector<const unsigned char*> records;
    for (size_t i = 0; i < fetched.Count(); ++i) records.push_back(fetched.At(i));
    return store_common::VersionsOfRecords(table, records);
}

}  // namespace pg_store
