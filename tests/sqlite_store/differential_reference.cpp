/* The reference side of the differential test: the engine linked against
 * the in-memory test store runs every report of the comparison over the
 * generated data set and writes the rows to a file.
 *
 *   differential_reference [--grid] SEED OUTPUT
 *
 * --grid takes the data set whose times lie on a grid (GenerateGrid).
 * The test host's capability indices are fixed numbers; the link routes the
 * engine's calls to the reference host's formulas instead (--wrap), so both
 * sides differ in the record store alone. Output: for every run, its int32
 * result, its int32 row count and the rows. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capability_indices.h"
#include "differential_data.h"
#include "test_host.h"
#include "tovsreqcompliance.h"

extern "C" double __wrap_CapabilityIndexA(double upper, double, double lower, int32_t flags, double,
                                          double deviation) {
    return host_services::PotentialCapability(upper, lower, flags, deviation);
}
extern "C" double __wrap_CapabilityIndexB(double upper, double, double lower, int32_t flags, double mean,
                                          double deviation) {
    return host_services::ActualCapability(upper, lower, flags, mean, deviation);
}

namespace {

void LoadTestStore(const differential::DataSet& data) {
    testhost::Reset();
    for (const auto& record : data.assignments) testhost::Add(RECORD_ASSIGNMENT, record);
    for (const auto& record : data.requirementSets) testhost::Add(RECORD_REQUIREMENT_SET, record);
    for (const auto& record : data.requirements) testhost::Add(RECORD_REQUIREMENT, record);
    for (const auto& record : data.options) testhost::Add(RECORD_REQUIREMENT_OPTION, record);
    for (const auto& record : data.links) testhost::Add(RECORD_CHARACTERISTIC_LINK, record);
    for (const auto& record : data.specLimits) testhost::Add(RECORD_SPEC_LIMIT, record);
    for (const auto& record : data.secondaryLimits) testhost::Add(testhost::kSecondaryLimitType, record);
    for (const auto& record : data.samples)
        if (record.deleted == 0) testhost::Add(RECORD_SAMPLE, record);  // deleted samples live in SQLite only
    for (const auto& record : data.scopes) testhost::Add(RECORD_SCOPE, record);
    for (const auto& record : data.characteristics) testhost::Add(RECORD_CHARACTERISTIC, record);
    testhost::SetClock({differential::kNow});
}

bool WriteRun(std::FILE* out, const differential::Run& run) {
    testhost::Selection selection;
    selection.items = run.items;
    selection.scopeIds = run.scopes;
    selection.characteristicIds = run.characteristics;
    selection.scopeGroup = run.scopeGroup;
    selection.characteristicGroup = run.characteristicGroup;
    int owner = 0, database = 0;
    const int32_t result = KRVSREQ_SREQ_COMPLIANCE(&owner, &database, &run.options, &selection);
    std::vector<ComplianceRow> rows(static_cast<size_t>(result > 0 ? result : 0));
    const int32_t copied = rows.empty() ? 0 : KRVSREQ_SREQ_COMPLIANCE_GETDATA(rows.data(), result);
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    return std::fwrite(&result, sizeof result, 1, out) == 1 && std::fwrite(&copied, sizeof copied, 1, out) == 1 &&
           (copied == 0 || std::fwrite(rows.data(), sizeof(ComplianceRow), static_cast<size_t>(copied), out) ==
                               static_cast<size_t>(copied));
}

}  // namespace

int main(int argc, char** argv) {
    const bool grid = argc == 4 && std::strcmp(argv[1], "--grid") == 0;
    if (argc != 3 && !grid) {
        std::fprintf(stderr, "usage: %s [--grid] SEED OUTPUT\n", argv[0]);
        return 2;
    }
    const uint64_t seed = std::strtoull(argv[argc - 2], nullptr, 10);
    LoadTestStore(grid ? differential::GenerateGrid(seed) : differential::Generate(seed));
    const char* output = argv[argc - 1];
    std::FILE* out = std::fopen(output, "wb");
    if (out == nullptr) {
        std::perror(output);
        return 1;
    }
    bool written = true;
    for (const differential::Run& run : differential::Runs()) written = written && WriteRun(out, run);
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "%s: cannot write the rows\n", output);
        return 1;
    }
    return 0;
}
