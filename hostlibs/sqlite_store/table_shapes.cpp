/* Checking that a store's tables are ordinary tables of the declared column
 * types, and making a connection defensive against the schema it reads. */
#include "table_shapes.h"

#include <strings.h>

#include "column_maps.h"

namespace sqlite_store {
using namespace store_common;
namespace {

// A name with no object behind it gives no row rather than an error, so "missing" is told by an
// empty result.
const char* const kTableKind = "SELECT type FROM pragma_table_list WHERE schema = 'main' AND name = ?";
// table_xinfo also lists the hidden and generated columns that table_info leaves out; its hidden
// value is 0 for an ordinary column.
const char* const kColumns = "SELECT name, type, hidden FROM pragma_table_xinfo(?)";

// For messages only: a quote inside the name is not doubled, so the result must not go into SQL
// text.
std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

/* The kind of the object `table` names ("table", "view", "virtual",
 * "shadow"), empty when there is none. */
int TableKind(sqlite3* db, const char* table, std::string& kind) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, kTableKind, -1, &statement, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(statement, 1, table, -1, SQLITE_STATIC);
    // Each step runs only while rc is still SQLITE_OK, so the first failure is the one that
    // reaches the return.
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    kind.clear();
    // Copied before the finalize below, which frees the text the column pointer refers to.
    if (rc == SQLITE_ROW) kind = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    // A row and no row are both success; the caller tells them apart by whether `kind` is empty.
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

/* What is wrong with the columns of the ordinary table `table`, if anything:
 * a generated or hidden column anywhere, a mapped column that is missing or
 * of another declared type. */
int CheckColumns(sqlite3* db, const TableMap& table, std::string& problem) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, kColumns, -1, &statement, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(statement, 1, table.name, -1, SQLITE_STATIC);
    // Parallel to table.columns: seen[i] is set once the store's table turns out to have mapped
    // column i.
    std::vector<bool> seen(table.columns.size(), false);
    // A row sets rc back to SQLITE_OK so that the loop goes on. It leaves with SQLITE_DONE after
    // the last row, with SQLITE_OK after a break on a problem, and with an error code otherwise.
    while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        rc = SQLITE_OK;
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        const char* type = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        const std::string column = name != nullptr ? name : "";
        const std::string declared = type != nullptr ? type : "";
        // Tested before the search of the map, so it refuses such a column even when the map does
        // not name it.
        if (sqlite3_column_int(statement, 2) != 0) {
            problem = "column " + Quoted(column) + " of table " + Quoted(table.name) + " is a generated column";
            break;
        }
        // An ordinary column the map does not name matches nothing here and is accepted.
        for (size_t i = 0; i < table.columns.size(); ++i) {
            const ColumnMap& map = table.columns[i];
            if (column != map.name) continue;
            seen[i] = true;
            // Types differ only by spelling, not by case: "text" matches "TEXT", but a longer form
            // such as "TEXT(20)" does not.
            if (strcasecmp(declared.c_str(), DeclaredType(map.kind)) != 0)
                problem = "column " + Quoted(column) + " of table " + Quoted(table.name) + " is declared " +
                          (declared.empty() ? std::string("without a type") : declared) + ", not " +
                          DeclaredType(map.kind);
        }
        if (!problem.empty()) break;
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) return rc;
    // Reached with `problem` set when the loop broke early; the missing columns are then not
    // looked for, as rows not yet read would count as missing.
    for (size_t i = 0; i < table.columns.size() && problem.empty(); ++i)
        if (!seen[i]) problem = "column " + Quoted(table.columns[i].name) + " of table " + Quoted(table.name) +
                                " is missing";
    return SQLITE_OK;
}

const char* const kTriggers = "SELECT name FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?";

/* The name of a trigger on `table`, empty when it has none. */
int TriggerOn(sqlite3* db, const char* table, std::string& trigger) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, kTriggers, -1, &statement, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(statement, 1, table, -1, SQLITE_STATIC);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    trigger.clear();
    // One trigger is enough to refuse the table, so only the first row is read.
    if (rc == SQLITE_ROW) trigger = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

int CheckNoTriggers(sqlite3* db, std::string& problem, std::string& query) {
    problem.clear();
    // Set before the first read, so that on an error code the caller knows which query failed;
    // cleared only once every table has passed.
    query = kTriggers;
    for (const TableMap& table : Tables()) {
        std::string trigger;
        const int rc = TriggerOn(db, table.name, trigger);
        if (rc != SQLITE_OK) return rc;
        if (trigger.empty()) continue;
        problem = "table " + Quoted(table.name) + " has a trigger " + Quoted(trigger) +
                  ": an import writes no table whose triggers may change or drop its rows (drop the trigger to "
                  "import)";
        // The check itself succeeded: a refusal is told by `problem`, the return code being for
        // SQLite errors alone.
        return SQLITE_OK;
    }
    query.clear();
    return SQLITE_OK;
}

// Stops at the first table that fails, with the same split between `problem` and the return code
// as CheckNoTriggers.
int CheckTableShapes(sqlite3* db, std::string& problem, std::string& query) {
    problem.clear();
    for (const TableMap& table : Tables()) {
        std::string kind;
        query = kTableKind;
        int rc = TableKind(db, table.name, kind);
        if (rc != SQLITE_OK) return rc;
        if (kind.empty()) problem = "table " + Quoted(table.name) + " is missing";
        else if (kind == "view") problem = Quoted(table.name) + " is a view, not a table";
        else if (kind != "table") problem = Quoted(table.name) + " is a " + kind + " table, not an ordinary one";
        if (!problem.empty()) return SQLITE_OK;
        // The kind is settled first, as table_xinfo also describes views and gives no rows for a
        // missing table, which would then be reported as a missing column.
        query = kColumns;
        rc = CheckColumns(db, table, problem);
        if (rc != SQLITE_OK || !problem.empty()) return rc;
    }
    query.clear();
    return SQLITE_OK;
}

// These settings belong to the open connection and are not stored in the file, so each connection
// needs its own call.
void MakeDefensive(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
}

}  // namespace sqlite_store
