/* Seeded data sets for comparing the stores with the in-memory test store
 * over whole report runs, and the runs to compare. */
#ifndef TESTS_SQLITE_STORE_DIFFERENTIAL_DATA_H
#define TESTS_SQLITE_STORE_DIFFERENTIAL_DATA_H

#include <cstdint>
#include <string>
#include <vector>

#include "records.h"

namespace differential {

/* Every record of the data set, as the module reads them. Samples with
 * `deleted` 1 belong to the SQLite store only. */
struct DataSet {
    std::vector<AssignmentRecord> assignments;
    std::vector<RequirementSetRecord> requirementSets;
    std::vector<RequirementRecord> requirements;
    std::vector<RequirementOptionRecord> options;
    std::vector<CharacteristicLinkRecord> links;
    std::vector<SpecLimitRecord> specLimits;
    std::vector<SecondaryLimitRecord> secondaryLimits;
    std::vector<SampleRecord> samples;
    std::vector<ScopeRecord> scopes;
    std::vector<CharacteristicRecord> characteristics;
};

/* One report of the comparison: its options and its selection. */
struct Run {
    std::string name;
    ReportOptions options;
    std::vector<int32_t> items;
    std::vector<int32_t> scopes;
    std::vector<int32_t> characteristics;
    int32_t scopeGroup;
    int32_t characteristicGroup;
};

/* The clock both hosts read during the runs. */
const int32_t kNow = 900000;

DataSet Generate(uint64_t seed);
/* A data set whose times all lie on a coarse grid, so that they meet:
 * samples exactly at due bounds and at the runs' window bounds, assignments
 * at sample times, limit versions taking effect at sample times (two at
 * once now and then), and sample ids in no time order. */
DataSet GenerateGrid(uint64_t seed);
std::vector<Run> Runs();

/* Where two runs' rows first differ, for a failure message: the row, its
 * item and characteristic and the byte, or else the row counts. */
std::string FirstDifference(const std::vector<ComplianceRow>& expected, const std::vector<ComplianceRow>& actual);

}  // namespace differential

#endif
