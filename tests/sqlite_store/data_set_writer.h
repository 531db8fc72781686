/* A generated data set as rows of the store's tables: written into a store
 * through the StoreWriter, or as one CSV file a table to import. */
#ifndef TESTS_SQLITE_STORE_DATA_SET_WRITER_H
#define TESTS_SQLITE_STORE_DATA_SET_WRITER_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "differential_data.h"
#include "reference_host.h"
#include "store_rows.h"

namespace differential {

// Turns a generated data set into rows of column names and text values, and sends them either into
// a store or into CSV files. EachRow alone knows which record field belongs to which column;
// DataSetWriter and WriteCsvFiles only supply the callback that takes each row, so both outputs
// carry the same values. The Number overloads make the text, chosen by the field's type. Each
// table's columns come in one fixed order, which the CSV output relies on because it writes the
// header from the first row only.
inline std::string Number(int32_t value) { return std::to_string(value); }
// Seventeen significant digits are enough to restore any double, so 0.1 is written as
// 0.10000000000000001. Fewer digits could shift a value across a limit and make rows differ
// between stores. The longest such text is about 24 characters, well within the buffer.
inline std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);  // reads back as the same double
    return text;
}

/* Hands every record of `data` to `Row` as a row of its table. */
inline void EachRow(const DataSet& data, const std::function<void(const char* table, const NamedValues& row)>& Row) {
    // Tables are handed out one after another and rows in the order of their vectors, so a
    // callback sees all rows of one table together.
    for (const auto& r : data.assignments)
        Row("assignments", {{"assignment_id", Number(r.assignmentId)}, {"item_id", Number(r.itemId)},
                            {"requirement_set_id", Number(r.requirementSetId)}, {"scope_id", Number(r.scopeId)},
                            {"effective_time", Number(r.effectiveTime)}});
    for (const auto& r : data.requirementSets)
        Row("requirement_sets", {{"requirement_set_id", Number(r.requirementSetId)},
                                 {"requirement_set_value", Number(r.requirementSetValue)}});
    for (const auto& r : data.requirements)
        Row("requirements", {{"requirement_id", Number(r.requirementId)}, {"scope_id", Number(r.scopeId)},
                             {"item_id", Number(r.itemId)}, {"requirement_set_id", Number(r.requirementSetId)},
                             {"first_due_offset", Number(r.firstDueOffset)},
                             {"requirement_param", Number(r.requirementParam)},
                             {"sampling_period", Number(r.samplingPeriod)}});
    for (const auto& r : data.options)
        Row("requirement_options",
            {{"option_id", Number(r.optionId)}, {"requirement_id", Number(r.requirementId)},
             {"option_code", Number(r.optionCode)}, {"option_value", Number(r.optionValue)}});
    for (const auto& r : data.links)
        Row("characteristic_links", {{"link_id", Number(r.linkId)}, {"requirement_id", Number(r.requirementId)},
                                     {"characteristic_id", Number(r.characteristicId)}});
    // Identifiers, times and flags go through the integer overload and the three limits through
    // the double one; a field whose type changes in the record changes its text here as well.
    for (const auto& r : data.specLimits)
        Row("spec_limits", {{"spec_limit_id", Number(r.specLimitId)}, {"scope_id", Number(r.scopeId)},
                            {"characteristic_id", Number(r.characteristicId)}, {"valid_from", Number(r.validFrom)},
                            {"upper_spec_limit", Number(r.upperSpecLimit)},
                            {"target_value", Number(r.targetValue)},
                            {"lower_spec_limit", Number(r.lowerSpecLimit)}, {"spec_flags", Number(r.specFlags)}});
    for (const auto& r : data.secondaryLimits)
        Row("secondary_limits",
            {{"secondary_limit_id", Number(r.secondaryLimitId)}, {"scope_id", Number(r.scopeId)},
             {"characteristic_id", Number(r.characteristicId)}, {"valid_from", Number(r.validFrom)},
             {"upper_limit_a", Number(r.upperLimitA)}, {"lower_limit_a", Number(r.lowerLimitA)},
             {"upper_limit_b", Number(r.upperLimitB)}, {"lower_limit_b", Number(r.lowerLimitB)},
             {"upper_limit_c", Number(r.upperLimitC)}, {"lower_limit_c", Number(r.lowerLimitC)},
             {"limit_flags", Number(r.limitFlags)}});
    // Deleted samples are handed out like the others, with the mark as a column value, so it is
    // left to the reader of the store to pass over them.
    for (const auto& r : data.samples)
        Row("samples", {{"subgroup_id", Number(r.subgroupId)}, {"sample_id", Number(r.sampleId)},
                        {"sample_time", Number(r.sampleTime)}, {"scope_id", Number(r.scopeId)},
                        {"item_id", Number(r.itemId)}, {"characteristic_id", Number(r.characteristicId)},
                        {"tag", Number(r.tag)}, {"flag", Number(r.flag)}, {"value", Number(r.value)},
                        {"deleted", Number(r.deleted)}, {"state", Number(r.state)}, {"kind", Number(r.kind)}});
    for (const auto& r : data.scopes)
        Row("scopes", {{"scope_id", Number(r.scopeId)}, {"group_value", Number(r.groupValue)},
                       {"sort_key", Number(r.sortKey)}});
    for (const auto& r : data.characteristics)
        Row("characteristics", {{"characteristic_id", Number(r.characteristicId)},
                                {"group_value", Number(r.groupValue)}, {"sort_key", Number(r.sortKey)}});
}

// Keeps only a reference to the StoreWriter, which must therefore outlive this object.
class DataSetWriter {
public:
    explicit DataSetWriter(refhost::StoreWriter& writer) : writer_(writer) {}
    void Write(const DataSet& data) {
        EachRow(data, [this](const char* table, const NamedValues& row) { InsertRow(writer_, table, row); });
    }

private:
    refhost::StoreWriter& writer_;
};

/* Writes `data` as one CSV file a table, `<prefix><table>.csv`, its header
 * the row's columns; returns each table with its file. */
inline std::map<std::string, std::string> WriteCsvFiles(const DataSet& data, const std::string& prefix) {
    // Both maps are filled on a table's first row, so a table without records gets neither a file
    // nor an entry in the result.
    std::map<std::string, std::string> files;
    std::map<std::string, std::ofstream> out;
    EachRow(data, [&](const char* table, const NamedValues& row) {
        // The lookup creates an unopened stream the first time a table is seen, which is what the
        // test below uses to decide whether the header is still due.
        std::ofstream& file = out[table];
        if (!file.is_open()) {
            files[table] = prefix + table + ".csv";
            // Binary mode keeps each line end a single newline byte on every platform.
            file.open(files[table], std::ios::binary);
            for (size_t i = 0; i < row.size(); ++i) file << (i != 0 ? "," : "") << row[i].first;
            file << "\n";
        }
        // Values are joined without quoting, which works because each one is a plain number.
        for (size_t i = 0; i < row.size(); ++i) file << (i != 0 ? "," : "") << row[i].second;
        file << "\n";
    });
    // Flushing brings out write errors still held in the buffer, and a file that could not be
    // opened is reported here too. The streams close when the function returns, so the caller
    // finds complete files.
    for (auto& file : out) EXPECT_TRUE(file.second.flush().good()) << files[file.first];
    return files;
}

}  // namespace differential

#endif
