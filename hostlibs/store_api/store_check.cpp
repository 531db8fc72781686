/* The store check on a report connection: the store's own integrity check
 * (SQLite's integrity_check of the whole file; on a PostgreSQL server every
 * table read in full, as cheap as the server offers), then the data checks
 * of the rows a report reads. Every name in the SQL comes from the column
 * maps or the import log's constants. */
#include "import_log_schema.h"
#include "import_rules.h"
#include "store_kinds.h"
#include "reference_host.h"

namespace refhost {
namespace {

using Row = std::vector<std::string>;

int64_t Number(const std::string& text) { return text.empty() ? 0 : std::stoll(text); }

std::string Plural(int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

/* Every table of the store: the record tables and the import log's. */
std::vector<std::string> StoreTables() {
    std::vector<std::string> tables = TableNames();
    tables.push_back(store_common::kImportLogTable);
    tables.push_back(store_common::kImportRowsTable);
    return tables;
}

bool SqliteIntegrity(void* database, std::vector<std::string>& damage, std::string& error) {
    return QueryStore(database, "PRAGMA integrity_check(20)", {},
                      [&damage](const Row& row) {
                          if (row.empty() || row[0] != "ok") damage.push_back(row.empty() ? "" : row[0]);
                      },
                      error);
}

/* A server keeps its tables itself: each is read in full, every row as a
 * whole (so from the table, not from an index that covers some of it), which
 * verifies the page checksums of a cluster that keeps them. */
bool ServerIntegrity(void* database, int32_t schemaVersion, std::vector<std::string>& damage, std::string& error) {
    for (const std::string& table : StoreTables()) {
        if (schemaVersion < store_common::kImportLogVersion && table.compare(0, 10, "import_log") == 0) continue;
        std::string problem;
        if (!QueryStore(database, "SELECT CAST(SUM(LENGTH(CAST(t AS text))) AS text) FROM " + table + " AS t", {},
                        [](const Row&) {}, problem)) {
            damage.push_back(table + ": " + problem);
            error = problem;
            return true;  // the connection's transaction has failed: no other table can be read now
        }
    }
    return true;
}

/* The rows of each table naming ids no table defines. */
bool UndefinedIds(void* database, std::vector<StoreFinding>& findings, std::string& error) {
    for (const std::string& table : TableNames()) {
        for (const store_common::Reference& reference : store_common::ReferencesOf(table)) {
            const std::string column = std::string("r.") + reference.column;
            const std::string undefined = " FROM " + table + " AS r WHERE NOT EXISTS (SELECT 1 FROM " +
                                          reference.definingTable + " AS d WHERE d." + reference.definingKey + " = " +
                                          column + ")";
            int64_t rows = 0, ids = 0;
            std::string first;
            if (!QueryStore(database, "SELECT CAST(COUNT(*) AS TEXT), CAST(COUNT(DISTINCT " + column + ") AS TEXT)" +
                                          undefined,
                            {}, [&](const Row& row) { rows = Number(row[0]), ids = Number(row[1]); }, error))
                return false;
            if (rows == 0) continue;
            if (!QueryStore(database, "SELECT DISTINCT CAST(" + column + " AS TEXT), " + column + undefined +
                                          " ORDER BY " + column + " LIMIT 5",
                            {}, [&first](const Row& row) { first += (first.empty() ? "" : ", ") + row[0]; }, error))
                return false;
            findings.push_back({false, Plural(rows, "row", "rows") + " of " + table + " name " +
                                           (std::string("aeiou").find(reference.column[0]) != std::string::npos ? "an "
                                                                                                                 : "a ") +
                                           reference.column + " that " + reference.definingTable + " does not hold (" +
                                           Plural(ids, "id", "ids") + ": " + first + (ids > 5 ? ", ..." : "") + ")"});
        }
    }
    return true;
}

}  // namespace

bool CheckStoreIntegrity(void* database, const std::string& name, std::vector<StoreFinding>& findings,
                         std::string& error) {
    std::vector<std::string> damage;
    bool ran = true;
    if (IsServerStore(name)) {
        int32_t version = 0;
        ran = QueryStore(database, store_api::KindOf(name).schemaVersionQuery(), {},
                         [&version](const Row& row) { version = static_cast<int32_t>(Number(row[0])); }, error) &&
              ServerIntegrity(database, version, damage, error);
    } else {
        ran = SqliteIntegrity(database, damage, error);
    }
    if (!ran) damage.push_back(error);  // a check that cannot read the store found it damaged
    for (const std::string& text : damage) findings.push_back({true, text});
    return damage.empty();
}

bool CheckStoreData(void* database, std::vector<StoreFinding>& findings, std::string& error) {
    if (!UndefinedIds(database, findings, error)) return false;
    // Samples of an item on a line where it has no requirement: no row counts them.
    int64_t uncovered = 0;
    std::string first;
    const std::string noRequirement = " FROM samples AS s WHERE NOT EXISTS (SELECT 1 FROM requirements AS q WHERE "
                                      "q.item_id = s.item_id AND q.scope_id = s.scope_id)";
    if (!QueryStore(database, "SELECT CAST(COUNT(*) AS TEXT)" + noRequirement, {},
                    [&uncovered](const Row& row) { uncovered = Number(row[0]); }, error))
        return false;
    if (uncovered > 0) {
        int64_t groups = 0;
        if (!QueryStore(database,
                        "SELECT CAST(s.item_id AS TEXT), CAST(s.scope_id AS TEXT), CAST(COUNT(*) AS TEXT)" +
                            noRequirement + " GROUP BY s.item_id, s.scope_id ORDER BY COUNT(*) DESC, s.item_id, "
                                            "s.scope_id",
                        {},
                        [&](const Row& row) {
                            if (groups++ < 5)
                                first += (first.empty() ? "" : ", ") + std::string("item ") + row[0] + " on scope " +
                                         row[1] + ": " + row[2];
                        },
                        error))
            return false;
        findings.push_back({false, Plural(uncovered, "sample", "samples") +
                                       " of items on lines where the item has no requirement, counted in no row (" +
                                       first + (groups > 5 ? ", ..." : "") + ")"});
    }
    // Samples that repeat another's item, line, characteristic, time and value: a file imported twice, say.
    int64_t repeats = 0;
    if (!QueryStore(database,
                    "SELECT CAST(COALESCE(SUM(c - 1), 0) AS TEXT) FROM (SELECT COUNT(*) AS c FROM samples GROUP BY "
                    "item_id, scope_id, characteristic_id, sample_time, value HAVING COUNT(*) > 1) AS d",
                    {}, [&repeats](const Row& row) { repeats = Number(row[0]); }, error))
        return false;
    if (repeats > 0)
        findings.push_back({false, Plural(repeats, "sample repeats", "samples repeat") +
                                       " another's item, scope, characteristic, time and value (a file imported "
                                       "twice?)"});
    // Assignments in force from the clock's epoch or before, which a report takes for none (the import
    // refuses them; SQL may have written them).
    int64_t early = 0;
    std::string earlyFirst;
    if (!QueryStore(database,
                    "SELECT CAST(assignment_id AS TEXT), CAST(item_id AS TEXT) FROM assignments WHERE effective_time "
                    "<= 0 ORDER BY assignment_id",
                    {},
                    [&](const Row& row) {
                        if (early++ < 5)
                            earlyFirst += (earlyFirst.empty() ? "" : ", ") + std::string("assignment ") + row[0] +
                                          " of item " + row[1];
                    },
                    error))
        return false;
    if (early > 0)
        findings.push_back({false, Plural(early, "assignment takes", "assignments take") +
                                       " effect at or before 2000-01-01T00:00:00Z, which a report takes for no "
                                       "assignment, leaving its item out (" +
                                       earlyFirst + (early > 5 ? ", ..." : "") + ")"});
    // Further data checks of other parts of the host go here, each a finding of its own.
    return true;
}

}  // namespace refhost
