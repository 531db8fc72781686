/* Loading a CSV file into one table of a store, in one transaction: the header
 * names the columns, every value is checked in its import form, the data
 * model's rules fill in blank fields, and the first bad value stops the
 * import with nothing written. Once loaded, ids that no table defines are
 * told as warnings. */
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <limits>
#include <utility>
#include <vector>

#include "column_maps.h"
#include "csv_reader.h"
#include "sha256.h"
#include "import_checks.h"
#include "import_log.h"
#include "import_rules.h"
#include "reference_host.h"
#include "value_parsing.h"

namespace refhost {
namespace {

bool lastImportFailedInTheStore = false;
bool lastImportWasStopped = false;
const volatile std::sig_atomic_t* importStop = nullptr;

/* True, with `error` set, once the import was asked to stop. */
bool AskedToStop(std::string& error) {
    if (importStop == nullptr || *importStop == 0) return false;
    lastImportWasStopped = true;
    error = "stopped before the import finished";
    return true;
}

std::string At(const std::string& csvPath, int64_t line, const std::string& what) {
    return csvPath + ":" + std::to_string(line) + ": " + what;
}

/* A reader's error in the field at `position` of a record: named by its
 * column when the header gives one, by its number otherwise. */
std::string InField(const std::vector<std::string>& columns, size_t position, const std::string& problem) {
    if (position == store_common::CsvReader::kNoField) return problem;
    if (position < columns.size()) return "column \"" + store_common::ShownInMessage(columns[position]) + "\": " + problem;
    return "column " + std::to_string(position + 1) + ": " + problem;
}

/* The header's column names as they are matched: without surrounding blanks
 * and in lower case; empty names at the end (a spreadsheet's unused
 * columns) are dropped. */
bool ReadHeader(store_common::CsvReader& reader, const std::string& csvPath, std::vector<std::string>& columns,
                size_t& headerFields, std::string& error) {
    int64_t line = 1;
    std::string problem;
    if (!reader.Next(columns, line, problem)) {
        error = problem.empty() ? csvPath + ": empty file, a header line naming the columns is needed"
                                : At(csvPath, line, InField({}, reader.FailedField(), problem));
        return false;
    }
    for (std::string& column : columns) {
        column = store_common::Trimmed(column);
        for (char& c : column)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    headerFields = columns.size();
    while (columns.size() > 1 && columns.back().empty()) columns.pop_back();
    return true;
}

/* A header that did not resolve: the resolver's problem, and a hint when the
 * header looks written with another delimiter. */
std::string HeaderProblem(const std::vector<std::string>& columns, char delimiter, const std::string& problem) {
    if (delimiter == ',' && columns.size() == 1 && columns[0].find(';') != std::string::npos)
        return problem + ": the header holds semicolons and no commas; give --delimiter ';' for a file whose "
                         "fields are separated by semicolons";
    return problem;
}

/* A real value as the store reads it: with --decimal-comma, 10,125 for
 * 10.125 (a point is then refused, as it may be a thousands separator). */
bool RealOfField(const store_common::ColumnMap& column, const std::string& field, bool decimalComma,
                 std::string& value, std::string& problem) {
    value = field;
    if (!decimalComma) {
        double ignored = 0;
        std::string why;
        if (field.find(',') == std::string::npos || store_common::ParseFiniteDouble(field, ignored, why)) return true;
        problem = store_common::BadValue(column, field, why + ": for values with a decimal comma give --decimal-comma");
        return false;
    }
    if (field.find('.') != std::string::npos) {
        problem = store_common::BadValue(column, field, "is not a number with a decimal comma (--decimal-comma): "
                                                        "write 10,125");
        return false;
    }
    const size_t comma = value.find(',');
    if (comma != std::string::npos) value[comma] = '.';
    return true;
}

/* The keys of the rows an import adds: the next one to give a row that
 * gives none (one above the largest the table holds or this import gave, as
 * the stores give it), and those given, for the import log. */
struct ImportKeys {
    bool known = false;
    int64_t next = 0;
    import_log::KeyRanges given;
};

/* Gives the row its key: the one it holds, or the next free one. A key that
 * is no number is left for the store writer to refuse. */
bool GiveKey(const store_common::TableMap& table, store_common::ImportRow& row, StoreWriter& writer, ImportKeys& keys,
             std::string& problem) {
    if (!keys.known) {
        int32_t first = 0;
        if (!writer.NextFreeKey(table.name, first, problem)) return false;
        keys.next = first;
        keys.known = true;
    }
    size_t at = 0;
    while (at < row.columns.size() && row.columns[at] != table.key) ++at;
    if (at == row.columns.size()) {
        row.columns.push_back(table.key);
        row.values.emplace_back();
    }
    std::string& value = row.values[at];
    int32_t key = 0;
    std::string ignored;
    if (store_common::IsBlank(value)) {
        if (keys.next > INT32_MAX) {
            problem = "no key is left above " + std::to_string(INT32_MAX) + " in " + table.name;
            return false;
        }
        key = static_cast<int32_t>(keys.next);
        value = std::to_string(key);
    } else if (!store_common::ParseInt32(value, key, ignored)) {
        return true;
    }
    keys.next = std::max<int64_t>(keys.next, int64_t(key) + 1);
    keys.given.Add(key);
    return true;
}

/* One CSV record as the row the store writer takes: every field in the
 * decimal form of its column, then the data model's rules. */
bool RowOfRecord(const store_common::TableMap& table, const std::vector<const store_common::ColumnMap*>& resolved,
                 const std::vector<std::string>& fields, const refhost::ImportOptions& options, StoreWriter& writer,
                 ImportKeys& keys, store_common::ImportRow& row, std::string& problem) {
    row.columns.clear();
    row.values.assign(resolved.size(), std::string());
    for (size_t i = 0; i < resolved.size(); ++i) {
        row.columns.push_back(resolved[i]->name);
        std::string what;
        if (resolved[i]->kind == store_common::ColumnKind::Double) {
            if (!RealOfField(*resolved[i], fields[i], options.decimalComma, row.values[i], problem)) return false;
        } else if (!store_common::ConvertField(store_common::FormOf(*resolved[i]), fields[i], row.values[i], what)) {
            problem = store_common::BadValue(*resolved[i], fields[i], what);
            return false;
        }
    }
    const std::string tableName = table.name;
    return GiveKey(table, row, writer, keys, problem) &&
           store_common::ApplyImportRules(
               table, row, [&writer, &tableName](int32_t& key, std::string& error) {
                   return writer.NextFreeKey(tableName, key, error);
               },
               problem);
}

/* A record's fields against the header's `named` columns: the same count,
 * or more when the fields beyond them are blank (the columns a spreadsheet
 * writes empty after the last named one). */
bool FitsHeader(const std::vector<std::string>& values, size_t named, size_t headerFields) {
    if (values.size() == named) return true;
    if (values.size() < named || values.size() > std::max(named, headerFields)) return false;
    for (size_t i = named; i < values.size(); ++i)
        if (!store_common::IsBlank(values[i])) return false;
    return true;
}

std::string IdList(const UndefinedReference& reference) {
    std::string list;
    for (int32_t id : reference.firstIds) list += (list.empty() ? "" : ", ") + std::to_string(id);
    if (reference.ids > static_cast<int64_t>(reference.firstIds.size())) list += ", ...";
    return list;
}

/* "samples.csv: warning: 3 rows name an item_id that items does not hold
 * (2 ids: 7, 9)". */
std::vector<std::string> ReferenceWarnings(const std::string& csvPath, const std::string& table,
                                           const std::vector<UndefinedReference>& found) {
    std::vector<std::string> warnings;
    for (const UndefinedReference& reference : found)
        warnings.push_back(csvPath + ": warning: " + std::to_string(reference.rows) + " row" +
                           (reference.rows == 1 ? "" : "s") + " of " + table + " name " +
                           (std::string("aeiou").find(reference.column[0]) != std::string::npos ? "an " : "a ") +
                           reference.column + " that " +
                           reference.definingTable + " does not hold (" + std::to_string(reference.ids) +
                           (reference.ids == 1 ? " id: " : " ids: ") + IdList(reference) + ")");
    return warnings;
}

}  // namespace

namespace {

/* Forgets the last import's outcome and checks that `table` is one a user
 * may fill; false with `error` set when it is not. */
bool StartImport(const std::string& table, std::string& error) {
    error.clear();
    lastImportFailedInTheStore = false;
    lastImportWasStopped = false;
    if (store_common::TableByName(table) != nullptr) return true;
    error = "unknown table \"" + table + "\"";
    return false;
}

/* An import from `input`; `knownSha256`, when not empty, is its content's, known before it is read. */
int64_t ImportStream(const std::string& dbPath, const std::string& table, std::istream& input,
                     const std::string& csvPath, const ImportOptions& options, const std::string& knownSha256,
                     std::string& error, std::vector<std::string>* warnings);
}  // namespace

int64_t ImportCsv(const std::string& dbPath, const std::string& table, const std::string& csvPath,
                  std::string& error, std::vector<std::string>* warnings) {
    return ImportCsv(dbPath, table, csvPath, ImportOptions(), error, warnings);
}

int64_t ImportCsv(const std::string& dbPath, const std::string& table, std::istream& input,
                  const std::string& csvPath, std::string& error, std::vector<std::string>* warnings) {
    return ImportCsv(dbPath, table, input, csvPath, ImportOptions(), error, warnings);
}

int64_t ImportCsv(const std::string& dbPath, const std::string& table, const std::string& csvPath,
                  const ImportOptions& options, std::string& error, std::vector<std::string>* warnings) {
    if (!StartImport(table, error)) return -1;
    struct stat info;
    if (::stat(csvPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = csvPath + ": is a directory, not a CSV file";
        return -1;
    }
    std::ifstream input(csvPath, std::ios::binary);
    if (!input) {
        error = csvPath + ": cannot be read";
        return -1;
    }
    // A file's content is known before its rows go in, so that a file imported before is refused as that,
    // not by the first key its rows repeat; a pipe is hashed as it is read.
    const bool regular = ::stat(csvPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (!regular) return ImportStream(dbPath, table, input, csvPath, options, std::string(), error, warnings);
    store_common::HashingReader hashing(input.rdbuf());
    std::istream hashed(&hashing);
    hashed.ignore(std::numeric_limits<std::streamsize>::max());
    if (input.bad() || hashed.bad()) {
        error = csvPath + ": read error";
        return -1;
    }
    input.clear();
    input.seekg(0);
    return ImportStream(dbPath, table, input, csvPath, options, hashing.HexDigest(), error, warnings);
}

namespace {

/* The line each row began on, kept as the rows where the distance from row
 * to line changes (a record over several lines, a blank line): as many as
 * those, not as the rows. */
class RowLines {
public:
    void Add(int64_t row, int64_t line) {
        if (changes_.empty() || line - row != changes_.back().second) changes_.emplace_back(row, line - row);
    }
    int64_t LineOf(int64_t row) const {
        auto after = std::upper_bound(changes_.begin(), changes_.end(), std::make_pair(row, INT64_MAX));
        return after == changes_.begin() ? row : row + (after - 1)->second;
    }

private:
    std::vector<std::pair<int64_t, int64_t>> changes_;  // first row, line minus row from it on
};

/* The rows of `input` into `writer`'s store, all or none; -1 with `error`. */
/* The refusal of content the store's log holds for `table` already, unless
 * --again; true when it may be imported. */
bool NewContent(StoreWriter& writer, const std::string& table, const std::string& csvPath, const std::string& sha256,
                const ImportOptions& options, std::string& error) {
    bool before = false;
    ImportRecord earlier;
    if (!import_log::FindContent(writer, table, sha256, before, earlier, error)) return false;
    if (!before || options.again) return true;
    error = csvPath + ": the store holds this content already: import " + std::to_string(earlier.id) + " of " +
            earlier.time + " loaded the same bytes from " + earlier.file + " into " + table +
            " (give --again to import it once more, or undo-import " + std::to_string(earlier.id) + " first)";
    return false;
}

int64_t ImportInto(StoreWriter& writer, const std::string& dbPath, const std::string& table, std::istream& input,
                   const std::string& csvPath, const ImportOptions& options, const std::string& knownSha256,
                   std::string& error, std::vector<std::string>* warnings) {
    if (!writer.Open(dbPath, error) || !writer.Begin(error) ||
        !import_log::Migrate(writer, dbPath, error))
        return -1;
    if (!knownSha256.empty() && !NewContent(writer, table, csvPath, knownSha256, options, error)) return -1;

    store_common::HashingReader hashing(input.rdbuf());  // the log knows a file again by its content
    std::istream hashed(&hashing);
    store_common::CsvReader reader(hashed, options.delimiter, options.encoding);
    std::vector<std::string> columns, values;
    std::string problem;
    std::vector<const store_common::ColumnMap*> resolved;
    size_t headerFields = 0;
    if (!ReadHeader(reader, csvPath, columns, headerFields, error)) return -1;
    const store_common::TableMap& map = *store_common::TableByName(table);
    if (!store_common::ResolveColumns(map, columns, resolved, problem)) {
        error = At(csvPath, 1, HeaderProblem(columns, options.delimiter, problem));
        return -1;
    }
    int64_t imported = 0, line = 0;
    ImportKeys keys;
    import_checks::ImportedIds ids(map);
    RowLines lines;  // the line of each row, for a refusal that comes after its row
    const auto refused = [&writer, &lines, &imported, &csvPath, &error]() {
        const int64_t row = writer.RefusedRow();
        if (row >= 0 && row < imported) error = At(csvPath, lines.LineOf(row), error);
        return -1;
    };
    while (!AskedToStop(error) && reader.Next(values, line, problem)) {
        if (!FitsHeader(values, columns.size(), headerFields)) {
            error = At(csvPath, line, std::to_string(values.size()) + (values.size() == 1 ? " field" : " fields") +
                                          ", the header has " + std::to_string(columns.size()));
            return -1;
        }
        store_common::ImportRow row;
        if (!RowOfRecord(map, resolved, values, options, writer, keys, row, problem) ||
            !writer.Insert(table, row.columns, row.values, problem)) {
            error = problem;
            return writer.RefusedRow() >= 0 ? refused() : (error = At(csvPath, line, problem), -1);
        }
        ids.Add(row);
        lines.Add(imported++, line);
    }
    if (AskedToStop(error)) return -1;  // a read that a signal cut short is no read error
    if (!problem.empty()) {
        error = At(csvPath, line, InField(columns, reader.FailedField(), problem));
        return -1;
    }
    if (input.bad() || hashed.bad()) {
        error = csvPath + ": read error";
        return -1;
    }
    ImportRecord record;
    record.table = table;
    record.file = csvPath;
    record.sha256 = hashing.HexDigest();
    record.rows = imported;
    if (knownSha256.empty() && !NewContent(writer, table, csvPath, record.sha256, options, error)) return refused();
    std::vector<UndefinedReference> undefined;
    import_log::UncoveredSamples uncovered;
    if (!import_log::Record(writer, record, keys.given, error) ||
        !ids.UndefinedReferences(writer, record.id, undefined, error) ||
        !ids.UncoveredSamples(writer, record.id, uncovered, error))
        return refused();
    if (AskedToStop(error) || !writer.Commit(error)) return lastImportWasStopped ? -1 : refused();
    if (warnings != nullptr) {
        *warnings = ReferenceWarnings(csvPath, table, undefined);
        const std::string uncoveredWarning = import_log::UncoveredWarning(uncovered);
        if (!uncoveredWarning.empty()) warnings->push_back(csvPath + ": warning: " + uncoveredWarning);
    }
    return imported;
}

}  // namespace

int64_t ImportCsv(const std::string& dbPath, const std::string& table, std::istream& input,
                  const std::string& csvPath, const ImportOptions& options, std::string& error,
                  std::vector<std::string>* warnings) {
    return ImportStream(dbPath, table, input, csvPath, options, std::string(), error, warnings);
}

namespace {

int64_t ImportStream(const std::string& dbPath, const std::string& table, std::istream& input,
                     const std::string& csvPath, const ImportOptions& options, const std::string& knownSha256,
                     std::string& error, std::vector<std::string>* warnings) {
    if (!StartImport(table, error)) return -1;
    StoreWriter writer;
    const int64_t imported =
        ImportInto(writer, dbPath, table, input, csvPath, options, knownSha256, error, warnings);
    lastImportFailedInTheStore = imported < 0 && writer.FailedInTheStore();
    return imported;
}

}  // namespace

bool LastImportFailedInTheStore() { return lastImportFailedInTheStore; }

void SetImportStopFlag(const volatile std::sig_atomic_t* flag) { importStop = flag; }

bool LastImportWasStopped() { return lastImportWasStopped; }

}  // namespace refhost
