/* Allocation-failure sweep. Each scenario is run once to count its
 * allocations, then once per allocation with that one failing, and once per
 * allocation with it and every later one failing. Every run must finish,
 * leak nothing, close every limit set and leave a consistent store: the
 * run's result is the number of rows GETDATA copies, every detail row is
 * valid, and the detail rows kept are, in order, a subsequence of the clean
 * run's. A failure before the summaries leaves complete summaries over the
 * rows kept; a failure in the summaries loses no detail row and at most one
 * summary row, and every summary row it keeps is exact. */
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>

#include "module_state.h"
#include "record_store.h"
#include "result_store.h"
#include "row_checks.h"
#include "scenarios.h"
#include "summaries.h"
#include "test_host.h"
#include "tovsreqcompliance.h"

namespace {

using rowcheck::Findings;
using rowcheck::Rows;

/* A scenario of the shared catalogue, with the list modes of its call
 * overridden where a clean run must build no list from the store. */
struct Scenario {
    const scenarios::Scenario* shared;
    int32_t scopeListMode = -1;  // -1: the scenario's own
    int32_t characteristicListMode = -1;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.shared->name; }

/* The scenario's call, prepared over the freshly reset test host. */
scenarios::Call Prepare(const Scenario& scenario) {
    scenarios::Call call = scenario.shared->prepare();
    if (scenario.scopeListMode >= 0) call.options.scopeListMode = scenario.scopeListMode;
    if (scenario.characteristicListMode >= 0) call.options.characteristicListMode = scenario.characteristicListMode;
    return call;
}

/* ---- running a scenario ---- */

struct Outcome {
    int32_t allocations = 0;
    Rows rows;
    Rows details;
    bool scopeListFetched = false;
    bool characteristicListFetched = false;
    Findings findings;
};

bool Fetched(int32_t recordType) {
    for (const testhost::QueryCall& query : testhost::Queries())
        if (query.recordType == recordType && query.mode == QUERY_FETCH) return true;
    return false;
}

enum FailureMode { FAIL_ONE, FAIL_FROM_THERE };

Outcome RunScenario(const Scenario& scenario, int32_t failing, FailureMode mode) {
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    cancelRequested = 0;
    testhost::Reset();
    const scenarios::Call call = Prepare(scenario);
    if (mode == FAIL_ONE)
        testhost::FailAllocation(failing);
    else
        testhost::FailAllocationsFrom(failing);
    testhost::Selection selection = call.selection;
    int owner = 0, database = 0;
    Outcome outcome;
    const int32_t result = KRVSREQ_SREQ_COMPLIANCE(&owner, &database, &call.options, &selection);
    outcome.allocations = testhost::AllocationCount();
    outcome.rows = rowcheck::CopyOut(result, outcome.findings);
    outcome.details = rowcheck::DetailRows(outcome.rows, outcome.findings);
    outcome.scopeListFetched = Fetched(RECORD_SCOPE);
    outcome.characteristicListFetched = Fetched(RECORD_CHARACTERISTIC);
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    if (testhost::LiveBlocks() != 0) outcome.findings.push_back("blocks still live after FREEDATA");
    if (testhost::OpenLimitSets() != 0) outcome.findings.push_back("a limit set was left open");
    return outcome;
}

/* The allocations that the summaries of `details` make, counted by building
 * them over a store that holds those rows alone. */
int32_t SummaryAllocations(const Rows& details) {
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    testhost::Reset();
    for (const ComplianceRow& row : details) AppendRow(&row);
    const int32_t before = testhost::AllocationCount();
    for (int32_t kind : {SUMMARY_PER_ITEM, SUMMARY_PER_SCOPE, SUMMARY_PER_CHARACTERISTIC, SUMMARY_GRAND_TOTAL})
        BuildSummaries(kind);
    const int32_t made = testhost::AllocationCount() - before;
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    testhost::Reset();
    return made;
}

std::string Joined(const Findings& findings) {
    std::string text;
    for (const std::string& finding : findings) text += "\n  " + finding;
    return text;
}

class AllocationSweep : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        clean_ = RunScenario(GetParam(), 0, FAIL_ONE);
        ASSERT_TRUE(clean_.findings.empty()) << Joined(clean_.findings);
        Findings summaries;
        rowcheck::CheckSummaries(clean_.rows, summaries);
        ASSERT_TRUE(summaries.empty()) << Joined(summaries);
        ASSERT_GE(clean_.details.size(), 4u) << "the scenario should store several detail rows";
        beforeSummaries_ = clean_.allocations - SummaryAllocations(clean_.details);
        ASSERT_GT(beforeSummaries_, 0);
    }
    void TearDown() override {
        KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
        testhost::Reset();
    }

    /* The clean run to compare with: a list the faulty run could not build
     * from the store filters nothing, as in list mode 2. */
    const Outcome& CleanFor(const Outcome& faulty) {
        Scenario scenario = GetParam();
        const ReportOptions asked = Prepare(scenario).options;
        testhost::Reset();
        scenario.scopeListMode = asked.scopeListMode == 1 && !faulty.scopeListFetched ? 2 : asked.scopeListMode;
        scenario.characteristicListMode =
            asked.characteristicListMode == 1 && !faulty.characteristicListFetched ? 2 : asked.characteristicListMode;
        const std::pair<int32_t, int32_t> modes(scenario.scopeListMode, scenario.characteristicListMode);
        auto cached = variants_.find(modes);
        if (cached == variants_.end()) cached = variants_.emplace(modes, RunScenario(scenario, 0, FAIL_ONE)).first;
        return cached->second;
    }

    Outcome clean_;
    int32_t beforeSummaries_ = 0;
    std::map<std::pair<int32_t, int32_t>, Outcome> variants_;
};

TEST_P(AllocationSweep, EachAllocationFailingAloneKeepsAConsistentStore) {
    for (int32_t failing = 1; failing <= clean_.allocations; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(clean_.allocations));
        const Outcome faulty = RunScenario(GetParam(), failing, FAIL_ONE);
        EXPECT_TRUE(faulty.findings.empty()) << Joined(faulty.findings);
        EXPECT_GE(faulty.allocations, failing) << "the run should have reached the failing allocation";
        EXPECT_TRUE(rowcheck::IsSubsequence(faulty.details, CleanFor(faulty).details))
            << "kept " << faulty.details.size() << " of " << CleanFor(faulty).details.size() << " detail rows";
        if (failing <= beforeSummaries_) {
            Findings summaries;
            rowcheck::CheckSummaries(faulty.rows, summaries);
            EXPECT_TRUE(summaries.empty()) << "summaries over the rows kept:" << Joined(summaries);
        } else {
            EXPECT_EQ(faulty.details.size(), clean_.details.size()) << "a failure in the summaries lost a detail row";
            EXPECT_TRUE(rowcheck::IsPrefix(faulty.details, clean_.details));
            Findings summaries;
            rowcheck::CheckSummariesPresent(faulty.rows, 1, summaries);
            EXPECT_TRUE(summaries.empty()) << "summary rows kept:" << Joined(summaries);
        }
    }
}

TEST_P(AllocationSweep, EveryAllocationFailingFromOneOnKeepsAConsistentStore) {
    for (int32_t failing = 1; failing <= clean_.allocations; ++failing) {
        SCOPED_TRACE("allocations from " + std::to_string(failing) + " of " + std::to_string(clean_.allocations));
        const Outcome faulty = RunScenario(GetParam(), failing, FAIL_FROM_THERE);
        EXPECT_TRUE(faulty.findings.empty()) << Joined(faulty.findings);
        EXPECT_TRUE(rowcheck::IsSubsequence(faulty.details, CleanFor(faulty).details))
            << "kept " << faulty.details.size() << " of " << CleanFor(faulty).details.size() << " detail rows";
    }
}

Scenario Shared(const char* name) {
    Scenario scenario;
    scenario.shared = &scenarios::Named(name);
    return scenario;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, AllocationSweep,
                         ::testing::Values(Shared("several_items_with_summaries"), Shared("filter_lists_from_records"),
                                           Shared("characteristics_with_and_without_samples"),
                                           Shared("specification_and_secondary_limits"),
                                           Shared("selection_lists_and_many_rows")),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.shared->name; });

}  // namespace
