/* The import log: written in the import's transaction, read and undone in
 * transactions of their own. Names in the SQL come from the column maps and
 * the log's own constants; values are bound. */
#include "import_log.h"

#include <ctime>

#include "import_log_schema.h"
#include "import_rules.h"
#include "store_kinds.h"

namespace import_log {
namespace {

using Row = std::vector<std::string>;

/* The schema version of the store the writer holds open. */
bool SchemaVersion(refhost::StoreWriter& writer, const std::string& database, int64_t& version, std::string& error) {
    // Cleared first, so a query that gives no row leaves 0 and not whatever the caller's variable
    // held.
    version = 0;
    return writer.RunSql(store_api::KindOf(database).schemaVersionQuery(), {},
                         [&version](const Row& row) { version = std::stoll(row[0]); }, error);
}

// Empty text counts as 0; any other text must begin with a number, since std::stoll throws
// otherwise.
int64_t Number(const std::string& text) { return text.empty() ? 0 : std::stoll(text); }

/* The columns of a log row, in the order RecordOf reads them. */
const char* const kRecordColumns =
    "CAST(import_id AS TEXT), imported_at, table_name, file_name, sha256, CAST(row_count AS TEXT)";

// Fields are taken by position, so a column added to or moved within kRecordColumns needs the same
// change here, or values land in the wrong fields without an error.
refhost::ImportRecord RecordOf(const Row& row) {
    refhost::ImportRecord record;
    record.id = Number(row[0]);
    record.time = row[1];
    record.table = row[2];
    record.file = row[3];
    record.sha256 = row[4];
    record.rows = Number(row[5]);
    return record;
}

std::string Now() {
    // The clock's count from 1970 is shifted to one from 2000: a clock of 946684860 gives 60, one
    // minute into that year. The shifted value fits the int32 cast below until 2068.
    const int64_t seconds = static_cast<int64_t>(std::time(nullptr)) - 946684800;  // since 2000-01-01
    return refhost::FormatIsoTime(static_cast<int32_t>(seconds));
}

/* A condition that holds for the rows of `table` (as `r`) that import $1 added. */
std::string OfImport(const store_common::TableMap& table) {
    // The query around this must name its table `r` and bind the import's id as $1. Both ends of a
    // range count: ranges 10 to 12 and 20 to 20 select keys 10, 11, 12 and 20. Being an EXISTS
    // test and not a join, it yields a row once even if several ranges hold its key.
    return std::string("EXISTS (SELECT 1 FROM ") + store_common::kImportRowsTable +
           " AS g WHERE g.import_id = CAST($1 AS INTEGER) AND r." + table.key + " BETWEEN g.first_key AND g.last_key)";
}

}  // namespace

void KeyRanges::Add(int32_t key) {
    // Only the last range can grow, so keys should come in ascending order to stay compact: 5, 6,
    // 7, 9 become 5 to 7 and 9 to 9, while 7, 6 become two ranges. The INT32_MAX test keeps the
    // addition from overflowing.
    if (!ranges_.empty() && ranges_.back().second != INT32_MAX && ranges_.back().second + 1 == key) {
        ranges_.back().second = key;
        return;
    }
    ranges_.push_back({key, key});
}

bool Migrate(refhost::StoreWriter& writer, const std::string& database, std::string& error) {
    int64_t version = 0;
    if (!SchemaVersion(writer, database, version, error)) return false;
    const bool server = refhost::IsServerStore(database);
    // A store at this version or later returns before any statement runs, so calling this before
    // every use of the log is cheap.
    if (version >= store_common::kImportLogVersion) return true;
    if (!writer.RunSql(store_common::SettingsTableStatement(server), {}, error)) return false;
    for (const std::string& statement : store_common::ImportLogStatements(server))
        if (!writer.RunSql(statement, {}, error)) return false;
    // The version is marked last, once the tables are there: a statement that fails above returns
    // with the old version still in place, and a later call tries again.
    return writer.RunSql(store_api::KindOf(database).schemaVersionUpdate(store_common::kSchemaVersion), {}, error);
}

bool FindContent(refhost::StoreWriter& writer, const std::string& table, const std::string& sha256, bool& found,
                 refhost::ImportRecord& earlier, std::string& error) {
    // The return value tells only whether the query ran; a match shows in `found`, and `earlier`
    // is left untouched without one. When the content was imported several times, the lowest id is
    // given.
    found = false;
    return writer.RunSql(std::string("SELECT ") + kRecordColumns + " FROM " + store_common::kImportLogTable +
                             " WHERE table_name = $1 AND sha256 = $2 ORDER BY import_id LIMIT 1",
                         {table, sha256},
                         [&](const Row& row) {
                             found = true;
                             earlier = RecordOf(row);
                         },
                         error);
}

bool Record(refhost::StoreWriter& writer, refhost::ImportRecord& record, const KeyRanges& keys, std::string& error) {
    // The new id is one past the highest in the log: 6 after imports 1, 2 and 5, and 1 in an empty
    // log. Undoing the latest import therefore frees its id for the next one.
    record.id = 1;
    if (!writer.RunSql(std::string("SELECT CAST(COALESCE(MAX(import_id), 0) + 1 AS TEXT) FROM ") +
                           store_common::kImportLogTable,
                       {}, [&record](const Row& row) { record.id = Number(row[0]); }, error))
        return false;
    record.time = Now();
    const std::string id = std::to_string(record.id);
    // The row count stored here must equal the number of rows the key ranges cover, because
    // UndoImport compares the two and refuses to remove anything when they differ.
    if (!writer.RunSql(std::string("INSERT INTO ") + store_common::kImportLogTable +
                           " (import_id, imported_at, table_name, file_name, sha256, row_count) VALUES "
                           "(CAST($1 AS INTEGER), $2, $3, $4, $5, CAST($6 AS INTEGER))",
                       {id, record.time, record.table, record.file, record.sha256, std::to_string(record.rows)}, error))
        return false;
    // One row goes in per range, so a thousand consecutive keys cost a single insert.
    const std::string insertRange = std::string("INSERT INTO ") + store_common::kImportRowsTable +
                                    " (import_id, first_key, last_key) VALUES (CAST($1 AS INTEGER), "
                                    "CAST($2 AS INTEGER), CAST($3 AS INTEGER))";
    for (const auto& range : keys.ranges())
        if (!writer.RunSql(insertRange, {id, std::to_string(range.first), std::to_string(range.second)}, error))
            return false;
    return true;
}

bool UndefinedReferencesOf(refhost::StoreWriter& writer, const store_common::TableMap& table, int64_t id,
                           std::vector<refhost::UndefinedReference>& found, std::string& error) {
    found.clear();
    for (const store_common::Reference& reference : store_common::ReferencesOf(table.name)) {
        const std::string column = std::string("r.") + reference.column;
        // Both queries below share this text, so the counts and the listed ids speak of the same
        // rows. Its only bound value is the import's id.
        const std::string undefined = std::string(" FROM ") + table.name + " AS r WHERE " + OfImport(table) +
                                      " AND NOT EXISTS (SELECT 1 FROM " + reference.definingTable + " AS d WHERE d." +
                                      reference.definingKey + " = " + column + ")";
        refhost::UndefinedReference entry;
        entry.column = reference.column;
        entry.definingTable = reference.definingTable;
        // Rows and distinct ids are counted apart: three rows naming missing ids 7, 7 and 9 give 3
        // rows and 2 ids.
        if (!writer.RunSql("SELECT CAST(COUNT(*) AS TEXT), CAST(COUNT(DISTINCT " + column + ") AS TEXT)" + undefined,
                           {std::to_string(id)},
                           [&entry](const Row& row) {
                               entry.rows = Number(row[0]);
                               entry.ids = Number(row[1]);
                           },
                           error))
            return false;
        if (entry.rows == 0) continue;
        // The column is selected a second time uncast because SELECT DISTINCT may be ordered only
        // by what it selects, and ordering by the text would put 10 before 9.
        if (!writer.RunSql("SELECT DISTINCT CAST(" + column + " AS TEXT), " + column + undefined + " ORDER BY " +
                               column + " LIMIT 5",
                           {std::to_string(id)},
                           [&entry](const Row& row) { entry.firstIds.push_back(static_cast<int32_t>(Number(row[0]))); },
                           error))
            return false;
        found.push_back(entry);
    }
    return true;
}

bool UncoveredSamplesOf(refhost::StoreWriter& writer, const store_common::TableMap& table, int64_t id,
                        UncoveredSamples& found, std::string& error) {
    // Reset before the table test, so that an import into another table reports success with zero
    // counts.
    found = UncoveredSamples();
    if (std::string(table.name) != "samples") return true;
    // The query has no LIMIT, since the totals need every pair; the row handler keeps just the
    // leading ones.
    return writer.RunSql(
        "SELECT CAST(r.item_id AS TEXT), CAST(r.scope_id AS TEXT), CAST(COUNT(*) AS TEXT) FROM samples AS r WHERE " +
            OfImport(table) +
            " AND NOT EXISTS (SELECT 1 FROM requirements AS q WHERE q.item_id = r.item_id AND q.scope_id = r.scope_id)"
            " GROUP BY r.item_id, r.scope_id ORDER BY COUNT(*) DESC, r.item_id, r.scope_id",
        {std::to_string(id)},
        [&found](const Row& row) {
            UncoveredSamples::Pair pair;
            pair.item = static_cast<int32_t>(Number(row[0]));
            pair.scope = static_cast<int32_t>(Number(row[1]));
            pair.samples = Number(row[2]);
            found.samples += pair.samples;
            // Every pair is counted but only five are kept: seven pairs leave `pairs` at 7 and
            // `first` with 5, which is how UncoveredWarning knows to add its dots.
            if (found.pairs++ < 5) found.first.push_back(pair);
        },
        error);
}

std::string UncoveredWarning(const UncoveredSamples& found) {
    if (found.samples == 0) return std::string();
    std::string first;
    // Two pairs read as "item 4 on scope 2: 9, item 5 on scope 2: 3", in the order the query gave
    // them.
    for (const UncoveredSamples::Pair& pair : found.first)
        first += (first.empty() ? "" : ", ") + std::string("item ") + std::to_string(pair.item) + " on scope " +
                 std::to_string(pair.scope) + ": " + std::to_string(pair.samples);
    return std::to_string(found.samples) + (found.samples == 1 ? " sample" : " samples") +
           " of items on lines where the item has no requirement, counted in no row (" + first +
           (found.pairs > static_cast<int64_t>(found.first.size()) ? ", ..." : "") + ")";
}

}  // namespace import_log

namespace refhost {

bool ListImports(const std::string& database, std::vector<ImportRecord>& imports, std::string& error) {
    imports.clear();
    StoreWriter writer;
    int64_t version = 0;
    if (!writer.Open(database, error) || !import_log::SchemaVersion(writer, database, version, error))
        return false;
    // Reading does not migrate the store: one without the log's tables gives an empty list and
    // success, where the query below would fail.
    if (version < store_common::kImportLogVersion) return true;  // no import of this store was logged yet
    return writer.RunSql(std::string("SELECT ") + import_log::kRecordColumns + " FROM " +
                             store_common::kImportLogTable + " ORDER BY import_id",
                         {}, [&imports](const import_log::Row& row) { imports.push_back(import_log::RecordOf(row)); },
                         error);
}

bool UndoImport(const std::string& database, int64_t id, ImportRecord& undone, std::string& error) {
    StoreWriter writer;
    // The transaction begins before Migrate, so tables it adds are committed together with the
    // removal. Migrating first also lets the lookup below run on a store that had no log.
    if (!writer.Open(database, error) || !writer.Begin(error) || !import_log::Migrate(writer, database, error))
        return false;
    bool found = false;
    const std::string key = std::to_string(id);
    if (!writer.RunSql(std::string("SELECT ") + import_log::kRecordColumns + " FROM " + store_common::kImportLogTable +
                           " WHERE import_id = CAST($1 AS INTEGER)",
                       {key},
                       [&](const import_log::Row& row) {
                           found = true;
                           undone = import_log::RecordOf(row);
                       },
                       error))
        return false;
    // An import whose logged table has no column map ends in the same error as an unknown id.
    const store_common::TableMap* table = found ? store_common::TableByName(undone.table) : nullptr;
    if (table == nullptr) {
        error = "the store records no import " + key + " (sreq-report imports lists them)";
        return false;
    }
    // The rows first counted, then removed: a store that lost some of them since (to SQL) is left as it is.
    int64_t held = 0;
    const std::string ofImport = std::string(" FROM ") + table->name + " AS r WHERE " + import_log::OfImport(*table);
    if (!writer.RunSql("SELECT CAST(COUNT(*) AS TEXT)" + ofImport, {key},
                       [&held](const import_log::Row& row) { held = import_log::Number(row[0]); }, error))
        return false;
    // If an import added 100 rows and 97 are left, the undo stops here with the log entry kept.
    if (held != undone.rows) {
        error = "import " + key + " added " + std::to_string(undone.rows) + " rows to " + undone.table +
                ", of which the store holds " + std::to_string(held) + " now: nothing removed";
        return false;
    }
    const std::string keyColumn = table->key;
    // The order matters: the rows are found through their key ranges, so the ranges can go only
    // after them. The ranges must go too, or a later import given the same id would claim these
    // keys. A failed step stops the chain before Commit.
    return writer.RunSql(std::string("DELETE FROM ") + table->name + " WHERE " + keyColumn + " IN (SELECT r." +
                             keyColumn + ofImport + ")",
                         {key}, error) &&
           writer.RunSql(std::string("DELETE FROM ") + store_common::kImportRowsTable +
                             " WHERE import_id = CAST($1 AS INTEGER)",
                         {key}, error) &&
           writer.RunSql(std::string("DELETE FROM ") + store_common::kImportLogTable +
                             " WHERE import_id = CAST($1 AS INTEGER)",
                         {key}, error) &&
           writer.Commit(error);
}

}  // namespace refhost
