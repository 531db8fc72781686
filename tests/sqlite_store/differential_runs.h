/* The runs of the differential tests: the reference rows the engine over the
 * in-memory test store wrote (differential_reference), the same runs made by
 * the loaded module over a store, and their comparison byte for byte. */
#ifndef TESTS_SQLITE_STORE_DIFFERENTIAL_RUNS_H
#define TESTS_SQLITE_STORE_DIFFERENTIAL_RUNS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "differential_data.h"
#include "module_loader.h"
#include "reference_host.h"

namespace differential {

/* One run's result and rows. */
struct RunRows {
    int32_t result = 0;
    std::vector<ComplianceRow> rows;
};

/* The rows of every run as the reference program writes them for `args`
 * ("SEED" or "--grid SEED") into `path`; false when it fails or the file is
 * not the rows of `runs` runs. */
inline bool ReferenceRows(const std::string& args, const std::string& path, size_t runs,
                          std::vector<RunRows>& reference) {
    const std::string command = std::string(REFERENCE_PATH) + " " + args + " '" + path + "'";
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream file(path, std::ios::binary);
    for (size_t i = 0; i < runs; ++i) {
        RunRows run;
        int32_t copied = 0;
        if (!file.read(reinterpret_cast<char*>(&run.result), sizeof run.result) ||
            !file.read(reinterpret_cast<char*>(&copied), sizeof copied) || copied < 0)
            return false;
        run.rows.resize(static_cast<size_t>(copied));
        if (copied > 0 && !file.read(reinterpret_cast<char*>(run.rows.data()),
                                     static_cast<std::streamsize>(run.rows.size() * sizeof(ComplianceRow))))
            return false;
        reference.push_back(run);
    }
    return file.peek() == std::char_traits<char>::eof();
}

/* `run` made by the module over the store `database`. */
inline RunRows RunOn(LoadedModule& module, void* database, const Run& run) {
    refhost::SelectionRequest spec;
    spec.items = run.items;
    spec.scopes = run.scopes;
    spec.characteristics = run.characteristics;
    spec.scopeGroup = run.scopeGroup;
    spec.characteristicGroup = run.characteristicGroup;
    void* selection = refhost::CreateSelection(spec);
    RunRows made;
    made.rows = module.Report(database, run.options, selection, made.result);
    refhost::DestroySelection(selection);
    return made;
}

/* Expects the same result and the same rows, byte for byte. */
inline void ExpectSameRows(const RunRows& expected, const RunRows& actual) {
    EXPECT_EQ(actual.result, expected.result);
    const bool same = actual.rows.size() == expected.rows.size() &&
                      (actual.rows.empty() || std::memcmp(actual.rows.data(), expected.rows.data(),
                                                          actual.rows.size() * sizeof(ComplianceRow)) == 0);
    EXPECT_TRUE(same) << "first difference: " << FirstDifference(expected.rows, actual.rows);
}

/* Makes `run` over the store `database` and expects `expected`'s result and
 * rows and no store error; returns the detail rows made. */
inline size_t ExpectRowsOf(LoadedModule& module, void* database, const Run& run, const RunRows& expected) {
    const RunRows made = RunOn(module, database, run);
    EXPECT_FALSE(refhost::StoreErrorOf(database).failed())
        << refhost::DescribeStoreError(refhost::StoreErrorOf(database));
    ExpectSameRows(expected, made);
    size_t details = 0;
    for (const ComplianceRow& row : made.rows) details += row.isSummary == 0;
    return details;
}

}  // namespace differential

#endif
