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

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>

#include "module_state.h"
#include "record_store.h"
#include "result_store.h"
#include "row_checks.h"
#include "summaries.h"
#include "test_host.h"
#include "tovsreqcompliance.h"

namespace {

using rowcheck::Findings;
using rowcheck::Rows;
using testhost::Add;

struct Scenario {
    std::string name;
    std::function<void()> plant;  // fills the test host's store
    ReportOptions options;
    testhost::Selection selection;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

/* ---- the scenarios ---- */

void AddSamples(int32_t item, int32_t scope, int32_t characteristic, const std::vector<int32_t>& times,
                double firstValue) {
    int32_t subgroup = 0;
    for (int32_t time : times) {
        ++subgroup;
        Add(RECORD_SAMPLE, testhost::Sample(item, scope, characteristic, subgroup, time, firstValue + subgroup));
    }
}

/* Three items of two scopes, each with two intervals under two requirement
 * sets; characteristics with samples and without. */
void PlantSeveralItems() {
    for (int32_t item : {1, 2, 3}) {
        const int32_t scope = item % 2 + 1, set = item * 10, requirement = item * 100;
        Add(RECORD_ASSIGNMENT, testhost::Assignment(item, 100, scope, set));
        Add(RECORD_ASSIGNMENT, testhost::Assignment(item, 2000, scope + 1, set + 1));
        Add(RECORD_REQUIREMENT_SET, testhost::RequirementSet(set, item));
        Add(RECORD_REQUIREMENT, testhost::Requirement(requirement, scope, item, set, 50, 200, 7));
        Add(RECORD_REQUIREMENT, testhost::Requirement(requirement + 1, scope + 1, item, set + 1, 0, 300));
        for (int32_t characteristic : {5, 6, 7}) {
            Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(requirement, characteristic));
            Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(requirement + 1, characteristic));
        }
        AddSamples(item, scope, 5, {120, 400, 900, 1500}, 1.0);
        AddSamples(item, scope + 1, 6, {2100, 2150, 2900}, 3.0);
    }
}

Scenario SeveralItems() {
    return {"SeveralItemsWithSummaries", PlantSeveralItems, testhost::Options(0, 5000), {}};
}

/* List mode 1 for both lists: the scopes and characteristics of one group
 * each, from scope and characteristic records. */
Scenario FilterListsFromTheStore() {
    Scenario scenario{"FilterListsFromTheStore", [] {
                          PlantSeveralItems();
                          Add(RECORD_SCOPE, testhost::Scope(2, 40, 1));
                          Add(RECORD_SCOPE, testhost::Scope(3, 40, 0));
                          Add(RECORD_SCOPE, testhost::Scope(1, 41, 0));
                          Add(RECORD_CHARACTERISTIC, testhost::Characteristic(6, 80, 2));
                          Add(RECORD_CHARACTERISTIC, testhost::Characteristic(5, 80, 1));
                          Add(RECORD_CHARACTERISTIC, testhost::Characteristic(7, 81, 0));
                      },
                      testhost::Options(0, 5000), {}};
    scenario.options.scopeListMode = 1;
    scenario.options.characteristicListMode = 1;
    scenario.selection.scopeGroup = 40;
    scenario.selection.characteristicGroup = 80;
    return scenario;
}

/* One item whose characteristics have samples, have none (due counts from
 * the interval alone), or have only samples that the options exclude. */
Scenario SamplesPresentAndAbsent() {
    Scenario scenario{"CharacteristicsWithAndWithoutSamples", [] {
                          Add(RECORD_ASSIGNMENT, testhost::Assignment(4, 300, 9, 40));
                          Add(RECORD_REQUIREMENT, testhost::Requirement(400, 9, 4, 40, 100, 250));
                          for (int32_t characteristic : {11, 12, 13, 14})
                              Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(400, characteristic));
                          AddSamples(4, 9, 11, {320, 500, 800, 1300, 1310, 2500}, 0.5);
                          SampleRecord excluded = testhost::Sample(4, 9, 13, 1, 700, 2.0);
                          excluded.state = 2;
                          Add(RECORD_SAMPLE, excluded);
                          AddSamples(4, 9, 14, {3000}, 9.0);
                      },
                      testhost::Options(0, 4000), {}};
    scenario.options.stateFilter = 0x3;
    return scenario;
}

/* Specification and secondary limits per sample, and a requirement that
 * covers only characteristics with specification limits in its scope. */
Scenario Limits() {
    return {"SpecificationAndSecondaryLimits", [] {
                Add(RECORD_ASSIGNMENT, testhost::Assignment(5, 100, 3, 50));
                Add(RECORD_REQUIREMENT, testhost::Requirement(500, 3, 5, 50, 0, 200));
                Add(RECORD_REQUIREMENT, testhost::Requirement(501, 3, 5, 50, 0, 400));
                Add(RECORD_REQUIREMENT_OPTION, testhost::Option(501, OPTION_SPEC_LIMITS_REQUIRED, OPTION_VALUE_ON));
                for (int32_t requirement : {500, 501})
                    for (int32_t characteristic : {21, 22, 23})
                        Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(requirement, characteristic));
                Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(1, 3, 21, 2.5, 2.0, 1.5, 0x22));
                Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(2, 3, 21, 3.5, 2.0, 0.5, 0x22, 600));
                Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(3, 3, 23, 9.0, 5.0, 1.0, 0x2));
                Add(testhost::kSecondaryLimitType,
                    testhost::SecondaryLimits(1, 3, 21, {3.0, 1.0, 4.0, 0.0, 2.5, 1.5}, 0x5511));
                AddSamples(5, 3, 21, {150, 300, 700, 900}, 0.0);
                AddSamples(5, 3, 22, {200, 260}, 1.0);
                AddSamples(5, 3, 23, {110, 600, 1100}, 4.0);
            },
            testhost::Options(0, 1500), {}};
}

/* Lists from the selection and enough detail rows to grow the store many
 * times over. */
Scenario SelectionListsAndManyRows() {
    Scenario scenario{"SelectionListsAndManyRows", [] {
                          for (int32_t item = 1; item <= 4; ++item) {
                              for (int32_t interval = 0; interval < 2; ++interval) {
                                  const int32_t set = item * 10 + interval, requirement = set * 10;
                                  Add(RECORD_ASSIGNMENT, testhost::Assignment(item, 100 + 1000 * interval, 1, set));
                                  Add(RECORD_REQUIREMENT, testhost::Requirement(requirement, 1, item, set, 10, 90));
                                  for (int32_t characteristic = 30; characteristic < 34; ++characteristic)
                                      Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(requirement, characteristic));
                                  AddSamples(item, 1, 30 + item % 4, {150 + 1000 * interval, 400 + 1000 * interval},
                                             item);
                              }
                          }
                      },
                      testhost::Options(0, 2500), {}};
    scenario.options.scopeListMode = 0;
    scenario.options.characteristicListMode = 0;
    scenario.selection.items = {4, 2, 3, 1};
    scenario.selection.scopeIds = {7, 1};
    scenario.selection.characteristicIds = {33, 30, 31};
    return scenario;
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
    scenario.plant();
    if (mode == FAIL_ONE)
        testhost::FailAllocation(failing);
    else
        testhost::FailAllocationsFrom(failing);
    testhost::Selection selection = scenario.selection;
    int owner = 0, database = 0;
    Outcome outcome;
    const int32_t result = KRVSREQ_SREQ_COMPLIANCE(&owner, &database, &scenario.options, &selection);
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
        if (scenario.options.scopeListMode == 1 && !faulty.scopeListFetched) scenario.options.scopeListMode = 2;
        if (scenario.options.characteristicListMode == 1 && !faulty.characteristicListFetched)
            scenario.options.characteristicListMode = 2;
        const std::pair<int32_t, int32_t> modes(scenario.options.scopeListMode,
                                                scenario.options.characteristicListMode);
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

INSTANTIATE_TEST_SUITE_P(EndToEnd, AllocationSweep,
                         ::testing::Values(SeveralItems(), FilterListsFromTheStore(), SamplesPresentAndAbsent(),
                                           Limits(), SelectionListsAndManyRows()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

}  // namespace
