/* The small store: every table filled through the reference host's writer
 * with values from a short list, so that fuzzed comparands meet them. */
#include "store_fixture.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "column_maps.h"
#include "reference_host.h"

namespace fuzzcase {

namespace {

// Builds a store with the same contents in each run, inside a temporary folder that is made on
// first need and removed at exit. SmallStorePath creates the store once and has FillStore put
// twelve rows in each table, with the values chosen by ValueFor. Its path and those from
// ScratchPath share that one folder, so cases can work on copies beside the original. An empty
// path means that the folder or the store could not be made.
const int32_t kRowsPerTable = 12;
// Both lists need at least kRowsPerTable entries, because ValueFor picks an index below that
// number from either.
const char* const kIntegers[] = {"0", "1", "2", "3", "5", "-1", "10", "-2147483648", "2147483647", "7", "4", "100"};
const char* const kReals[] = {"0", "1.5", "-2.5", "3", "1e300", "-1e300", "0.1", "2", "1e-300", "4", "-0", "9.75"};

std::string& Folder() {
    static std::string folder;
    return folder;
}

void RemoveFolder() {
    if (Folder().empty()) return;
    std::error_code failure;
    // The error_code form reports a failure instead of throwing while the process exits.
    std::filesystem::remove_all(Folder(), failure);
    if (failure) std::fprintf(stderr, "could not remove %s: %s\n", Folder().c_str(), failure.message().c_str());
}

const std::string& EnsureFolder() {
    if (!Folder().empty()) return Folder();
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tovsreq-fuzz-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer ending in
    // a null.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return Folder();
    Folder() = name.data();
    // Registered after Folder has built its static string, so the handler runs before that string
    // is destroyed.
    std::atexit(RemoveFolder);
    return Folder();
}

/* The text of row `row`'s value in `column`: keys count from -2 (from 1
 * where the store wants positive keys), other columns run through the lists. */
std::string ValueFor(const store_common::TableMap& table, const store_common::ColumnMap& column, int32_t row,
                     size_t position) {
    if (std::strcmp(column.name, table.key) == 0) {
        const bool positive =
            std::strcmp(table.name, "spec_limits") == 0 || std::strcmp(table.name, "secondary_limits") == 0;
        // Rows 0 to 11 get keys 1 to 12 in the two limit tables and -2 to 9 elsewhere.
        return std::to_string(positive ? row + 1 : row - 2);
    }
    // As 5 and 12 share no factor, the twelve rows of a column take each list entry once; the
    // position shifts where a column starts. Row 1 at position 2 gives 5 + 6 = 11, so "100" or
    // "9.75".
    const size_t pick = (static_cast<size_t>(row) * 5 + position * 3) % kRowsPerTable;
    switch (column.kind) {
        case store_common::ColumnKind::Int32: return kIntegers[pick];
        case store_common::ColumnKind::Double: return kReals[pick];
        default: return "name " + std::to_string(row);
    }
}

// All tables are filled between one Begin and one Commit, and the first failed insert returns
// without reaching the Commit.
bool FillStore(const std::string& path) {
    refhost::StoreWriter writer;
    std::string error;
    if (!writer.Open(path, error) || !writer.Begin(error)) return false;
    for (const store_common::TableMap& table : store_common::Tables()) {
        std::vector<std::string> columns;
        for (const store_common::ColumnMap& column : table.columns) columns.push_back(column.name);
        for (int32_t row = 0; row < kRowsPerTable; ++row) {
            std::vector<std::string> values;
            for (size_t i = 0; i < table.columns.size(); ++i)
                values.push_back(ValueFor(table, table.columns[i], row, i));
            if (!writer.Insert(table.name, columns, values, error)) {
                std::fprintf(stderr, "small store: %s: %s\n", table.name, error.c_str());
                return false;
            }
        }
    }
    return writer.Commit(error);
}

}  // namespace

const std::string& SmallStorePath() {
    // Runs once per process. A failure is kept too, so later calls return the empty path without
    // trying again.
    static const std::string path = [] {
        const std::string& folder = EnsureFolder();
        if (folder.empty()) return std::string();
        const std::string store = folder + "/small.db";
        std::string error;
        if (!refhost::CreateStore(store, error) || !FillStore(store)) {
            std::fprintf(stderr, "could not make the small store: %s\n", error.c_str());
            return std::string();
        }
        return store;
    }();
    return path;
}

// Makes the folder if needed but not the file.
std::string ScratchPath(const std::string& name) {
    const std::string& folder = EnsureFolder();
    return folder.empty() ? std::string() : folder + "/" + name;
}

int64_t TableRows(const std::string& path, const std::string& table) {
    sqlite3* db = nullptr;
    // Stays -1 when opening, preparing or stepping fails, which tells a failure from an empty
    // table's 0.
    int64_t rows = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "SELECT count(*) FROM \"" + table + "\"";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        // Must come before the close, which SQLite refuses while a statement is open.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    out << in.rdbuf();
    // Also false for an empty source, since streaming no characters sets the failure bit.
    return static_cast<bool>(out);
}

}  // namespace fuzzcase
