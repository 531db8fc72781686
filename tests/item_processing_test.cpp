/* Item processing: the intervals, requirements and characteristics walked,
 * the queries made, the filters, the cursor, cancels and failures. */
#include <algorithm>

#include "engine_test_support.h"
#include "item_processing.h"
#include "module_state.h"
#include "plant.h"
#include "result_store.h"

namespace {

using testhost::Queries;

// Rebuilds a typed record from the raw bytes kept for a query. The caller must name the type that
// fits the call's recordType, because the copy takes sizeof(Record) bytes without checking the
// length or kind.
template <class Record>
Record TemplateOf(const testhost::QueryCall& call) {
    Record record;
    std::memcpy(&record, call.firstTemplate.data(), sizeof record);
    return record;
}

class ItemProcessingTest : public EngineTest {
protected:
    // Shared by the tests, which pass the window's start and end to Process separately.
    ReportOptions options = testhost::Options(0, 1000);

    // Takes a fresh copy on each call. Copying logs a GETDATA trace event, which is why the cursor
    // check below first strips such events from the end.
    std::vector<ComplianceRow> Rows() { return CopyRows(); }

    /* (intervalStart, intervalLength) of every stored row. */
    std::vector<std::pair<int32_t, double>> Intervals() {
        std::vector<std::pair<int32_t, double>> intervals;
        // The unary plus yields a temporary, so emplace_back binds its reference to that value and
        // not to the record's field.
        for (const ComplianceRow& row : Rows()) intervals.emplace_back(row.intervalStart, +row.intervalLength);
        return intervals;
    }

    std::vector<int32_t> StoredCharacteristics() {
        std::vector<int32_t> ids;
        for (const ComplianceRow& row : Rows()) ids.push_back(row.characteristicId);
        return ids;
    }

    /* The call's last event restored the cursor (copies made since aside). */
    void ExpectCursorRestoredLast() {
        std::vector<std::string> events = testhost::Events();
        while (!events.empty() && events.back() == "TraceEnter KRVSREQ_SREQ_COMPLIANCE_GETDATA") events.pop_back();
        // Calling back() on an empty vector is undefined, so the test has to stop here if no event
        // is left.
        ASSERT_FALSE(events.empty());
        char expected[32];
        std::snprintf(expected, sizeof expected, "SetCursor %p", testhost::CursorBefore());
        EXPECT_EQ(events.back(), expected);
        // Counts over the whole event log, so this helper suits tests with one Process call since
        // the last restart. A second call would log another cursor event.
        EXPECT_EQ(testhost::EventsStartingWith("SetCursor").size(), 1u);
    }
};

TEST_F(ItemProcessingTest, WalksTheIntervalsThatReachIntoTheWindow) {
    plant::AddItem(1, 100, 5, {51});
    testhost::Add(RECORD_ASSIGNMENT, testhost::Assignment(1, 600, 5, 10));
    testhost::Add(RECORD_ASSIGNMENT, testhost::Assignment(1, 1200, 5, 10));
    EXPECT_EQ(Process(options, 1, 500, 1000), 2);
    // The interval in force at 500 starts at 100 and runs to the next assignment at 600, giving
    // 500. The next is cut off by the window end, 1000 - 600 = 400. The assignment at 1200 starts
    // too late to count.
    EXPECT_EQ(Intervals(), (std::vector<std::pair<int32_t, double>>{{100, 500.0}, {600, 400.0}}));
    std::vector<ComplianceRow> rows = Rows();
    // One sample is expected per full period of 100, so lengths 500 and 400 give 5 and 4.
    EXPECT_EQ(rows[0].expectedCount, 5);
    EXPECT_EQ(rows[1].expectedCount, 4);
    ExpectCursorRestoredLast();
}

TEST_F(ItemProcessingTest, TheFirstIntervalMayBeginBeforeTheWindow) {
    plant::AddItem(1, 100, 5, {51});
    // Time 150 is before the window start of 500 but inside the interval that began at 100.
    plant::AddSample(1, 5, 51, 1, 150);
    EXPECT_EQ(Process(options, 1, 500, 1000), 1);
    // The length is measured from the assignment, 1000 - 100 = 900, and is not clipped to the
    // window start.
    EXPECT_EQ(Intervals(), (std::vector<std::pair<int32_t, double>>{{100, 900.0}}));
    const testhost::QueryCall* count = nullptr;
    // Keeps the last matching query. The pointer refers into the recorded queries, so it is used
    // before anything else is processed.
    for (const auto& call : Queries())
        if (call.recordType == RECORD_SAMPLE && call.mode == QUERY_COUNT) count = &call;
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(TemplateOf<SampleRecord>(*count).sampleTime, 100) << "samples are sought from the interval start";
}

TEST_F(ItemProcessingTest, AnAssignmentAtTheWindowEndFormsAnIntervalOfLengthZero) {
    plant::AddItem(1, 100, 5, {51});
    testhost::Add(RECORD_ASSIGNMENT, testhost::Assignment(1, 1000, 5, 10));
    // Nothing can fall due in an interval of length zero, so this sample is what earns the second
    // interval its row.
    plant::AddSample(1, 5, 51, 1, 1000);
    Process(options, 1, 0, 1000);
    EXPECT_EQ(Intervals(), (std::vector<std::pair<int32_t, double>>{{100, 900.0}, {1000, 0.0}}));
}

TEST_F(ItemProcessingTest, WithoutAnAssignmentInForceTheFirstLaterOneIsUsed) {
    plant::AddItem(1, 700, 5, {51});
    testhost::Add(RECORD_ASSIGNMENT, testhost::Assignment(1, 800, 5, 10));
    EXPECT_EQ(Process(options, 1, 500, 1000), 2);
    // At 500 no assignment is in force yet. The walk starts at the one from 700, which lasts until
    // 800, and the second runs from 800 to the window end, 200.
    EXPECT_EQ(Intervals(), (std::vector<std::pair<int32_t, double>>{{700, 100.0}, {800, 200.0}}));
    // Two queries are made to find the start: one for an assignment in force at the window start,
    // which finds none, then one for the first later assignment. They differ in their condition on
    // column 6.
    const std::vector<int32_t> timeConditions = {Queries()[0].conditions[6], Queries()[1].conditions[6]};
    EXPECT_EQ(timeConditions, (std::vector<int32_t>{0x205, 0x103}));
}

TEST_F(ItemProcessingTest, ItemsWithoutAUsableAssignmentYieldNoRows) {
    struct Case {
        const char* what;
        int32_t assignedAt;
    };
    // The value -1 means that no item is planted at all, so the negative assignment time has to be
    // another number, here -20.
    const Case cases[] = {{"no assignment", -1}, {"assigned after the window", 1500}, {"assigned at time 0", 0},
                          {"assigned at a negative time", -20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed for the cursor check too, which accepts a single cursor event in the log.
        Restart();
        if (c.assignedAt != -1) plant::AddItem(1, c.assignedAt, 5, {51});
        EXPECT_EQ(Process(options, 1, 500, 1000), 0);
        EXPECT_EQ(resultStore.rowCount, 0);
        // The cursor comes back even when the walk ends before the first interval.
        ExpectCursorRestoredLast();
    }
}

TEST_F(ItemProcessingTest, RowsCarryTheKeysOfTheirIntervalRequirementAndCharacteristic) {
    // Item 4 gives each planted key its own value (40, 41, 400, 407), so two swapped fields would
    // show. The other tests mostly use item 1.
    plant::AddItem(4, 100, 5, {51});
    Process(options, 4, 0, 1000);
    std::vector<ComplianceRow> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    const ComplianceRow& row = rows[0];
    EXPECT_EQ(row.isSummary, 0);
    EXPECT_EQ(row.itemId, 4);
    EXPECT_EQ(row.scopeId, 5);
    EXPECT_EQ(row.intervalStart, 100);
    EXPECT_EQ(row.requirementSetId, 40);
    EXPECT_EQ(row.requirementSetValue, 41);
    EXPECT_EQ(row.requirementId, 400);
    EXPECT_EQ(row.requirementParam, 407);
    EXPECT_EQ(row.samplingPeriod, 100);
    EXPECT_EQ(row.characteristicId, 51);
}

TEST_F(ItemProcessingTest, ARequirementSetWithoutARecordGivesValueZero) {
    // The records are added by hand because plant::AddItem also plants a record for the
    // requirement set, and here set 77 must have none. The row is still stored.
    testhost::Add(RECORD_ASSIGNMENT, testhost::Assignment(1, 100, 5, 77));
    testhost::Add(RECORD_REQUIREMENT, testhost::Requirement(3, 5, 1, 77, 0, 100));
    testhost::Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(3, 51));
    Process(options, 1, 0, 1000);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].requirementSetValue, 0);
}

TEST_F(ItemProcessingTest, RequirementsAndCharacteristicsAreVisitedByAscendingId) {
    testhost::Add(RECORD_ASSIGNMENT, testhost::Assignment(1, 100, 5, 10));
    // Ids are added out of order and include 0 and -4. The walk starts above 0, so those two are
    // never visited.
    for (int32_t id : {30, 0, -4, 20}) testhost::Add(RECORD_REQUIREMENT, testhost::Requirement(id, 5, 1, 10, 0, 100));
    testhost::Add(RECORD_REQUIREMENT, testhost::Requirement(25, 6, 1, 10, 0, 100));  // another scope
    // Characteristic 71 is linked twice but visited once, because each step asks for an id greater
    // than the last one. 0 and -1 fall below the start of the walk.
    for (int32_t characteristic : {72, 71, 0, -1, 71}) testhost::Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(20, characteristic));
    testhost::Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(30, 90));
    // Requirements 0 and -4 get links of their own, so visiting either by mistake would add a row
    // for 95 or 96.
    testhost::Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(0, 95));
    testhost::Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(-4, 96));
    EXPECT_EQ(Process(options, 1, 0, 1000), 3);
    std::vector<std::pair<int32_t, int32_t>> visited;
    for (const ComplianceRow& row : Rows()) visited.emplace_back(row.requirementId, row.characteristicId);
    EXPECT_EQ(visited, (std::vector<std::pair<int32_t, int32_t>>{{20, 71}, {20, 72}, {30, 90}}));
    EXPECT_EQ(testhost::PollCount(), 3) << "one poll per visited characteristic";
}

TEST_F(ItemProcessingTest, TheWalksMoveOnFromTheRecordLastFetched) {
    plant::AddItem(1, 100, 5, {51, 52});
    Process(options, 1, 0, 1000);
    std::vector<int32_t> linkTemplates;
    for (const auto& call : Queries())
        if (call.recordType == RECORD_CHARACTERISTIC_LINK) {
            EXPECT_EQ(call.conditions[3], 1);
            EXPECT_EQ(call.conditions[4], 0x102);
            linkTemplates.push_back(TemplateOf<CharacteristicLinkRecord>(call).characteristicId);
        }
    // Two links take three fetches: from 0 to 51, from 51 to 52, and a last one from 52 that finds
    // nothing and ends the walk. Each template carries the id found before it.
    EXPECT_EQ(linkTemplates, (std::vector<int32_t>{0, 51, 52}));
}

TEST_F(ItemProcessingTest, TheSampleQueriesTestTheIntervalKeysAndTheDeletedMark) {
    plant::AddItem(1, 100, 5, {51});
    plant::AddSample(1, 5, 51, 1, 150);
    plant::AddSample(1, 5, 51, 2, 250);
    // Matches the other samples in every key and lies within the interval, so the deleted mark is
    // the one thing that can keep it out.
    SampleRecord deleted = testhost::Sample(1, 5, 51, 3, 300, 9.0);
    deleted.deleted = 1;
    testhost::Add(RECORD_SAMPLE, deleted);
    Process(options, 1, 0, 1000);
    std::vector<const testhost::QueryCall*> sampleQueries;
    for (const auto& call : Queries())
        if (call.recordType == RECORD_SAMPLE) sampleQueries.push_back(&call);
    // Stops the test unless there is one count and one fetch, since both are indexed below.
    ASSERT_EQ(sampleQueries.size(), 2u);
    const testhost::QueryCall& count = *sampleQueries[0];
    const testhost::QueryCall& fetch = *sampleQueries[1];
    EXPECT_EQ(count.mode, QUERY_COUNT);
    EXPECT_EQ(count.count, 2);
    EXPECT_EQ(count.result, 2) << "the deleted sample is not counted";
    EXPECT_EQ(count.conditions[3], 9);
    EXPECT_EQ(fetch.mode, QUERY_FETCH);
    // The fetch asks for the number just counted, so the excluded sample takes up no room in it.
    EXPECT_EQ(fetch.count, 2);
    EXPECT_EQ(fetch.conditions[0], 0x100);
    EXPECT_EQ(fetch.conditions[3], 0x109);
    for (const auto* call : sampleQueries)
        for (int32_t column : {5, 6, 7, 20}) EXPECT_EQ(call->conditions[column], 1) << "column " << column;
    const SampleRecord lower = TemplateOf<SampleRecord>(count);
    EXPECT_EQ(lower.scopeId, 5);
    EXPECT_EQ(lower.itemId, 1);
    EXPECT_EQ(lower.characteristicId, 51);
    EXPECT_EQ(lower.deleted, 0);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].valueCount, 2);
}

TEST_F(ItemProcessingTest, TheScopeFilterSkipsAnIntervalAndTheWalkGoesOn) {
    plant::AddItem(1, 100, 5, {51});
    testhost::Add(RECORD_ASSIGNMENT, testhost::Assignment(1, 400, 6, 10));
    // Gives scope 6 a requirement and a link, so the middle interval would produce a row if the
    // filter let it through.
    testhost::Add(RECORD_REQUIREMENT, testhost::Requirement(101, 6, 1, 10, 0, 100));
    testhost::Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(101, 51));
    testhost::Add(RECORD_ASSIGNMENT, testhost::Assignment(1, 700, 5, 10));
    EXPECT_EQ(Process(options, 1, 0, 1000, {5}), 2);
    // The skipped interval still bounds its neighbour: the first ends at 400, not at 700, which
    // gives 300. The third runs from 700 to 1000.
    EXPECT_EQ(Intervals(), (std::vector<std::pair<int32_t, double>>{{100, 300.0}, {700, 300.0}}));
}

TEST_F(ItemProcessingTest, TheCharacteristicFilterComesAfterThePoll) {
    plant::AddItem(1, 100, 5, {51, 52, 53});
    // The filter is given as 53, 51, yet the rows follow the ascending walk. The filter only tests
    // membership and sets no order.
    EXPECT_EQ(Process(options, 1, 0, 1000, {}, {53, 51}), 2);
    EXPECT_EQ(StoredCharacteristics(), (std::vector<int32_t>{51, 53}));
    // Characteristic 52 is polled although it is filtered out, so a cancel can still be noticed
    // while a filter rejects many in a row.
    EXPECT_EQ(testhost::PollCount(), 3);
}

TEST_F(ItemProcessingTest, CharacteristicsWithoutSpecLimitsArePassedOverWhenTheRequirementAsks) {
    const int32_t requirement = plant::AddItem(1, 100, 5, {51, 52, 53, 54});
    // Code 5 with value 1 makes this requirement ask for spec limits. They must exist for the
    // interval's own scope: 51 has none and 53 has them for scope 6 only, so 52 and 54 remain.
    testhost::Add(RECORD_REQUIREMENT_OPTION, testhost::Option(requirement, 5, 1));
    testhost::Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(1, 5, 52, 2, 1, 0, 0x22));
    testhost::Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(2, 6, 53, 2, 1, 0, 0x22));  // another scope
    testhost::Add(RECORD_SPEC_LIMIT, testhost::SpecLimits(3, 5, 54, 2, 1, 0, 0x22));
    plant::AddItem(2, 100, 5, {51});  // no option: every link is visited
    EXPECT_EQ(Process(options, 1, 0, 1000), 2);
    EXPECT_EQ(StoredCharacteristics(), (std::vector<int32_t>{52, 54}));
    // Unlike the characteristic filter, this choice is made before the poll.
    EXPECT_EQ(testhost::PollCount(), 2) << "links passed over get no poll";
    EXPECT_EQ(Process(options, 2, 0, 1000), 1);
}

TEST_F(ItemProcessingTest, AnOptionWithAnotherCodeOrValueAsksForNothing) {
    const int32_t requirement = plant::AddItem(1, 100, 5, {51});
    // Each of the two options matches in one part only, code 5 with value 2 and code 4 with value
    // 1. Characteristic 51 has no spec limits, so its row proves that neither option asked for
    // them.
    testhost::Add(RECORD_REQUIREMENT_OPTION, testhost::Option(requirement, 5, 2));
    testhost::Add(RECORD_REQUIREMENT_OPTION, testhost::Option(requirement, 4, 1));
    EXPECT_EQ(Process(options, 1, 0, 1000), 1);
}

TEST_F(ItemProcessingTest, ALinkFetchOtherThanExactlyOneEndsTheCharacteristics) {
    plant::AddItem(1, 100, 5, {51});
    // A result of 2 is not taken as success with a surplus. The walk ends before its first poll
    // and no row is stored.
    testhost::ForceQueryResult(RECORD_CHARACTERISTIC_LINK, QUERY_FETCH, 2);
    EXPECT_EQ(Process(options, 1, 0, 1000), 0);
    EXPECT_EQ(testhost::PollCount(), 0);
}

TEST_F(ItemProcessingTest, CharacteristicsWithoutSamplesYieldRowsOnlyWhenSomethingIsDue) {
    plant::AddItem(1, 100, 5, {51});
    plant::AddItem(2, 100, 5, {51}, 0);  // no period, no first due: nothing due
    EXPECT_EQ(Process(options, 1, 0, 1000), 1);
    EXPECT_EQ(Rows()[0].takenCount, 0);
    // The interval is 900 long with a period of 100, so nine samples were due and none was taken.
    EXPECT_EQ(Rows()[0].missedCount, 9);
    EXPECT_EQ(Process(options, 2, 0, 1000), 0);
}

TEST_F(ItemProcessingTest, ACancelAtAPollKeepsTheRowsStoredBeforeIt) {
    plant::AddItem(1, 100, 5, {51, 52, 53});
    // Without samples each characteristic polls once, so the third poll comes just before 53 is
    // evaluated.
    testhost::CancelAtPoll(3);
    EXPECT_EQ(Process(options, 1, 0, 1000), 2);
    EXPECT_EQ(cancelRequested, 1);
    EXPECT_EQ(StoredCharacteristics(), (std::vector<int32_t>{51, 52}));
    ExpectCursorRestoredLast();
}

TEST_F(ItemProcessingTest, ACancelDuringAnEvaluationDropsItsRowAndReleasesTheSamples) {
    plant::AddItem(1, 100, 5, {51, 52, 53});
    // Makes 52 go through an evaluation with its own polls. Characteristic 51 has no samples and
    // uses only the one poll of the walk.
    plant::AddSample(1, 5, 52, 1, 150);
    testhost::CancelAtPoll(3);  // the second characteristic's poll, then its first stage poll
    EXPECT_EQ(Process(options, 1, 0, 1000), 1);
    // Characteristic 53 is missing too: the cancel drops the row in progress and also ends the
    // walk.
    EXPECT_EQ(StoredCharacteristics(), (std::vector<int32_t>{51}));
    EXPECT_EQ(cancelRequested, 1);
    EXPECT_EQ(testhost::LiveBlocks(), 1) << "only the store's block is left";
    ExpectCursorRestoredLast();
}

TEST_F(ItemProcessingTest, AnEarlierCancelStopsAfterTheFirstCharacteristicWithSamples) {
    plant::AddItem(1, 100, 5, {51, 52, 53});
    plant::AddSample(1, 5, 52, 1, 150);
    // Set before the call, so no poll has to report it. Characteristic 51 has no samples and still
    // gets its row. The flag takes effect in the evaluation of 52, whose row is dropped, and 53 is
    // not reached.
    cancelRequested = 1;
    EXPECT_EQ(Process(options, 1, 0, 1000), 1);
    EXPECT_EQ(StoredCharacteristics(), (std::vector<int32_t>{51}));
    EXPECT_EQ(cancelRequested, 1) << "item processing never clears the flag";
    // The flag is module state that processing leaves set, so the test clears it itself.
    cancelRequested = 0;
}

TEST_F(ItemProcessingTest, FailuresDropTheirRowAndTheWalkGoesOn) {
    plant::AddItem(1, 100, 5, {51, 52, 53});
    plant::AddSample(1, 5, 51, 1, 150);
    plant::AddSample(1, 5, 52, 1, 150);
    struct Case {
        const char* what;
        int32_t failing;  // which allocation of the call fails
        std::vector<int32_t> stored;
    };
    // The numbers follow the walk: buffer and append for 51 are 1 and 2, for 52 they are 3 and 4.
    // Characteristic 53 has no samples and needs no buffer, so its append is 5.
    const Case cases[] = {
        {"first sample buffer", 1, {52, 53}},   // 51's buffer
        {"first append", 2, {52, 53}},          // 51's row
        {"second sample buffer", 3, {51, 53}},  // 52's buffer
        {"last append", 5, {51, 52}},           // 53's row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the store first, since rows of the previous case would otherwise be kept and
        // compared as well.
        KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
        testhost::FailAllocation(testhost::AllocationCount() + c.failing);
        // Each case loses exactly one of three rows. Rows stored earlier survive a failed append,
        // as the last case shows with 51 and 52.
        EXPECT_EQ(Process(options, 1, 0, 1000), 2);
        EXPECT_EQ(StoredCharacteristics(), c.stored);
    }
}

TEST_F(ItemProcessingTest, ASampleCountTooLargeToSizeIsAFailedAllocation) {
    plant::AddItem(1, 100, 5, {51, 52});
    // The forced count applies to both characteristics, so neither gets a sample buffer and
    // neither stores a row.
    testhost::ForceQueryResult(RECORD_SAMPLE, QUERY_COUNT, INT32_MAX);
    EXPECT_EQ(Process(options, 1, 0, 1000), 0);
    EXPECT_EQ(testhost::PollCount(), 2) << "the walk went on to the next characteristic";
}

TEST_F(ItemProcessingTest, RowsAppendToWhatTheStoreHolds) {
    plant::AddItem(1, 100, 5, {51});
    Process(options, 1, 0, 1000);
    Process(options, 1, 0, 1000);
    // Processing does not clear the store, so equal keys from a second call stand beside the
    // first. Callers wanting a fresh result must free the data beforehand.
    EXPECT_EQ(resultStore.rowCount, 2);
}

TEST_F(ItemProcessingTest, WithoutOptionsNothingIsWalked) {
    plant::AddItem(1, 100, 5, {51});
    // Calls the entry point directly because the Process helper takes an options object and cannot
    // pass null.
    EXPECT_EQ(KRVSREQ_SREQ_COMPLIANCE_PRCS(&owner, &database, nullptr, 1, nullptr, 0, nullptr, 0, 0, 1000), 0);
    // The trace entry is the sole event, so the return comes before the cursor is touched.
    EXPECT_EQ(testhost::Events(), (std::vector<std::string>{"TraceEnter KRVSREQ_SREQ_COMPLIANCE_PRCS"}));
}

}  // namespace
