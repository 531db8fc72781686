/* Every detail row of the demo store and of generated stores, explained:
 * due, taken and missed equal the module's row, the events add up to them,
 * late never exceeds taken, and the events stand in time order. */
#include <map>

#include "data_set_writer.h"
#include "demo_data.h"
#include "demo_database.h"
#include "differential_data.h"
#include "explain_rows.h"
#include "explain_support.h"

namespace {

using explain_test::ExplainTest;
using sreq::EventKind;
using sreq::RowExplanation;

/* How often each kind of event and of row occurred over all rows. */
struct Coverage {
    // Filled through operator[], so a kind that never occurred reads as 0 and fails the tests'
    // EXPECT_GT instead of throwing.
    std::map<EventKind, int> events;
    int rowsWithoutSamples = 0;
    int rowsWithoutPeriod = 0;
    size_t rows = 0;
};

// Recounts the row from its events, independently of the totals the explanation carries, then adds
// the row to `coverage`. The checks are EXPECTs, so the rest still run after a mismatch.
void ExpectRowExplained(const RowExplanation& explanation, Coverage& coverage) {
    const ComplianceRow& row = explanation.row;
    SCOPED_TRACE("item " + std::to_string(row.itemId) + " requirement " + std::to_string(row.requirementId) +
                 " characteristic " + std::to_string(row.characteristicId) + " interval " +
                 std::to_string(row.intervalStart));
    EXPECT_EQ(explanation.due, row.expectedCount);
    EXPECT_EQ(explanation.taken, row.takenCount);
    EXPECT_EQ(explanation.missed, row.missedCount);
    EXPECT_LE(explanation.late, explanation.taken);
    int64_t taken = 0, late = 0, missed = 0;
    for (size_t i = 0; i < explanation.events.size(); ++i) {
        const sreq::TimelineEvent& event = explanation.events[i];
        ++coverage.events[event.kind];
        // Equal times pass; only a step back in time fails.
        if (i > 0) {
            EXPECT_GE(event.time, explanation.events[i - 1].time) << "event " << i;
        }
        switch (event.kind) {
            case EventKind::FirstDueMet:
            case EventKind::OnTime: ++taken; break;
            case EventKind::Late:
                // A late sample is taken as well, so it goes into both sums.
                ++taken, ++late;
                EXPECT_GT(event.lateness, 0);
                break;
            case EventKind::FirstDueMissed: ++missed; break;
            // One event stands for a run of due times one period apart. With time 105, count 9 and
            // period 60 the last is 105 + 8 * 60 = 585, and missed grows by 9, not by 1.
            case EventKind::Missed:
                EXPECT_GT(event.count, 0);
                EXPECT_EQ(event.last, event.time + (event.count - 1) * event.period);
                missed += event.count;
                break;
            case EventKind::SameSubgroup: break;
        }
    }
    EXPECT_EQ(taken, row.takenCount);
    EXPECT_EQ(late, explanation.late);
    EXPECT_EQ(missed, row.missedCount);
    // An empty string means the check found no disagreement.
    EXPECT_EQ(sreq::CheckAgainstRow(explanation), "");
    coverage.rowsWithoutSamples += explanation.sampleCount == 0;
    coverage.rowsWithoutPeriod += row.samplingPeriod <= 0;
    ++coverage.rows;
}

// Summary rows and other kinds are passed by. The explanation gets the report's own window start
// and effective end, because its counts must match those made over that span.
void ExpectReportExplained(void* database, const sreq::Report& report, Coverage& coverage) {
    for (size_t i = 0; i < report.rows.size(); ++i)
        if (report.kinds[i] == sreq::RowKind::Detail)
            ExpectRowExplained(sreq::ExplainRow(database, report.rows[i], report.windowStart,
                                                sreq::EffectiveWindowEnd(report)),
                               coverage);
}

TEST_F(ExplainTest, EveryRowOfTheDemoReport) {
    // This also opens the store and sets `database`, so it must come before the rows are
    // explained.
    const sreq::Report report = RunDemoReport();
    Coverage coverage;
    ExpectReportExplained(database, report, coverage);
    // The number depends on the demo data, its window and its clock; a change to one of them can
    // change it.
    EXPECT_EQ(coverage.rows, 36u);
    for (EventKind kind : {EventKind::OnTime, EventKind::Late, EventKind::SameSubgroup, EventKind::Missed,
                           EventKind::FirstDueMet, EventKind::FirstDueMissed})
        EXPECT_GT(coverage.events[kind], 0) << sreq::EventKindName(kind);
}

class GeneratedStoreTest : public ExplainTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(GeneratedStoreTest, EveryRowOfSeveralWindows) {
    WriteGeneratedStore(GetParam());
    Open();
    // Shared by the three windows, so the thresholds below apply to a seed's windows together, not
    // to each window alone.
    Coverage coverage;
    const struct {
        int32_t from, to;
    } windows[] = {{100000, 800000}, {300000, 2000000000}, {0, 400000}};
    for (const auto& window : windows) {
        SCOPED_TRACE("window " + std::to_string(window.from) + " to " + std::to_string(window.to));
        const sreq::Report report = RunReport(window.from, window.to, differential::kNow);
        ASSERT_TRUE(report.complete);
        ExpectReportExplained(database, report, coverage);
    }
    EXPECT_GT(coverage.rows, 40u) << "the stores exercise too little";
    EXPECT_GT(coverage.rowsWithoutSamples, 0);
    // Relies on GeneratedStore, which sets the period to 0 where the requirement id is divisible
    // by 4.
    EXPECT_GT(coverage.rowsWithoutPeriod, 0);
    for (EventKind kind : {EventKind::OnTime, EventKind::Late, EventKind::SameSubgroup, EventKind::Missed,
                           EventKind::FirstDueMet, EventKind::FirstDueMissed})
        EXPECT_GT(coverage.events[kind], 0) << sreq::EventKindName(kind);
}

// Each seed runs as its own test, so a seed added here must meet the coverage thresholds by
// itself.
INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedStoreTest, ::testing::Values(1u, 2u, 3u, 7u, 20260131u));

}  // namespace
