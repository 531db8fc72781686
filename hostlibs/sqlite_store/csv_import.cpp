/* Loading a CSV file into one table of a store, in one transaction: the header
 * names the columns, every value is checked, and the first bad value stops
 * the import with nothing written. */
#include <fstream>

#include "column_maps.h"
#include "csv_reader.h"
#include "reference_host.h"

namespace refhost {
namespace {

// One ImportCsv overload opens the file and hands the stream to the other, which begins a
// transaction, resolves the header against the table's column map and inserts record by record.
// The commit comes only after the reader has ended without a problem and the stream shows no read
// error; earlier failures return -1 with `error` set. Messages about a record carry path and line,
// as in "items.csv:3: ...".
std::string At(const std::string& csvPath, int64_t line, const std::string& what) {
    return csvPath + ":" + std::to_string(line) + ": " + what;
}

bool ReadHeader(sqlite_store::CsvReader& reader, const std::string& csvPath, std::vector<std::string>& columns,
                std::string& error) {
    int64_t line = 1;
    std::string problem;
    // Next also returns false at the end of the input, but leaves `problem` empty then; a file of
    // blank lines alone counts as empty too.
    if (!reader.Next(columns, line, problem)) {
        error = problem.empty() ? csvPath + ": empty file, a header line naming the columns is needed"
                                : At(csvPath, line, problem);
        return false;
    }
    for (std::string& column : columns) {  // names are matched without surrounding blanks
        const size_t first = column.find_first_not_of(" \t");
        const size_t last = column.find_last_not_of(" \t");
        // A name of blanks alone becomes empty, which ResolveColumns refuses as unknown.
        column = first == std::string::npos ? std::string() : column.substr(first, last - first + 1);
    }
    return true;
}

}  // namespace

int64_t ImportCsv(const std::string& dbPath, const std::string& table, const std::string& csvPath,
                  std::string& error) {
    error.clear();
    if (sqlite_store::TableByName(table) == nullptr) {
        error = "unknown table \"" + table + "\"";
        return -1;
    }
    // CsvReader handles CR and LF itself, so the stream must not translate line ends.
    std::ifstream input(csvPath, std::ios::binary);
    if (!input) {
        error = csvPath + ": cannot be read";
        return -1;
    }
    return ImportCsv(dbPath, table, input, csvPath, error);
}

int64_t ImportCsv(const std::string& dbPath, const std::string& table, std::istream& input,
                  const std::string& csvPath, std::string& error) {
    error.clear();
    // This overload can be called directly, and the table is dereferenced below without another
    // check.
    if (sqlite_store::TableByName(table) == nullptr) {
        error = "unknown table \"" + table + "\"";
        return -1;
    }
    StoreWriter writer;
    if (!writer.Open(dbPath, error) || !writer.Begin(error)) return -1;

    sqlite_store::CsvReader reader(input);
    std::vector<std::string> columns, values;
    std::string problem;
    std::vector<const sqlite_store::ColumnMap*> resolved;
    if (!ReadHeader(reader, csvPath, columns, error)) return -1;
    if (!sqlite_store::ResolveColumns(*sqlite_store::TableByName(table), columns, resolved, problem)) {
        error = At(csvPath, 1, problem);
        return -1;
    }
    int64_t imported = 0, line = 0;
    while (reader.Next(values, line, problem)) {
        // A lone "5" under a header of two columns gives "1 field, the header has 2".
        if (values.size() != columns.size()) {
            error = At(csvPath, line, std::to_string(values.size()) + (values.size() == 1 ? " field" : " fields") +
                                          ", the header has " + std::to_string(columns.size()));
            return -1;
        }
        if (!writer.Insert(table, columns, values, problem)) {
            error = At(csvPath, line, problem);
            return -1;
        }
        ++imported;
    }
    // Next clears `problem` on entry, so text here means a malformed record, not the end of the
    // input.
    if (!problem.empty()) {
        error = At(csvPath, line, problem);
        return -1;
    }
    // A failed read looks like the end of the input to the reader; without this check the part
    // read so far would be committed.
    if (input.bad()) {
        error = csvPath + ": read error";
        return -1;
    }
    // The header is not counted, so a file with a header alone returns 0.
    if (!writer.Commit(error)) return -1;
    return imported;
}

}  // namespace refhost
