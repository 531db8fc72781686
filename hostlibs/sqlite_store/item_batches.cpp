/* Reading a batch of a report's items on the worker: the statements of one
 * item at a time, each set and limit pair of the batch once, then the
 * items' samples from the earliest interval start the window needs, in the
 * covering index's order (ItemAhead puts each group in time order). */
#include "item_batches.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "record_serialisation.h"
#include "store_connection.h"

namespace sqlite_store {
namespace {

using store_common::ItemAhead;
using store_common::ItemBatch;
using store_common::RecordRows;
using store_common::ScopeCharacteristic;

std::string Select(const TableMap& table, const std::string& rest) {
    return std::string("SELECT ") + table.selectList + " FROM " + table.name + " " + rest;
}

const TableMap& Table(const char* name) { return *store_common::TableByName(name); }

/* Appends every row of `sql`, its parameters bound as integers, to `rows`;
 * false with the error kept. */
bool AppendRows(StoreConnection& connection, const std::string& sql, std::initializer_list<int32_t> parameters,
                RecordRows& rows) {
    sqlite3_stmt* statement = CachedStatement(connection, sql);
    if (statement == nullptr) return false;
    StatementUse use(statement);
    int index = 0, rc = SQLITE_OK;
    for (int32_t value : parameters)
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(statement, ++index, value);
    const TableMap& table = *rows.table;
    while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        unsigned char* record = rows.Append();
        for (const RecordField& field : table.fields)
            ReadField(table, statement, table.fields, field, record + field.offset);
        rc = SQLITE_OK;
    }
    if (rc == SQLITE_OK || rc == SQLITE_DONE) return !connection.error.failed();
    KeepError(connection, rc, statement);
    return false;
}

}  // namespace

bool KnownLimits::AppendVersions(StoreConnection& connection, const TableMap& table, ScopeCharacteristic pair,
                                 RecordRows& rows) {
    const auto key = std::make_pair(&table, pair);
    auto found = versions_.find(key);
    if (found == versions_.end()) {
        RecordRows read;
        read.table = &table;
        const std::string sql = Select(table, "WHERE scope_id = ?1 AND characteristic_id = ?2 ORDER BY valid_from, " +
                                                  std::string(table.key));
        if (!AppendRows(connection, sql, {pair.first, pair.second}, read)) return false;
        if (bytes_ + read.bytes.size() > kMostBytes) {
            versions_.clear();
            bytes_ = 0;
        }
        bytes_ += read.bytes.size();
        found = versions_.emplace(key, std::move(read.bytes)).first;
    }
    rows.bytes.insert(rows.bytes.end(), found->second.begin(), found->second.end());
    return true;
}

namespace {

/* What a batch has read once already: its sets and limit pairs. */
struct ReadOnce {
    std::set<int32_t> items, sets;
    std::set<ScopeCharacteristic> pairs;
};

bool ReadSets(StoreConnection& connection, ItemAhead& records, size_t assignmentsFrom, ReadOnce& once) {
    const RecordRows& assignments = records.Rows(Table("assignments"));
    RecordRows& sets = records.Rows(Table("requirement_sets"));
    static const std::string sql = Select(Table("requirement_sets"), "WHERE requirement_set_id = ?1");
    for (size_t i = assignmentsFrom; i < assignments.Count(); ++i) {
        const int32_t set = ReadInt32(assignments.At(i), offsetof(AssignmentRecord, requirementSetId));
        if (once.sets.insert(set).second && !AppendRows(connection, sql, {set}, sets)) return false;
    }
    return true;
}

/* The versions of every pair of a scope of the item's requirements and a
 * characteristic they link, in both limit tables; a pair an earlier batch
 * read comes from `known` (the store does not change under the report). */
bool ReadLimits(StoreConnection& connection, ItemAhead& records, size_t requirementsFrom, size_t linksFrom,
                ReadOnce& once, KnownLimits& known) {
    const RecordRows& requirements = records.Rows(Table("requirements"));
    const RecordRows& links = records.Rows(Table("characteristic_links"));
    for (size_t r = requirementsFrom; r < requirements.Count(); ++r) {
        const int32_t requirement = ReadInt32(requirements.At(r), offsetof(RequirementRecord, requirementId));
        const int32_t scope = ReadInt32(requirements.At(r), offsetof(RequirementRecord, scopeId));
        for (size_t l = linksFrom; l < links.Count(); ++l) {
            if (ReadInt32(links.At(l), offsetof(CharacteristicLinkRecord, requirementId)) != requirement) continue;
            const ScopeCharacteristic pair(scope, ReadInt32(links.At(l), offsetof(CharacteristicLinkRecord, characteristicId)));
            if (!once.pairs.insert(pair).second) continue;
            for (const TableMap* table : {&store_common::SpecLimitTable(), &store_common::SecondaryLimitTable()})
                if (!known.AppendVersions(connection, *table, pair, records.Rows(*table))) return false;
        }
    }
    return true;
}

/* Every record of one item but its samples. */
bool ReadItem(StoreConnection& connection, ItemAhead& records, int32_t item, ReadOnce& once, KnownLimits& known) {
    static const std::string assignmentsSql = Select(Table("assignments"), "WHERE item_id = ?1");
    static const std::string requirementsSql = Select(Table("requirements"), "WHERE item_id = ?1");
    static const std::string ofRequirements =
        "WHERE requirement_id IN (SELECT requirement_id FROM requirements WHERE item_id = ?1)";
    static const std::string optionsSql = Select(Table("requirement_options"), ofRequirements);
    static const std::string linksSql = Select(Table("characteristic_links"), ofRequirements);
    const size_t assignmentsFrom = records.Rows(Table("assignments")).Count();
    const size_t requirementsFrom = records.Rows(Table("requirements")).Count();
    const size_t linksFrom = records.Rows(Table("characteristic_links")).Count();
    return AppendRows(connection, assignmentsSql, {item}, records.Rows(Table("assignments"))) &&
           ReadSets(connection, records, assignmentsFrom, once) &&
           AppendRows(connection, requirementsSql, {item}, records.Rows(Table("requirements"))) &&
           AppendRows(connection, optionsSql, {item}, records.Rows(Table("requirement_options"))) &&
           AppendRows(connection, linksSql, {item}, records.Rows(Table("characteristic_links"))) &&
           ReadLimits(connection, records, requirementsFrom, linksFrom, once, known);
}

}  // namespace

bool SqliteItemBatches::ReadBatch(ItemBatch& batch, const store_common::SampleWindow& window,
                                  const std::atomic<bool>& stopping) {
    ReadOnce once;
    std::vector<int32_t> items;  // each once, in the batch's order
    for (int32_t item : batch.items)
        if (once.items.insert(item).second) items.push_back(item);
    ItemAhead& records = batch.records;
    records.Start(items, window.known, window.start, window.end);
    // Every table's rows, so that a table none of the items has a row in answers with none.
    for (const char* name : {"assignments", "requirement_sets", "requirements", "requirement_options",
                             "characteristic_links"})
        records.Rows(Table(name));
    records.Rows(store_common::SpecLimitTable());
    records.Rows(store_common::SecondaryLimitTable());
    for (int32_t item : items) {
        if (stopping) return false;
        std::lock_guard<std::mutex> lock(connection_.access);
        store_common::ErrorsOfBatch errors(connection_.error, batch);
        if (!ReadItem(connection_, records, item, once, knownLimits_)) return false;
    }
    if (window.known) {
        static const std::string samplesSql =
            Select(Table("samples"), "WHERE item_id = ?1 AND deleted = 0 AND sample_time BETWEEN ?2 AND ?3");
        const int32_t from = records.SamplesFrom();
        RecordRows& samples = records.Rows(Table("samples"));
        for (int32_t item : items) {
            if (stopping) return false;
            std::lock_guard<std::mutex> lock(connection_.access);
            store_common::ErrorsOfBatch errors(connection_.error, batch);
            if (!AppendRows(connection_, samplesSql, {item, from, window.end}, samples)) return false;
        }
    }
    records.Seal();
    return true;
}

}  // namespace sqlite_store

namespace sqlite_store {
namespace {

/* Workers of a SQLite report: one on the report's connection, two more
 * with a connection of their own each (stepping SQLite is most of a
 * report's work: three workers keep up with the module's count). */
const size_t kMostSqliteWorkers = 3;

/* Makes the connection take its read lock, kept until it closes: a read in
 * its transaction. */
bool TakeReadLock(StoreConnection& connection) {
    sqlite3_stmt* statement = nullptr;
    bool read = sqlite3_prepare_v2(connection.db, "SELECT count(*) FROM sqlite_schema", -1, &statement, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return read && !sqlite3_get_autocommit(connection.db);
}

bool InWalMode(StoreConnection& connection) {
    sqlite3_stmt* statement = nullptr;
    bool wal = sqlite3_prepare_v2(connection.db, "PRAGMA journal_mode", -1, &statement, nullptr) == SQLITE_OK &&
               sqlite3_step(statement) == SQLITE_ROW &&
               sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal") == 0;
    sqlite3_finalize(statement);
    return wal;
}

}  // namespace

void ReadAheadOnWorkers(StoreConnection& connection) {
    const size_t workers = store_common::AheadWorkers(kMostSqliteWorkers);
    if (workers == 0) return;
    connection.batches.emplace_back(new SqliteItemBatches(connection));
    if (workers > 1 && TakeReadLock(connection) && !InWalMode(connection)) {
        while (connection.batches.size() < workers) {
            std::string ignored;
            std::unique_ptr<StoreConnection> sibling(
                OpenConnectionThrough(connection.path, false, connection.vfs, ignored));
            // Its pages come through its own cache, not a second map of the file, which would count the
            // file's pages twice in the program's memory.
            if (sibling == nullptr || sqlite3_exec(sibling->db, "PRAGMA mmap_size = 0", nullptr, nullptr, nullptr) != SQLITE_OK ||
                !TakeReadLock(*sibling))
                break;
            connection.batches.emplace_back(new SqliteItemBatches(*sibling));
            connection.siblings.push_back(std::move(sibling));
        }
    }
    std::vector<store_common::BatchReader*> readers;
    for (const auto& batches : connection.batches) readers.push_back(batches.get());
    connection.onWorker.reset(new store_common::WorkerReadAhead(readers, kSqliteBatchSizes));
}

}  // namespace sqlite_store
