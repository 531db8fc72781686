/* QueryRecords, EnumerateItems and the limit lookups over PostgreSQL. */
#include "pg_queries.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "host_services.h"
#include "query_translation.h"
#include "records.h"

namespace pg_store {
namespace {

using store_common::ColumnKind;
using store_common::ColumnMap;
using store_common::QueryShape;
using store_common::RecordField;
using store_common::TableMap;

/* A query of one shape in PostgreSQL's terms: the SQL with $n parameters. */
struct PgQuery {
    bool accepted = false;
    store_common::QueryPlan parts;
};

const size_t kMostCachedShapes = 256;

const PgQuery& QueryOfShape(const TableMap& table, const QueryShape& shape) {
    static std::unordered_map<QueryShape, PgQuery, store_common::QueryShapeHash>* cache =
        new std::unordered_map<QueryShape, PgQuery, store_common::QueryShapeHash>();
    auto found = cache->find(shape);
    if (found != cache->end()) return found->second;
    if (cache->size() >= kMostCachedShapes) cache->clear();
    PgQuery query;
    query.accepted =
        store_common::TranslateConditions(table, shape.conditions, shape.mode, store_common::Placeholders::Numbered,
                                          query.parts);
    return cache->emplace(shape, query).first->second;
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
    Statement statement{query.parts.sql, {}};
    for (const store_common::Binding& binding : query.parts.bindings)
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
        ReadRow(table, query.parts.fields, query.parts.fromTemplate, result.get(), row, templ.data(),
                buffer + static_cast<size_t>(row) * table.recordBytes);
    return rows;
}

std::string Select(const TableMap& table, const std::string& where) {
    return std::string("SELECT ") + table.selectList + " FROM " + table.name + " " + where;
}

/* Items whose records one exchange reads ahead: enough that the exchange's
 * cost spreads thin, few enough that what is held stays small. */
const size_t kItemsAhead = 32;

/* `item` and the report's items after it, up to kItemsAhead. */
std::vector<int32_t> ItemsFrom(const PgConnection& connection, int32_t item) {
    std::vector<int32_t> items = {item};
    auto place = connection.itemPlace.find(item);
    if (place == connection.itemPlace.end()) return items;
    for (size_t i = place->second + 1; i < connection.reportItems.size() && items.size() < kItemsAhead; ++i)
        items.push_back(connection.reportItems[i]);
    return items;
}

/* The ids as a PostgreSQL array in text: {1,2,3}. */
std::string ArrayText(const std::vector<int32_t>& ids) {
    std::string text = "{";
    for (size_t i = 0; i < ids.size(); ++i) text += (i != 0 ? "," : "") + std::to_string(ids[i]);
    return text + "}";
}

/* Reads every record a report asks about of `item` and the items after it,
 * in one pipeline. */
void ReadItemsAhead(PgConnection& connection, int32_t item) {
    ItemAhead& ahead = connection.ahead;
    ahead.Clear();
    const std::vector<int32_t> items = ItemsFrom(connection, item);
    const bool withSamples = connection.windowKnown;
    const std::vector<const TableMap*> tables = {
        store_common::TableByName("assignments"),         store_common::TableByName("requirement_sets"),
        store_common::TableByName("requirements"),        store_common::TableByName("requirement_options"),
        store_common::TableByName("characteristic_links"), &store_common::SpecLimitTable(),
        &store_common::SecondaryLimitTable(),             store_common::TableByName("samples")};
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
    // From the earliest interval start the window needs to the window end (the bound ItemAhead::Seal finds).
    if (withSamples)
        statements.push_back(
            {Select(*tables[7],
                    "WHERE " + ofItems + " AND deleted = 0 AND sample_time BETWEEN coalesce(least((SELECT "
                    "min(latest) FROM (SELECT max(effective_time) AS latest FROM assignments WHERE " + ofItems +
                    " AND effective_time <= $2 GROUP BY item_id) AS starts), $2), $2) AND $3 ORDER BY item_id, "
                    "characteristic_id, scope_id, sample_time, subgroup_id, sample_id"),
             {itemsParam, Param::Int(connection.windowStart), Param::Int(connection.windowEnd)}});
    std::vector<Result> results;
    if (!RunPipeline(connection, statements, results)) return;  // the questions go to the server, and fail there
    ahead.Start(items, withSamples, connection.windowStart, connection.windowEnd);
    for (size_t i = 0; i < statements.size(); ++i) AppendRows(ahead.Rows(*tables[i]), results[i].get());
    ahead.Seal();
    connection.itemsReadAhead += static_cast<int64_t>(items.size());
}

/* The item a question is about, when it opens an item: an assignment
 * question naming the item. */
bool OpensItem(const TableMap& table, const int32_t* conditions, const unsigned char* buffer, int32_t& item) {
    if (std::strcmp(table.name, "assignments") != 0) return false;
    if ((conditions[COL_ASSIGNMENT_ITEM] & CONDITION_TEST_MASK) != CONDITION_EQUAL) return false;
    item = ReadInt32(buffer, offsetof(AssignmentRecord, itemId));
    return true;
}

}  // namespace

int32_t QueryRecords(PgConnection& connection, const TableMap& table, unsigned char* buffer, int32_t count,
                     const int32_t* conditions, int32_t mode) {
    const QueryShape shape = store_common::ShapeOf(table.recordType, conditions, mode);
    const PgQuery& query = QueryOfShape(table, shape);
    if (!query.accepted) return 0;
    if (connection.report) {
        int32_t item = 0, result = 0;
        if (OpensItem(table, conditions, buffer, item) && !connection.ahead.Holds(item))
            ReadItemsAhead(connection, item);
        if (connection.ahead.Answer(table, conditions, mode, buffer, count, result)) return result;
    }
    return DirectQuery(connection, buffer, table, query, count, mode);
}

void NoteReportWindow(PgConnection& connection, const void* options) {
    ReportOptions window;
    std::memcpy(&window, options, sizeof window);
    connection.windowKnown = true;
    connection.windowStart = window.windowStart;
    // The run cuts the window end back to the clock, as the module does.
    connection.windowEnd = std::min(window.windowEnd, CurrentTime());
}

int32_t EnumerateItems(PgConnection& connection, int32_t maxItems, int32_t* ids) {
    Result result = Run(connection, {"SELECT DISTINCT item_id FROM assignments ORDER BY item_id LIMIT $1",
                                     {Param::Int(maxItems)}});
    if (result == nullptr) return 0;
    const int rows = std::min(PQntuples(result.get()), maxItems);
    for (int row = 0; row < rows; ++row) ids[row] = ResultInt32(result.get(), row, 0);
    NoteReportItems(connection, ids, rows);
    return rows;
}

void NoteReportItems(PgConnection& connection, const int32_t* ids, int32_t count) {
    connection.reportItems.assign(ids, ids + (count > 0 ? count : 0));
    connection.itemPlace.clear();
    for (size_t i = 0; i < connection.reportItems.size(); ++i) connection.itemPlace.emplace(connection.reportItems[i], i);
    connection.ahead.Clear();  // a new run: its items are read afresh
}

int64_t CountItemsWithAssignments(PgConnection& connection) {
    Result result = Run(connection, {"SELECT count(DISTINCT item_id) FROM assignments", {}});
    return result == nullptr ? -1 : ResultInt64(result.get(), 0, 0);
}

namespace {

/* The resolved limits of one open set: each sample's version, copied. */
struct LimitSet {
    const TableMap* table;
    std::vector<std::vector<unsigned char>> versions;
    std::vector<int64_t> bySample;  // index into versions, -1 where no limits are in force
};

std::set<const void*>& OpenSets() {
    static std::set<const void*>* open = new std::set<const void*>();
    return *open;
}

/* The versions of a pair ordered by valid_from and id, from the item read
 * ahead or else from the server. */
bool VersionsOf(PgConnection& connection, const TableMap& table, ScopeCharacteristic pair,
                std::vector<const unsigned char*>& versions, RecordRows& fetched) {
    if (const std::vector<const unsigned char*>* held = connection.ahead.LimitVersions(table, pair)) {
        versions = *held;
        return true;
    }
    Result result = Run(connection, {Select(table, "WHERE scope_id = $1 AND characteristic_id = $2 ORDER BY "
                                                   "valid_from, " + std::string(table.key)),
                                     {Param::Int(pair.first), Param::Int(pair.second)}});
    if (result == nullptr) return false;
    fetched.table = &table;
    fetched.bytes.clear();
    AppendRows(fetched, result.get());
    versions.clear();
    for (size_t i = 0; i < fetched.Count(); ++i) versions.push_back(fetched.At(i));
    return true;
}

}  // namespace

void* OpenLimitSet(const TableMap& table, PgConnection& connection, const void* samples, int32_t count) {
    if (samples == nullptr || count <= 0) return nullptr;
    std::unique_ptr<LimitSet> set(new LimitSet{&table, {}, {}});
    std::map<ScopeCharacteristic, std::vector<std::pair<int32_t, int64_t>>> resolved;  // valid_from, version index
    const unsigned char* sample = static_cast<const unsigned char*>(samples);
    const size_t validFrom = offsetof(SpecLimitRecord, validFrom);
    for (int32_t i = 0; i < count; ++i, sample += sizeof(SampleRecord)) {
        const ScopeCharacteristic pair(ReadInt32(sample, offsetof(SampleRecord, scopeId)),
                                       ReadInt32(sample, offsetof(SampleRecord, characteristicId)));
        auto found = resolved.find(pair);
        if (found == resolved.end()) {
            std::vector<const unsigned char*> versions;
            RecordRows fetched;
            if (!VersionsOf(connection, table, pair, versions, fetched)) return nullptr;
            std::vector<std::pair<int32_t, int64_t>> list;
            for (const unsigned char* version : versions) {
                list.emplace_back(ReadInt32(version, validFrom), static_cast<int64_t>(set->versions.size()));
                set->versions.emplace_back(version, version + table.recordBytes);
            }
            found = resolved.emplace(pair, list).first;
        }
        // The latest version at or before the sample's time; of equal valid_from the larger id (the later one).
        const int32_t time = ReadInt32(sample, offsetof(SampleRecord, sampleTime));
        const auto& list = found->second;
        auto after = std::upper_bound(list.begin(), list.end(), time,
                                      [](int32_t t, const std::pair<int32_t, int64_t>& v) { return t < v.first; });
        set->bySample.push_back(after == list.begin() ? -1 : (after - 1)->second);
    }
    OpenSets().insert(set.get());
    return set.release();
}

bool IsLimitSet(const void* set) { return set != nullptr && OpenSets().count(set) != 0; }

int32_t GetLimits(const TableMap& table, void* handle, int32_t index, void* record) {
    const LimitSet* set = static_cast<const LimitSet*>(handle);
    if (record == nullptr || !IsLimitSet(set) || set->table != &table) return 0;
    if (index < 0 || static_cast<size_t>(index) >= set->bySample.size()) return 0;
    const int64_t version = set->bySample[static_cast<size_t>(index)];
    if (version < 0) return 0;
    const unsigned char* bytes = set->versions[static_cast<size_t>(version)].data();
    for (const RecordField& field : table.fields)
        std::memcpy(static_cast<unsigned char*>(record) + field.offset, bytes + field.offset,
                    field.kind == ColumnKind::Double ? 8 : 4);
    return 1;
}

void CloseLimitSet(void* handle) {
    if (OpenSets().erase(handle) == 0) return;
    delete static_cast<LimitSet*>(handle);
}

}  // namespace pg_store
