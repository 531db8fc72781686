/* Summaries built when memory is short: the one-at-a-time path that the
 * build falls back to keeps every row it can, and drops only what it must. */
#include <cstring>

#include "engine_test_support.h"
#include "result_store.h"
#include "summaries.h"

namespace {

class SummaryFallbackTest : public EngineTest {
protected:
    /* Detail rows of scopes `scopes`, the i-th expecting `expected[i]`. */
    void StoreDetails(const std::vector<int32_t>& scopes, const std::vector<int32_t>& expected) {
        for (size_t i = 0; i < scopes.size(); ++i) {
            ComplianceRow row;
            std::memset(&row, 0, sizeof row);
            row.scopeId = scopes[i];
            row.itemId = 1;
            row.intervalStart = 100;
            row.expectedCount = expected[i];
            row.takenCount = expected[i];
            ASSERT_NE(AppendRow(&row), 0);
        }
    }
    /* Fails the given allocations of the next summary build, counted from 1. */
    void FailBuildAllocations(std::vector<int32_t> numbers) {
        for (int32_t& number : numbers) number += testhost::AllocationCount();
        testhost::FailAllocations(numbers);
    }
    /* (scopeId, expectedCount) of the summary rows in store order. */
    std::vector<std::pair<int32_t, int32_t>> Summaries() {
        std::vector<std::pair<int32_t, int32_t>> summaries;
        for (const ComplianceRow& row : CopyRows())
            if (row.isSummary == 1) summaries.emplace_back(row.scopeId, row.expectedCount);
        return summaries;
    }
};

// Allocations of a per-scope build over two keys that falls back: 1 the
// index; in the fallback 2 and 3 the group slots, 4 the single growth of the
// store, then 5 and 6 the one-at-a-time insertions.
TEST_F(SummaryFallbackTest, AGroupThatCannotBeAddedLeavesItsRowOutAndALaterRowStartsIt) {
    StoreDetails({1, 2, 2}, {1, 2, 4});
    FailBuildAllocations({1, 3});
    BuildSummaries(SUMMARY_PER_SCOPE);
    EXPECT_EQ(Summaries(), (std::vector<std::pair<int32_t, int32_t>>{{2, 4}, {1, 1}}));
    EXPECT_EQ(resultStore.rowCount, 5);
}

TEST_F(SummaryFallbackTest, AFailedFrontInsertionDropsThatRowOnly) {
    StoreDetails({1, 2, 2}, {1, 2, 4});
    FailBuildAllocations({1, 4, 6});  // index, the single growth, scope 2's insertion
    BuildSummaries(SUMMARY_PER_SCOPE);
    EXPECT_EQ(Summaries(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
    EXPECT_EQ(resultStore.rowCount, 4);
    EXPECT_EQ(testhost::LiveBlocks(), 1) << "the group buffer was released";
}

TEST_F(SummaryFallbackTest, AFailedSingleGrowthInsertsOneAtATimeInTheSameOrder) {
    StoreDetails({1, 2, 3}, {1, 2, 3});
    FailBuildAllocations({3});  // the exact group buffer succeeds at 2; 3 is the single growth
    BuildSummaries(SUMMARY_PER_SCOPE);
    EXPECT_EQ(Summaries(), (std::vector<std::pair<int32_t, int32_t>>{{3, 3}, {2, 2}, {1, 1}}));
}

TEST_F(SummaryFallbackTest, NoGrandTotalWithoutItsSlot) {
    StoreDetails({1, 2}, {1, 2});
    FailBuildAllocations({1});
    BuildSummaries(SUMMARY_GRAND_TOTAL);
    EXPECT_TRUE(Summaries().empty());
    EXPECT_EQ(resultStore.rowCount, 2);
}

}  // namespace
