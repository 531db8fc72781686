/* The import case: write the file, import, count the table's rows through a
 * read connection of the case's own. The working copy of the small store is
 * put back now and then; the checks compare counts before and after, so the
 * rows earlier imports added do not matter. */
#include "import_case.h"

#include <sqlite3.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "reference_host.h"
#include "store_fixture.h"

namespace fuzzcase {

namespace {

using rowcheck::Findings;

// Counted in imports that added rows; failed imports and those of no rows do not bring the next
// restore closer.
const int32_t kImportsBetweenRestores = 256;

/* The working copy and a read connection to it. */
struct WorkingStore {
    std::string path;
    sqlite3* db = nullptr;
    // One prepared count per table name, kept from case to case. The statements belong to db and
    // cannot outlive it.
    std::map<std::string, sqlite3_stmt*> counts;
    int32_t changedImports = kImportsBetweenRestores;  // restore before the first case

    // The statements go first because sqlite3_close refuses a connection that still has
    // unfinalized ones. Before the first open there is nothing to finalize, and closing a null
    // connection does nothing.
    void Close() {
        for (auto& entry : counts) sqlite3_finalize(entry.second);
        counts.clear();
        sqlite3_close(db);
        db = nullptr;
    }
    // Closes the old connection before its file is replaced, then copies before opening, since a
    // read-only open does not create a missing file.
    bool Restore() {
        Close();
        path = ScratchPath("import.db");
        changedImports = 0;
        return !SmallStorePath().empty() && CopyFile(SmallStorePath(), path) &&
               sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    }
    // Gives -1 when the table cannot be counted. A failed prepare leaves the map entry null, so
    // the next call tries again and Close can still finalize it.
    int64_t Rows(const std::string& table) {
        sqlite3_stmt*& statement = counts[table];
        const std::string sql = "SELECT count(*) FROM \"" + table + "\"";
        if (statement == nullptr && sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return -1;
        const int64_t rows = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        // The reset ends the read, so the count holds no lock against the import's writes and the
        // next call sees the new rows.
        sqlite3_reset(statement);
        return rows;
    }
};

WorkingStore& Working() {
    static WorkingStore* store = new WorkingStore();
    return *store;
}

// One more choice than there are tables: with 9 tables, bytes 9 and 19 both give the unknown name,
// and the modulus is at least 1 even with no tables.
std::string TableFor(uint8_t choice) {
    const std::vector<std::string> tables = refhost::TableNames();
    if (choice % (tables.size() + 1) == tables.size()) return "no_such_table";
    return tables[choice % (tables.size() + 1)];
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

bool StoreOpens(const std::string& path) {
    std::string error;
    void* database = refhost::OpenStoreForReport(path, error);
    if (database == nullptr) return false;
    refhost::CloseStore(database);
    return true;
}

}  // namespace

Findings RunImportCase(const uint8_t* data, size_t size) {
    Findings findings;
    WorkingStore& store = Working();
    const std::string csv = ScratchPath("input.csv");
    const bool restored = store.changedImports < kImportsBetweenRestores || store.Restore();
    // An empty input has no choosing byte: it writes an empty file and takes choice 0.
    if (!restored || !WriteFile(csv, size ? data + 1 : data, size ? size - 1 : 0)) {
        findings.push_back("the case's files could not be written");
        return findings;
    }
    const std::string table = TableFor(size ? data[0] : 0);
    // For the unknown table both counts are -1, so the comparison after a failed import still
    // holds.
    const int64_t before = store.Rows(table);

    std::string error;
    const int64_t imported = refhost::ImportCsv(store.path, table, csv, error);
    const int64_t after = store.Rows(table);
    if (imported < 0) {
        if (imported != -1) findings.push_back("ImportCsv returned " + std::to_string(imported));
        if (error.empty()) findings.push_back("a failed import gave no message");
        // Read as unsigned so that bytes of 0x80 and above, as in UTF-8 text, do not turn negative
        // and pass for control characters. Tabs and line breaks are findings.
        for (unsigned char c : error)
            if (c < 0x20 || c == 0x7f) {
                findings.push_back("the message is not one line of text: " + error.substr(0, 200));
                break;
            }
        if (after != before)
            findings.push_back("a failed import changed the table from " + std::to_string(before) + " to " +
                               std::to_string(after) + " rows");
        return findings;
    }
    if (!error.empty()) findings.push_back("a complete import left a message: " + error.substr(0, 200));
    // From 100 rows, an import reporting 3 must leave 103; rows skipped silently or written twice
    // both show here.
    if (after != before + imported)
        findings.push_back("imported " + std::to_string(imported) + " rows but the table went from " +
                           std::to_string(before) + " to " + std::to_string(after));
    if (imported > 0) {
        ++store.changedImports;
        if (!StoreOpens(store.path)) findings.push_back("the store no longer opens for a report after the import");
    }
    return findings;
}

}  // namespace fuzzcase
