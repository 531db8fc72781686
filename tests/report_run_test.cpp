/* The report run: its entry, the Escape wait, the filter lists, the items,
 * the window and the summaries. */
#include "engine_test_support.h"
#include "module_state.h"
#include "plant.h"
#include "result_store.h"

namespace {

using testhost::Events;
using testhost::Traces;

// These are the names the entry points pass to TraceEnter. Traces() returns them in call order, so
// comparing whole lists checks both which functions ran and when.
const std::string kRun = "KRVSREQ_SREQ_COMPLIANCE";
const std::string kItem = "KRVSREQ_SREQ_COMPLIANCE_PRCS";
const std::string kRelease = "KRVSREQ_SREQ_COMPLIANCE_FREEDATA";

class ReportRunTest : public EngineTest {
protected:
    /* Three items of one scope and one characteristic each, something due in
     * each interval. */
    void AddThreeItems() {
        // Each item n is assigned at 100 to scope 5 with characteristic 50 + n and a sample due
        // every 100. A window of 0 to 1000 therefore gives nine intervals per item, (1000 - 100) /
        // 100, and one detail row per item.
        for (int32_t item : {1, 2, 3}) plant::AddItem(item, 100, 5, {50 + item});
    }
};

// The release is traced before the first item, so old rows are gone before new ones are stored.
TEST_F(ReportRunTest, TracesTheRunThenTheReleaseThenEveryItem) {
    plant::AddItem(1, 100, 5, {51});
    plant::AddItem(2, 100, 5, {52});
    Run(testhost::Options(0, 1000));
    EXPECT_EQ(Traces(), (std::vector<std::string>{kRun, kRelease, kItem, kItem}));
}

// Summaries are inserted in front of the details, so with eight of them the details occupy rows 8
// to 10 in the order of the selection. The total expects 27 samples, 3 items of 9 intervals. Item
// 3 was seen first, and its summary stands at row 7, directly before the details.
TEST_F(ReportRunTest, ProcessesItemsInEnumerationOrderAndPutsSummariesInFront) {
    AddThreeItems();
    testhost::Selection selection;
    selection.items = {3, 1, 2};
    const int32_t rows = Run(testhost::Options(0, 1000), &selection);
    std::vector<ComplianceRow> copied = CopyRows();
    ASSERT_EQ(rows, 3 + 3 + 1 + 3 + 1);  // details, items, scope, characteristics, total
    ASSERT_EQ(copied.size(), static_cast<size_t>(rows));
    const std::vector<int32_t> detailItems = {copied[8].itemId, copied[9].itemId, copied[10].itemId};
    EXPECT_EQ(detailItems, (std::vector<int32_t>{3, 1, 2}));
    EXPECT_EQ(copied[0].isSummary, 1);
    EXPECT_EQ(copied[0].expectedCount, 27) << "the grand total comes first";
    EXPECT_EQ(copied[7].itemId, 3) << "per-item rows stand last among the summaries, first-seen key last";
}

// Without the release, the second run would add its 11 rows to the 11 already held and both checks
// would fail.
TEST_F(ReportRunTest, ReleasesTheRowsOfTheRunBefore) {
    AddThreeItems();
    const int32_t first = Run(testhost::Options(0, 1000));
    const int32_t second = Run(testhost::Options(0, 1000));
    EXPECT_EQ(first, second);
    EXPECT_EQ(resultStore.rowCount, second);
}

// The clock gives 500 at the first reading and 700 at the second. An end of 1000 is later than
// 500, so 700 becomes the end and the interval length is 700 - 100 = 600. Ends of 500 and 400 stay
// as they are after one reading and give 400 and 300.
TEST_F(ReportRunTest, AWindowEndAfterNowIsCutToASecondReadingOfTheClock) {
    struct Case {
        int32_t windowEnd;
        std::vector<int32_t> clock;
        int32_t endSeen;
        size_t readings;
    };
    const Case cases[] = {
        {1000, {500, 700}, 700, 2},  // later than now: the second reading is taken
        {500, {500, 700}, 500, 1},   // equal to now: unchanged
        {400, {500, 700}, 400, 1},   // earlier: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowEnd);
        Restart();
        plant::AddItem(1, 100, 5, {51});
        testhost::SetClock(c.clock);
        Run(testhost::Options(0, c.windowEnd));
        EXPECT_EQ(testhost::EventsStartingWith("CurrentTime").size(), c.readings);
        std::vector<ComplianceRow> rows = CopyRows();
        ASSERT_FALSE(rows.empty());
        // The last row is a detail, since summaries go in front. The unary plus copies the field
        // out of the packed row, because the macro takes its arguments by reference.
        EXPECT_EQ(+rows.back().intervalLength, c.endSeen - 100.0);
    }
}

TEST_F(ReportRunTest, AWindowStartAfterTheEndIsPassedOnUnchanged) {
    plant::AddItem(1, 100, 5, {51});
    ReportOptions options = testhost::Options(900, 800);
    Run(options);
    const auto& queries = testhost::Queries();
    ASSERT_FALSE(queries.empty());
    // The recorded template is a buffer of bytes, so it is copied into a record before its fields
    // are read. The first query is for assignments and carries the window start of 900, which
    // shows that a start later than the end of 800 is neither swapped nor cut.
    AssignmentRecord firstTemplate;
    std::memcpy(&firstTemplate, queries.front().firstTemplate.data(), sizeof firstTemplate);
    EXPECT_EQ(queries.front().recordType, RECORD_ASSIGNMENT);
    EXPECT_EQ(firstTemplate.effectiveTime, 900);
}

TEST_F(ReportRunTest, WaitsForTheEscapeKeyToBeUpBeforeAnythingElse) {
    plant::AddItem(1, 100, 5, {51});
    testhost::HoldEscape(3);
    ReportOptions options = testhost::Options(0, 1000);
    // Mode 0 reads the scope list from the selection, which leaves an event that marks the first
    // step after the wait.
    options.scopeListMode = 0;
    Run(options);
    const std::vector<std::string>& events = Events();
    ASSERT_GE(events.size(), 7u);
    EXPECT_EQ(events[0], "TraceEnter " + kRun);
    EXPECT_EQ(events[1], "TraceEnter " + kRelease);
    // Holding the key for three polls gives four calls, three that see it down and one that sees
    // it up. They fill events 2 to 5, right after the two traces.
    for (size_t i = 2; i < 6; ++i) EXPECT_EQ(events[i], "GetAsyncKeyState 27");
    EXPECT_EQ(events[6], "GetSelectionValue 1 2") << "the lists come once the key is up";
    EXPECT_GT(resultStore.rowCount, 0) << "a held key delays the run, it does not cancel it";
}

TEST_F(ReportRunTest, ListModesDecideWhereTheListsComeFrom) {
    struct Case {
        int32_t mode;
        std::vector<std::string> selectionCalls;
        bool storeQueried;
    };
    // Mode 1 builds the lists by querying the store and mode 2 uses no list at all. The remaining
    // values tried, 0, 3 and -1, take the lists from the selection, so modes outside the known
    // range behave like 0.
    const Case cases[] = {
        {1, {"GetSelectionValue 1 6", "GetSelectionValue 7 6"}, true},
        {2, {}, false},
        {0, {"GetSelectionValue 1 2", "GetSelectionValue 1 4", "GetSelectionValue 7 2", "GetSelectionValue 7 4"}, false},
        {3, {"GetSelectionValue 1 2", "GetSelectionValue 1 4", "GetSelectionValue 7 2", "GetSelectionValue 7 4"}, false},
        {-1, {"GetSelectionValue 1 2", "GetSelectionValue 1 4", "GetSelectionValue 7 2", "GetSelectionValue 7 4"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Restart();
        ReportOptions options = testhost::Options(0, 1000);
        options.scopeListMode = c.mode;
        options.characteristicListMode = c.mode;
        testhost::Selection selection;
        Run(options, &selection);
        EXPECT_EQ(testhost::EventsStartingWith("GetSelectionValue"), c.selectionCalls);
        bool scopesQueried = false, characteristicsQueried = false;
        for (const auto& query : testhost::Queries()) {
            scopesQueried = scopesQueried || query.recordType == RECORD_SCOPE;
            characteristicsQueried = characteristicsQueried || query.recordType == RECORD_CHARACTERISTIC;
        }
        EXPECT_EQ(scopesQueried, c.storeQueried);
        EXPECT_EQ(characteristicsQueried, c.storeQueried);
    }
}

// Unfiltered, the two items would give four details, one for each pair of item and characteristic.
// Scope 6 leaves item 2 and characteristic 52 leaves one of its two rows, so both filters must
// hold together.
TEST_F(ReportRunTest, ListsFromTheSelectionFilterTheItems) {
    plant::AddItem(1, 100, 5, {51, 52});
    plant::AddItem(2, 100, 6, {51, 52});
    testhost::Selection selection;
    selection.scopeIds = {6};
    selection.characteristicIds = {52};
    ReportOptions options = testhost::Options(0, 1000);
    options.scopeListMode = 0;
    options.characteristicListMode = 0;
    Run(options, &selection);
    std::vector<ComplianceRow> details;
    for (const ComplianceRow& row : CopyRows())
        if (row.isSummary == 0) details.push_back(row);
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].scopeId, 6);
    EXPECT_EQ(details[0].characteristicId, 52);
}

// The list holds scope 99, which matches no item, but its count is overridden to 0. A count of
// zero means no filter, so all rows appear: 2 details, 1 item, 1 scope, 2 characteristics and 1
// total.
TEST_F(ReportRunTest, ASelectionListOfNoIdsFiltersNothing) {
    plant::AddItem(1, 100, 5, {51, 52});
    testhost::Selection selection;
    selection.scopeIds = {99};
    selection.scopeCountOverride = 0;
    ReportOptions options = testhost::Options(0, 1000);
    options.scopeListMode = 0;
    Run(options, &selection);
    EXPECT_EQ(resultStore.rowCount, 2 + 1 + 1 + 2 + 1);
}

TEST_F(ReportRunTest, NoItemBufferMeansNoItemsAndNoSummaries) {
    struct Case {
        const char* what;
        int32_t maxItems;
        int32_t failAllocation;
    };
    // A failAllocation of 0 lets all allocations succeed, so the first and last cases fail through
    // maxItems alone. In each case the run still releases the old rows but traces no item.
    const Case cases[] = {{"negative maxItems", -1, 0}, {"failed allocation", 100, 1}, {"huge maxItems", INT32_MAX, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        AddThreeItems();
        testhost::FailAllocation(c.failAllocation);
        EXPECT_EQ(Run(testhost::Options(0, 1000, c.maxItems)), 0);
        EXPECT_EQ(Traces(), (std::vector<std::string>{kRun, kRelease}));
        EXPECT_EQ(testhost::LiveBlocks(), 0);
    }
}

TEST_F(ReportRunTest, TakesAtMostMaxItems) {
    AddThreeItems();
    Run(testhost::Options(0, 1000, 2));
    EXPECT_EQ(testhost::EventsStartingWith("TraceEnter " + kItem).size(), 2u);
    // A limit of zero also clears the rows that the run before had stored, since the release does
    // not depend on there being items.
    Run(testhost::Options(0, 1000, 0));
    EXPECT_EQ(resultStore.rowCount, 0);
}

TEST_F(ReportRunTest, ARunWithoutItemsOrRowsBuildsNoSummaries) {
    EXPECT_EQ(Run(testhost::Options(0, 1000)), 0) << "no items";
    EXPECT_EQ(Traces(), (std::vector<std::string>{kRun, kRelease}));
    // With a period of 0 and no first due time the item is still found and processed, but it
    // yields no row. Summaries therefore depend on rows, not on items.
    plant::AddItem(1, 100, 5, {51}, 0);  // nothing is ever due
    EXPECT_EQ(Run(testhost::Options(0, 1000)), 0);
    EXPECT_EQ(KRVSREQ_SREQ_COMPLIANCE_GETDATA(nullptr, 0), 0);
}

TEST_F(ReportRunTest, ACancelSkipsTheRemainingItemsAndTheSummaries) {
    AddThreeItems();
    plant::AddItem(1, 100, 5, {61});  // item 1 gets a second characteristic
    // Polls are counted from 1, one before each characteristic. Poll 1 lets item 1's first
    // characteristic through and its detail is stored; poll 2 cancels, so items 2 and 3 are never
    // entered and that single row is kept without summaries.
    testhost::CancelAtPoll(2);        // at the poll before item 1's second characteristic
    EXPECT_EQ(Run(testhost::Options(0, 1000)), 1);
    EXPECT_EQ(cancelRequested, 1);
    EXPECT_EQ(Traces(), (std::vector<std::string>{kRun, kRelease, kItem}));
    std::vector<ComplianceRow> rows = CopyRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].isSummary, 0);
}

TEST_F(ReportRunTest, ACancelDuringTheLastItemStillGetsTheSummaries) {
    AddThreeItems();
    plant::AddItem(3, 100, 5, {63});
    // Items 1 and 2 use polls 1 and 2, and item 3 uses polls 3 and 4. The cancel drops
    // characteristic 63, but no item remains to be skipped, so the summaries are built over the
    // three stored details and the count equals that of a full run without 63.
    testhost::CancelAtPoll(4);  // item 3's second characteristic
    EXPECT_EQ(Run(testhost::Options(0, 1000)), 3 + 3 + 1 + 3 + 1);
}

TEST_F(ReportRunTest, ARunAfterACancelledRunProcessesEveryItem) {
    AddThreeItems();
    // The cancel comes before the first characteristic, so nothing is stored. The flag stays set
    // after the run, where a caller can read it, and is cleared by the next run, which then yields
    // all 11 rows.
    testhost::CancelAtPoll(1);
    EXPECT_EQ(Run(testhost::Options(0, 1000)), 0);
    EXPECT_EQ(cancelRequested, 1);
    EXPECT_EQ(Run(testhost::Options(0, 1000)), 11);
    EXPECT_EQ(cancelRequested, 0);
}

// The missing options are noticed before the release, so such a call leaves the stored rows of an
// earlier run alone.
TEST_F(ReportRunTest, WithoutOptionsOnlyTheEntryIsTraced) {
    AddThreeItems();
    EXPECT_EQ(KRVSREQ_SREQ_COMPLIANCE(&owner, &database, nullptr, nullptr), 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"TraceEnter " + kRun}));
}

TEST_F(ReportRunTest, ReleasesEveryBufferItAllocatedOnEveryPath) {
    // List buffers built from the store, the item buffer, and a failure or
    // cancel at each point: the fixture checks that nothing is left live.
    for (int32_t failure = 0; failure <= 12; ++failure) {
        for (int32_t cancel = 0; cancel <= 3; ++cancel) {
            SCOPED_TRACE(testing::Message() << "failure " << failure << " cancel " << cancel);
            Restart();
            AddThreeItems();
            testhost::Add(RECORD_SCOPE, testhost::Scope(5, 9, 1));
            testhost::Add(RECORD_CHARACTERISTIC, testhost::Characteristic(52, 8, 1));
            // Group 8 holds characteristics 52 and 53 but not 51, so the list built from the store
            // also filters out item 1.
            testhost::Add(RECORD_CHARACTERISTIC, testhost::Characteristic(53, 8, 2));
            testhost::FailAllocation(failure);
            testhost::CancelAtPoll(cancel);
            testhost::Selection selection;
            selection.scopeGroup = 9;
            selection.characteristicGroup = 8;
            ReportOptions options = testhost::Options(0, 1000);
            options.scopeListMode = 1;
            options.characteristicListMode = 1;
            const int32_t rows = Run(options, &selection);
            EXPECT_EQ(static_cast<size_t>(rows), CopyRows().size());
            // The stored rows occupy a block of their own that outlives the run, so live blocks
            // can be expected to be zero only after this release.
            KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
            EXPECT_EQ(testhost::LiveBlocks(), 0);
        }
    }
}

}  // namespace
