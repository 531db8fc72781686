/* Reports run end to end through the real DLL under the test host's five
 * DLLs, with kernel32's global memory behind the module's buffers. */
#include <gtest/gtest.h>

#include <cstring>

#include "global_memory_probe.h"
#include "module_loader.h"

namespace {

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(module.run, nullptr) << "cannot load " << ModulePath();
        ASSERT_EQ(globalmemory::PatchedEntries(), 3);
        module.freeData();
        globalmemory::Reset();
    }
    void TearDown() override { globalmemory::Reset(); }

    scenarios::Outcome Run(const char* name) { return scenarios::RunScenario(scenarios::Named(name), module); }

    const scenarios::ModuleExports& module = ExportsByName();
};

/* Eight samples, one every period but two late ones, against limits:
 * mean 80.49 / 8, deviation sqrt(0.2976875 / 7), one value above the upper
 * and two below the lower specification limit. */
TEST_F(EndToEnd, StatisticsOfAWorkedExample) {
    const scenarios::Outcome outcome = Run("statistics_and_limits");
    ASSERT_EQ(outcome.result, 5);
    ASSERT_EQ(outcome.copied, 5);
    const ComplianceRow& detail = outcome.rows[4];
    EXPECT_EQ(detail.isSummary, 0);
    EXPECT_EQ(detail.itemId, 1);
    EXPECT_EQ(detail.scopeId, 10);
    EXPECT_EQ(detail.characteristicId, 30);
    EXPECT_EQ(detail.requirementSetValue, 77);
    EXPECT_EQ(detail.intervalLength, 9000.0);
    EXPECT_EQ(detail.takenCount, 8);
    EXPECT_EQ(detail.missedCount, 3);
    EXPECT_EQ(detail.expectedCount, 11);
    EXPECT_DOUBLE_EQ(detail.complianceRatio, 8.0 / 11.0);
    EXPECT_EQ(detail.valueCount, 8);
    EXPECT_EQ(detail.minValue, 9.78);
    EXPECT_EQ(detail.maxValue, 10.41);
    EXPECT_NEAR(detail.meanValue, 10.06125, 1e-12);
    EXPECT_NEAR(detail.stdDev, 0.2062202359476, 1e-12);
    EXPECT_EQ(detail.capabilityA, testhost::kCapabilityA);
    EXPECT_EQ(detail.capabilityB, testhost::kCapabilityB);
    EXPECT_EQ(detail.specFlags, 0x22);
    EXPECT_EQ(detail.aboveUpperFraction, 0.125);
    EXPECT_EQ(detail.belowLowerFraction, 0.25);
    EXPECT_EQ(detail.outOfSpecFraction, 0.375);
    EXPECT_EQ(detail.outOfSpecScaled, 3750.0);
    EXPECT_EQ(detail.limitFlags, 0x5511);
    EXPECT_EQ(detail.belowLimitA, 0.125);
    EXPECT_EQ(detail.aboveLimitA, 0.125);
    EXPECT_EQ(detail.belowLimitB, 0.25);
    EXPECT_EQ(detail.aboveLimitB, 0.25);
    EXPECT_EQ(detail.belowLimitC, 0.125);
    EXPECT_EQ(detail.aboveLimitC, 0.25);
}

/* Grand total, per characteristic, per scope, per item, then the detail. */
TEST_F(EndToEnd, SummaryRowsStandInFrontInTheirOrder) {
    const scenarios::Outcome outcome = Run("statistics_and_limits");
    ASSERT_EQ(outcome.rows.size(), 5u);
    struct Key {
        int32_t itemId, scopeId, characteristicId;
    };
    const Key keys[] = {{0, 0, 0}, {0, 0, 30}, {0, 10, 0}, {1, 0, 0}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ComplianceRow& row = outcome.rows[i];
        EXPECT_EQ(row.isSummary, 1);
        EXPECT_EQ(row.itemId, keys[i].itemId);
        EXPECT_EQ(row.scopeId, keys[i].scopeId);
        EXPECT_EQ(row.characteristicId, keys[i].characteristicId);
        EXPECT_EQ(row.intervalStart, 0);
        EXPECT_EQ(row.expectedCount, 11);
        EXPECT_EQ(row.outOfSpecFraction, 0.375);
    }
}

/* Every export traced through TraceSink.dll, the run's release after the
 * run's own entry. */
TEST_F(EndToEnd, TracesEveryExportThroughTheHostLibrary) {
    Run("statistics_and_limits");
    const std::vector<std::string> expected = {"KRVSREQ_SREQ_COMPLIANCE", "KRVSREQ_SREQ_COMPLIANCE_FREEDATA",
                                               "KRVSREQ_SREQ_COMPLIANCE_PRCS", "KRVSREQ_SREQ_COMPLIANCE_GETDATA",
                                               "KRVSREQ_SREQ_COMPLIANCE_FREEDATA"};
    EXPECT_EQ(testhost::Traces(), expected);
    EXPECT_EQ(testhost::EventsStartingWith("TraceEnter with module"), std::vector<std::string>());
}

TEST_F(EndToEnd, WindowIsCutBackToTheHostClock) {
    const scenarios::Outcome outcome = Run("window_cut_to_clock");
    ASSERT_EQ(outcome.rows.size(), 5u);
    EXPECT_EQ(outcome.rows[4].intervalLength, 5000.0);
    EXPECT_EQ(outcome.rows[4].valueCount, 5) << "samples after the clock's time are not fetched";
}

TEST_F(EndToEnd, CancelKeepsTheRowsStoredBeforeIt) {
    struct Case {
        const char* scenario;
        int32_t rows;
        int32_t summaries;
    };
    const Case cases[] = {
        {"cancel_in_middle_item", 1, 0},  // item 1's row; no summaries
        {"cancel_in_last_item", 5, 4},    // item 1's row and its four summaries
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        const scenarios::Outcome outcome = Run(c.scenario);
        ASSERT_EQ(outcome.result, c.rows);
        ASSERT_EQ(outcome.copied, c.rows);
        int32_t summaries = 0;
        for (const ComplianceRow& row : outcome.rows) summaries += row.isSummary;
        EXPECT_EQ(summaries, c.summaries);
        EXPECT_EQ(outcome.rows.back().itemId, 1);
        EXPECT_EQ(outcome.rows.back().isSummary, 0);
    }
}

/* 64 detail rows after 19 summaries (8 items, 5 scopes, 5 characteristics,
 * the total): the store and the groups grew through GlobalReAlloc many
 * times, and every summary still pools all its detail rows. */
TEST_F(EndToEnd, GrownStoreKeepsEveryRow) {
    const scenarios::Outcome outcome = Run("many_rows");
    ASSERT_EQ(outcome.result, 83);
    ASSERT_EQ(outcome.copied, 83);
    int32_t detailExpected = 0;
    int32_t detailValues = 0;
    for (size_t i = 0; i < outcome.rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcome.rows[i].isSummary, i < 19 ? 1 : 0);
        if (i >= 19) {
            detailExpected += outcome.rows[i].expectedCount;
            detailValues += outcome.rows[i].valueCount;
        }
    }
    EXPECT_EQ(outcome.rows[0].expectedCount, detailExpected);
    EXPECT_EQ(outcome.rows[0].valueCount, detailValues);
}

/* The probe sees the module's blocks: the held rows are live until FREEDATA. */
TEST_F(EndToEnd, HeldRowsStayAllocatedUntilReleased) {
    testhost::Reset();
    scenarios::Call call = scenarios::Named("statistics_and_limits").prepare();
    int owner = 0;
    int database = 0;
    ASSERT_EQ(module.run(&owner, &database, &call.options, &call.selection), 5);
    EXPECT_EQ(globalmemory::LiveHandles(), 1) << "the result store's block";
    module.freeData();
    EXPECT_EQ(globalmemory::LiveHandles(), 0);
}

TEST_F(EndToEnd, EveryScenarioReleasesItsMemoryAndLimitSets) {
    for (const scenarios::Scenario& scenario : scenarios::All()) {
        SCOPED_TRACE(scenario.name);
        globalmemory::Reset();
        const scenarios::Outcome outcome = scenarios::RunScenario(scenario, module);
        if (outcome.result > 0) {
            EXPECT_EQ(outcome.copied, outcome.result);
        }
        EXPECT_EQ(globalmemory::LiveHandles(), 0);
        EXPECT_EQ(testhost::OpenLimitSets(), 0);
    }
}

/* Each allocation of a run failed in turn, until a run needs no more: the
 * module never crashes, leaks or reports rows it cannot hand over, and a
 * run without failure gives the full rows again. */
TEST_F(EndToEnd, FailedAllocationsLoseRowsButNothingElse) {
    const scenarios::Scenario& scenario = scenarios::Named("items_intervals_summaries");
    const scenarios::Outcome full = scenarios::RunScenario(scenario, module);
    const int32_t allocations = globalmemory::Allocations();
    ASSERT_GT(allocations, 10);
    int32_t runsThatLostRows = 0;
    for (int32_t failing = 1; failing <= allocations; ++failing) {
        SCOPED_TRACE(failing);
        globalmemory::Reset();
        globalmemory::FailAllocation(failing);
        const scenarios::Outcome outcome = scenarios::RunScenario(scenario, module);
        EXPECT_LE(outcome.result, full.result);
        runsThatLostRows += outcome.result < full.result;
        if (outcome.result > 0) {
            EXPECT_EQ(outcome.copied, outcome.result);
        }
        EXPECT_EQ(globalmemory::LiveHandles(), 0);
        EXPECT_EQ(testhost::OpenLimitSets(), 0);
    }
    EXPECT_GT(runsThatLostRows, 0) << "no failed allocation reached the module";
    globalmemory::Reset();
    const scenarios::Outcome again = scenarios::RunScenario(scenario, module);
    ASSERT_EQ(again.rows.size(), full.rows.size());
    EXPECT_EQ(std::memcmp(again.rows.data(), full.rows.data(), full.rows.size() * sizeof(ComplianceRow)), 0);
}

}  // namespace
