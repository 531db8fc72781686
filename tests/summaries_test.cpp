/* Summary rows: grouping the detail rows per item, scope and characteristic
 * and into the grand total, pooling each group, and putting the rows in front
 * of the store. The engine is checked against a plain one-group-at-a-time
 * build of the same rows, against hand-checked cases and through whole runs. */
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "result_store.h"
#include "summaries.h"

namespace {

using Rows = std::vector<ComplianceRow>;

// Fields of the packed row are checked by value (+row.field): a reference to
// one, as the check macros take, may be misaligned.

ComplianceRow ZeroRow() {
    // Every byte is cleared, because groups start from this row and results are compared byte for
    // byte.
    ComplianceRow row;
    std::memset(&row, 0, sizeof row);
    return row;
}

/* ---- the one-group-at-a-time build over a vector of rows: a linear search
 * for the group, growth by one slot, one row put in front per group ---- */
namespace oneAtATime {

// Adds in 64 bits and clamps to the 32-bit range, so INT32_MAX - 1 plus 5 gives INT32_MAX. The
// clamp applies at each addition, which makes the result depend on the order of the rows once a
// limit is reached.
int32_t Sum(int32_t a, int32_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

// Adds one detail row to a group that began as a zero row. Until Finalize runs, the share fields
// hold weighted sums rather than shares and may exceed 1.
void Accumulate(ComplianceRow& group, const ComplianceRow& row) {
    group.isSummary = 1;
    group.takenCount = Sum(group.takenCount, row.takenCount);
    group.expectedCount = Sum(group.expectedCount, row.expectedCount);
    group.missedCount = Sum(group.missedCount, row.missedCount);
    // The group's start remembers the start of the previous row, so consecutive rows of one
    // interval add its length once. Starts 1000, 1000, 2000 with lengths 5, 5, 7 give 12. A start
    // that returns after another one is added again, and a first row starting at 0 adds no length,
    // since the group also begins at 0.
    if (group.intervalStart != row.intervalStart) {
        group.intervalStart = row.intervalStart;
        group.intervalLength += row.intervalLength;
    }
    group.valueCount = Sum(group.valueCount, row.valueCount);
    // The weight is the row's own value count, not the clamped group sum: 4 values with a share of
    // 0.25 add 1.0, the number of values concerned.
    const double weight = row.valueCount;
    group.aboveUpperFraction += weight * row.aboveUpperFraction;
    group.belowLowerFraction += weight * row.belowLowerFraction;
    group.reserved1 += weight * row.reserved1;
    group.reserved2 += weight * row.reserved2;
    group.belowLimitA += weight * row.belowLimitA;
    group.belowLimitC += weight * row.belowLimitC;
    group.belowLimitB += weight * row.belowLimitB;
    group.aboveLimitA += weight * row.aboveLimitA;
    group.aboveLimitC += weight * row.aboveLimitC;
    group.aboveLimitB += weight * row.aboveLimitB;
    group.specFlags |= row.specFlags;
    group.limitFlags |= row.limitFlags;
}

// Turns the sums of a group into its final figures. It must run once, after the last row, because
// it divides the fields in place.
void Finalize(ComplianceRow& group) {
    // The start served only to detect a change of interval; a group has no start of its own.
    group.intervalStart = 0;
    // The order of the cases matters: with nothing missed the ratio is 1.0 even if nothing was
    // expected. With misses but no positive expected count it stays at the 0.0 of the zero row.
    if (group.missedCount == 0)
        group.complianceRatio = 1.0;
    else if (group.expectedCount > 0)
        group.complianceRatio = static_cast<double>(group.takenCount) / static_cast<double>(group.expectedCount);
    // Without values there is nothing to divide by, and rows without values have added only zeros
    // to the shares.
    if (group.valueCount <= 0) return;
    const double divisor = group.valueCount;
    group.aboveUpperFraction /= divisor;
    group.belowLowerFraction /= divisor;
    // Formed after both parts have been divided, and then scaled in the next step.
    group.outOfSpecFraction = group.aboveUpperFraction + group.belowLowerFraction;
    group.outOfSpecScaled = group.outOfSpecFraction * 10000.0;
    group.reserved1 /= divisor;
    group.reserved2 /= divisor;
    group.belowLimitA /= divisor;
    group.belowLimitC /= divisor;
    group.belowLimitB /= divisor;
    group.aboveLimitA /= divisor;
    group.aboveLimitC /= divisor;
    group.aboveLimitB /= divisor;
}

// Kind 1 groups by scope, 2 by item and 3 by characteristic. Kind 0 would fall through to the
// characteristic, but Build does no search for it and SetKey ignores it.
int32_t Key(const ComplianceRow& row, int32_t kind) {
    return kind == 1 ? row.scopeId : kind == 2 ? row.itemId : row.characteristicId;
}

// Writes just the field that the kind groups by; the other two stay 0 in a group.
void SetKey(ComplianceRow& row, int32_t kind, int32_t key) {
    if (kind == 1) row.scopeId = key;
    if (kind == 2) row.itemId = key;
    if (kind == 3) row.characteristicId = key;
}

// Builds the summary rows of one kind from the detail rows and puts them in front of the store.
// Kinds outside 0 to 3 leave the store alone.
void Build(Rows& store, int32_t kind) {
    if (kind < 0 || kind > 3) return;
    Rows groups;
    // The grand total exists before any row is read, so a store without detail rows still gets
    // one, with a ratio of 1.0.
    if (kind == 0) groups.push_back(ZeroRow());
    for (const ComplianceRow& row : store) {
        // Skips the summaries of kinds built earlier, which would otherwise be counted a second
        // time. The test is for exactly 1, so a row marked 2 is pooled as a detail row.
        if (row.isSummary == 1) continue;
        size_t group = 0;
        // A key not seen before opens a group at the end, which keeps groups in order of first
        // appearance. Kind 0 stays with group 0.
        if (kind != 0) {
            while (group < groups.size() && Key(groups[group], kind) != Key(row, kind)) ++group;
            if (group == groups.size()) groups.push_back(ZeroRow());
        }
        Accumulate(groups[group], row);
        // A new group carries key 0 until this step, so the key must be set before the next row is
        // searched for.
        SetKey(groups[group], kind, Key(row, kind));
    }
    // Runs after the loop over the store has ended, since inserting there would invalidate its
    // iterators. Putting one group at a time in front reverses the order: groups first seen as 0,
    // 5 end up as 5, 0.
    for (ComplianceRow& group : groups) {
        Finalize(group);
        store.insert(store.begin(), group);
    }
}

/* The run's four kinds, in the run's order. */
void BuildAll(Rows& store) {
    // The kind built last stands first, so the store reads grand total, characteristics, scopes,
    // items and then the detail rows.
    for (int32_t kind : {2, 1, 3, 0}) Build(store, kind);
}

}  // namespace oneAtATime

/* ---- the module's store ---- */

void Store(const Rows& rows) {
    // AppendRow gives 0 when it could not take the row; the test would then compare against rows
    // that were not stored.
    for (const ComplianceRow& row : rows) ASSERT_NE(AppendRow(&row), 0);
}

// Takes a copy of the stored rows, which stays as it is when the store changes afterwards.
Rows Stored() {
    Rows rows(static_cast<size_t>(resultStore.rowCount));
    for (int32_t i = 0; i < resultStore.rowCount; ++i) std::memcpy(&rows[static_cast<size_t>(i)], StoredRow(i), 228);
    return rows;
}

/* "" when the rows are byte for byte the same, else the first difference. */
std::string Difference(const Rows& actual, const Rows& expected) {
    // Settled first, so that the loop below can index both vectors.
    if (actual.size() != expected.size())
        return std::to_string(actual.size()) + " rows, expected " + std::to_string(expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        const unsigned char* a = reinterpret_cast<const unsigned char*>(&actual[i]);
        const unsigned char* e = reinterpret_cast<const unsigned char*>(&expected[i]);
        // Comparing bytes is stricter than comparing values: 0.0 and -0.0 count as different. The
        // reported offset leads to the field in the row's layout.
        for (size_t byte = 0; byte < sizeof(ComplianceRow); ++byte) {
            if (a[byte] == e[byte]) continue;
            char where[64];
            std::snprintf(where, sizeof where, "row %zu differs at byte +0x%02zx", i, byte);
            return where;
        }
    }
    return "";
}

/* The block the store holds is its only live block. */
int32_t StoreBlocks() { return resultStore.rows.handle != nullptr ? 1 : 0; }

/* ---- generated row sets ---- */

struct RowSet {
    const char* name;
    int32_t rows;
    std::vector<int32_t> keys;  // drawn from; empty: any of `distinct` keys
    // May be 0 when keys are given, because DrawKey then returns before dividing by it.
    int32_t distinct;
    // Must hold at least one start, as Generate reads the first one unconditionally.
    std::vector<int32_t> starts;  // interval starts drawn from; consecutive rows often share one
    int32_t summaryEvery;         // every n-th row is already a summary row; 0 none
    // Makes counts so large that a few rows reach the 32-bit limits.
    bool hugeCounts;
    uint32_t seed;
};

/* Key values, 0 and the extremes included; multiples of 65536 among them. */
int32_t DrawKey(const RowSet& set, std::mt19937& random) {
    if (!set.keys.empty()) return set.keys[random() % set.keys.size()];
    // With 20 distinct numbers, 3 becomes 196608 and 4 becomes -6, so positive, negative and
    // widely spaced keys are mixed. Different numbers can give the same key.
    const int32_t n = static_cast<int32_t>(random() % static_cast<uint32_t>(set.distinct));
    return n % 3 == 0 ? n * 65536 : n - set.distinct / 2;
}

// Builds the rows of a set from its own seed, so the same set gives the same rows whenever it is
// generated again.
Rows Generate(const RowSet& set) {
    std::mt19937 random(set.seed);
    Rows rows;
    int32_t start = set.starts[0];
    for (int32_t i = 0; i < set.rows; ++i) {
        ComplianceRow row = ZeroRow();
        // Random bytes go in first and the meaningful fields are set over them. Fields that a
        // summary must leave out, such as the statistics, keep the random content and would show
        // up if they were copied.
        for (size_t byte = 0; byte < sizeof row; ++byte) reinterpret_cast<unsigned char*>(&row)[byte] = random() & 0xff;
        // With 4, rows 3, 7, 11 and so on are summaries; with 1, every row is.
        row.isSummary = set.summaryEvery > 0 && i % set.summaryEvery == set.summaryEvery - 1 ? 1 : 0;
        if (set.summaryEvery != 1 && i % 7 == 3) row.isSummary = 2;  // not 1: still a detail row
        row.itemId = DrawKey(set, random);
        row.scopeId = DrawKey(set, random);
        row.characteristicId = DrawKey(set, random);
        // The start changes at most once in about three rows, which gives the runs of equal starts
        // that the interval length depends on.
        if (random() % 3 == 0) start = set.starts[random() % set.starts.size()];
        row.intervalStart = start;
        // Quarter steps are exact in binary, so sums of these lengths carry no rounding.
        row.intervalLength = static_cast<double>(random() % 5000) / 4.0;
        const int32_t range = set.hugeCounts ? INT32_MAX / 3 : 50;
        row.takenCount = static_cast<int32_t>(random() % static_cast<uint32_t>(range));
        // About a quarter of the rows miss nothing.
        row.missedCount = random() % 4 == 0 ? 0 : static_cast<int32_t>(random() % static_cast<uint32_t>(range));
        // Formed before the sign of the missed count may change below, so in those rows it is not
        // the sum of the two stored counts.
        row.expectedCount = oneAtATime::Sum(row.takenCount, row.missedCount);
        if (set.hugeCounts && i % 5 == 0) row.missedCount = -row.missedCount;  // towards INT32_MIN as well
        // A fifth or more of the rows have no values and so carry no weight in the shares.
        row.valueCount = random() % 5 == 0 ? 0 : static_cast<int32_t>(random() % 30);
        const int32_t values = row.valueCount > 0 ? row.valueCount : 1;
        // The fields are reached by offset and written with memcpy, since a double in the packed
        // row may be misaligned.
        const size_t shares[] = {
            offsetof(ComplianceRow, aboveUpperFraction), offsetof(ComplianceRow, belowLowerFraction),
            offsetof(ComplianceRow, belowLimitA),        offsetof(ComplianceRow, belowLimitC),
            offsetof(ComplianceRow, belowLimitB),        offsetof(ComplianceRow, aboveLimitA),
            offsetof(ComplianceRow, aboveLimitC),        offsetof(ComplianceRow, aboveLimitB)};
        for (size_t offset : shares) {
            // A whole number from 0 to the value count, so the share lies between 0 and 1: 3 of 12
            // values give 0.25.
            const double beyond = static_cast<double>(random() % static_cast<uint32_t>(values + 1));
            const double share = row.valueCount > 0 ? beyond / row.valueCount : 0.0;
            std::memcpy(reinterpret_cast<unsigned char*>(&row) + offset, &share, sizeof share);
        }
        // These two are pooled like the shares, and the random bytes from above could form a NaN
        // that would spread into the group.
        row.reserved1 = 0.0;
        row.reserved2 = 0.0;
        // Every eleventh row also sets the sign bit, so combining flags is checked with negative
        // values too.
        row.specFlags = static_cast<int32_t>(random() & 0x22) | (i % 11 == 0 ? INT32_MIN : 0);
        row.limitFlags = static_cast<int32_t>(random() & 0x5511);
        rows.push_back(row);
    }
    return rows;
}

// Sets with a key list leave the distinct count at 0. The last one marks every row as a summary,
// so keyed kinds add nothing to it and kind 0 adds a total of no rows.
const RowSet kRowSets[] = {
    {"many keys", 900, {}, 1500, {1000, 2000, 3000}, 0, false, 1},
    {"few keys, many repeats", 400, {}, 3, {1000, 1500}, 0, false, 2},
    {"zero and extreme keys", 300, {0, -1, 1, 16, 32, INT32_MIN, INT32_MAX, 65536}, 0, {1000}, 0, false, 3},
    {"interleaved intervals", 300, {4, 5}, 0, {1000, 2000, 3000, 4000}, 0, false, 4},
    {"summary rows among the details", 300, {}, 20, {1000, 2000}, 4, false, 5},
    {"counts that saturate", 200, {1, 2}, 0, {1000, 2000}, 0, true, 6},
    {"one row", 1, {}, 10, {1000}, 0, false, 7},
    {"no detail rows", 5, {3}, 0, {1000}, 1, false, 8},
};

class SummariesTest : public EngineTest {};

TEST_F(SummariesTest, EachKindGivesTheRowsOfTheOneGroupAtATimeBuild) {
    for (const RowSet& set : kRowSets) {
        for (int32_t kind : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << set.name << ", kind " << kind);
            // Starts over for each pair of set and kind, so that no rows of the previous pair
            // remain.
            Restart();
            const Rows details = Generate(set);
            Store(details);
            Rows expected = details;
            oneAtATime::Build(expected, kind);
            BuildSummaries(kind);
            EXPECT_EQ(Difference(Stored(), expected), "");
            // The store may keep its own block; any other live block is working memory that was
            // not released.
            EXPECT_EQ(testhost::LiveBlocks(), StoreBlocks()) << "a group buffer or index was kept";
        }
    }
}

TEST_F(SummariesTest, TheRunsFourKindsGiveTheRowsOfTheOneGroupAtATimeBuild) {
    for (const RowSet& set : kRowSets) {
        SCOPED_TRACE(set.name);
        Restart();
        const Rows details = Generate(set);
        Store(details);
        Rows expected = details;
        // Compared after each kind, because the later kinds work on a store that already has
        // summary rows in front. A difference ends the test, as it would carry into the kinds that
        // follow.
        for (int32_t kind : {2, 1, 3, 0}) {
            SCOPED_TRACE(kind);
            oneAtATime::Build(expected, kind);
            BuildSummaries(kind);
            ASSERT_EQ(Difference(Stored(), expected), "");
        }
        EXPECT_EQ(testhost::LiveBlocks(), StoreBlocks());
    }
}

TEST_F(SummariesTest, KindsOutsideZeroToThreeChangeNothing) {
    const Rows details = Generate(kRowSets[1]);
    Store(details);
    for (int32_t kind : {4, -1, 100, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(kind);
        // The count must not move, so an unknown kind is turned away before anything is allocated.
        const int32_t allocations = testhost::AllocationCount();
        BuildSummaries(kind);
        EXPECT_EQ(Difference(Stored(), details), "");
        EXPECT_EQ(testhost::AllocationCount(), allocations);
        EXPECT_EQ(testhost::LiveBlocks(), 1);
    }
}

/* A detail row as item processing gives it. */
ComplianceRow Detail(int32_t item, int32_t scope, int32_t characteristic, int32_t intervalStart, double length) {
    // One taken of one expected and nothing missed, which is a ratio of 1.0. There are no values,
    // so such a row adds nothing to the shares.
    ComplianceRow row = ZeroRow();
    row.itemId = item;
    row.scopeId = scope;
    row.characteristicId = characteristic;
    row.intervalStart = intervalStart;
    row.intervalLength = length;
    row.takenCount = 1;
    row.expectedCount = 1;
    row.complianceRatio = 1.0;
    return row;
}

TEST_F(SummariesTest, AnIntervalCountsAgainWhenItsStartComesBackAfterAnother) {
    // The starts change at rows 1, 2, 3 and 5, which gives 10 + 20 + 10 + 20 = 60; the fourth row
    // repeats the start before it. The rows share their keys, so each of the four kinds forms one
    // group.
    Store({Detail(7, 3, 9, 1000, 10.0), Detail(7, 3, 9, 2000, 20.0), Detail(7, 3, 9, 1000, 10.0),
           Detail(7, 3, 9, 1000, 10.0), Detail(7, 3, 9, 2000, 20.0)});
    for (int32_t kind : {2, 1, 3, 0}) BuildSummaries(kind);
    const Rows rows = Stored();
    ASSERT_EQ(rows.size(), 9u);
    for (size_t slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(+rows[slot].intervalLength, 60.0);
        EXPECT_EQ(+rows[slot].intervalStart, 0);
        EXPECT_EQ(+rows[slot].expectedCount, 5);
    }
}

TEST_F(SummariesTest, AKeyOfZeroFormsAGroupOfItsOwn) {
    for (int32_t kind : {1, 2, 3}) {
        SCOPED_TRACE(kind);
        Restart();
        // The two keys that are not grouped by are 8 in the details, so a group that copied them
        // would fail the check for 0 below.
        Rows rows = {Detail(8, 8, 8, 1000, 5.0), Detail(8, 8, 8, 1000, 5.0), Detail(8, 8, 8, 2000, 7.0)};
        const int32_t keys[] = {0, 5, 0};
        // Distinct magnitudes tell from the sum which rows were pooled: 2 + 400 = 402 for key 0,
        // and 30 for key 5.
        const int32_t taken[] = {2, 30, 400};
        for (size_t i = 0; i < 3; ++i) {
            oneAtATime::SetKey(rows[i], kind, keys[i]);
            rows[i].takenCount = taken[i];
        }
        Store(rows);
        BuildSummaries(kind);
        const Rows stored = Stored();
        ASSERT_EQ(stored.size(), 5u);
        EXPECT_EQ(oneAtATime::Key(stored[0], kind), 5) << "the key seen last comes first";
        EXPECT_EQ(+stored[0].takenCount, 30);
        EXPECT_EQ(+stored[1].isSummary, 1);
        EXPECT_EQ(+stored[1].takenCount, 402);
        // Rows one and three belong to this group: 5 + 7, each with a start of its own.
        EXPECT_EQ(+stored[1].intervalLength, 12.0);
        EXPECT_EQ(+stored[1].itemId + stored[1].scopeId + stored[1].characteristicId, 0)
            << "the key 0 in its own field, the other two 0";
    }
}

TEST_F(SummariesTest, ASummaryWithoutValuesHasEveryShareZero) {
    ComplianceRow row = Detail(1, 2, 3, 1000, 300.0);
    row.takenCount = 0;
    row.missedCount = 3;
    row.expectedCount = 3;
    row.complianceRatio = 0.0;
    row.valueCount = 0;
    row.aboveUpperFraction = 0.5;  // weighted by no values, so nothing pooled
    row.belowLowerFraction = 0.25;
    row.belowLimitA = 0.5;
    row.aboveLimitB = 0.75;
    // These two are not pooled from the details but formed from the pooled parts, so the values
    // here must leave no trace in the total.
    row.outOfSpecFraction = 0.75;
    row.outOfSpecScaled = 7500.0;
    Store({row, row});
    BuildSummaries(0);
    // Copied by value, because the vector that Stored returns is gone after this statement. The
    // grand total stands in the first slot.
    const ComplianceRow total = Stored()[0];
    EXPECT_EQ(+total.valueCount, 0);
    EXPECT_EQ(+total.complianceRatio, 0.0);
    const double shares[] = {total.aboveUpperFraction, total.belowLowerFraction, total.outOfSpecFraction,
                             total.outOfSpecScaled,    total.reserved1,          total.reserved2,
                             total.belowLimitA,        total.belowLimitC,        total.belowLimitB,
                             total.aboveLimitA,        total.aboveLimitC,        total.aboveLimitB};
    for (double share : shares) EXPECT_EQ(share, 0.0);
}

TEST_F(SummariesTest, TheComplianceRatioIsFormedAnewFromTheSums) {
    struct Case {
        int32_t taken, missed, expected;
        double ratio;
    };
    // The expected count need not match the other two here: each case leads to one branch of the
    // ratio. The last shows that the division is done in floating point, where integers would give
    // 0.
    const Case cases[] = {
        {0, 0, 0, 1.0},  // nothing missed
        {5, 0, 5, 1.0},
        {0, 3, 3, 0.0},  // all missed
        {3, 2, 5, 0.6},
        {1, 2, 0, 0.0},  // nothing expected: left at 0.0
        {1, 2, -4, 0.0},
        {-1, 1, INT32_MAX, -1.0 / INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taken << "/" << c.expected);
        ComplianceRow row = ZeroRow();
        row.takenCount = c.taken;
        row.missedCount = c.missed;
        row.expectedCount = c.expected;
        row.complianceRatio = 0.125;  // never read
        // A single row is pooled and finished directly, without going through the store.
        ComplianceRow group = ZeroRow();
        AccumulateRow(&group, &row);
        FinalizeSummary(&group);
        EXPECT_EQ(+group.complianceRatio, c.ratio);
    }
}

TEST_F(SummariesTest, CountSumsSaturateInsteadOfOverflowing) {
    struct Case {
        int32_t already, added, sum;
    };
    // Both limits are approached from inside and from the limit itself. INT32_MAX plus INT32_MIN
    // lies within the range and must come out as -1.
    const Case cases[] = {
        {INT32_MAX - 1, 5, INT32_MAX}, {INT32_MAX, INT32_MAX, INT32_MAX}, {INT32_MIN + 1, -5, INT32_MIN},
        {INT32_MIN, INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN, -1}, {7, 8, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.already << " + " << c.added);
        ComplianceRow group = ZeroRow();
        group.takenCount = c.already;
        group.missedCount = c.already;
        group.expectedCount = c.already;
        group.valueCount = c.already;
        ComplianceRow row = ZeroRow();
        row.takenCount = c.added;
        row.missedCount = c.added;
        row.expectedCount = c.added;
        row.valueCount = c.added;
        row.aboveUpperFraction = 0.5;
        AccumulateRow(&group, &row);
        EXPECT_EQ(+group.takenCount, c.sum);
        EXPECT_EQ(+group.missedCount, c.sum);
        EXPECT_EQ(+group.expectedCount, c.sum);
        EXPECT_EQ(+group.valueCount, c.sum);
        // With 5 added to INT32_MAX - 1 the count rises by just 1, yet the share must still grow
        // by 0.5 * 5 = 2.5.
        EXPECT_EQ(+group.aboveUpperFraction, 0.5 * c.added) << "weighted by the row's own count";
    }
}

TEST_F(SummariesTest, AccumulateRowPoolsSharesAndCombinesFlags) {
    ComplianceRow group = ZeroRow();
    ComplianceRow first = Detail(1, 1, 1, 1000, 10.0);
    first.valueCount = 4;
    first.aboveUpperFraction = 0.25;
    first.belowLimitC = 0.5;
    first.aboveLimitB = 0.75;
    first.specFlags = 0x20;
    first.limitFlags = 0x100;
    // Belongs to the one detail row; like the requirement id below it must not reach the group.
    first.minValue = 3.0;
    first.requirementId = 77;
    ComplianceRow second = Detail(1, 1, 1, 1000, 10.0);
    second.valueCount = 2;
    second.belowLimitC = 1.0;
    second.specFlags = 0x2;
    second.limitFlags = 0x4000;
    AccumulateRow(&group, &first);
    AccumulateRow(&group, &second);
    EXPECT_EQ(+group.isSummary, 1);
    EXPECT_EQ(+group.intervalLength, 10.0) << "the same start follows: one length";
    EXPECT_EQ(+group.valueCount, 6);
    EXPECT_EQ(+group.aboveUpperFraction, 1.0);
    // 4 * 0.5 + 2 * 1.0. Before the group is finished, the field holds this sum.
    EXPECT_EQ(+group.belowLimitC, 4.0);
    EXPECT_EQ(+group.aboveLimitB, 3.0);
    EXPECT_EQ(+group.specFlags, 0x22);
    EXPECT_EQ(+group.limitFlags, 0x4100);
    EXPECT_EQ(+group.minValue, 0.0) << "statistics are not pooled";
    EXPECT_EQ(+group.requirementId, 0);
    FinalizeSummary(&group);
    EXPECT_EQ(+group.intervalStart, 0);
    // The sums from above divided by the 6 values.
    EXPECT_EQ(+group.aboveUpperFraction, 1.0 / 6);
    EXPECT_EQ(+group.belowLimitC, 4.0 / 6);
    EXPECT_EQ(+group.aboveLimitB, 0.5);
    EXPECT_EQ(+group.outOfSpecFraction, 1.0 / 6);
    EXPECT_EQ(+group.outOfSpecScaled, 1.0 / 6 * 10000.0);
}

/* ---- failures: a failed allocation of a summary kind ---- */

TEST_F(SummariesTest, ASingleFailedAllocationLosesNoGroupedRow) {
    // In turn: the group index, the exact group buffer, the growth of the
    // store for a kind's rows, and whatever the fallbacks then allocate.
    const RowSet set = {"failures", 40, {}, 8, {1000, 2000}, 6, false, 11};
    // Kind 0 is left out because losing its slot does lose the total; the next test covers it.
    for (int32_t kind : {1, 2, 3}) {
        // Moves the failure one allocation further in each round, without a fixed number of
        // rounds: the loop ends once a build makes fewer allocations than the one chosen to fail.
        for (int32_t failure = 1;; ++failure) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", allocation " << failure);
            Restart();
            const Rows details = Generate(set);
            Store(details);
            Rows expected = details;
            oneAtATime::Build(expected, kind);
            const int32_t before = testhost::AllocationCount();
            // Allocations are counted on from earlier work, so the number is taken relative to the
            // count just before the build.
            testhost::FailAllocation(before + failure);
            BuildSummaries(kind);
            // The complete result is required even though one allocation failed.
            EXPECT_EQ(Difference(Stored(), expected), "");
            EXPECT_EQ(testhost::LiveBlocks(), 1);
            if (testhost::AllocationCount() - before < failure) break;  // nothing failed: done
        }
    }
}

TEST_F(SummariesTest, NoGrandTotalWhenItsSlotCannotBeAllocated) {
    const RowSet set = {"failures", 40, {}, 8, {1000, 2000}, 6, false, 12};
    for (int32_t failure = 1;; ++failure) {
        SCOPED_TRACE(failure);
        Restart();
        const Rows details = Generate(set);
        Store(details);
        Rows expected = details;
        // Without its slot the total is left out and the store stays as it was; a failure at any
        // later allocation must not cost the total.
        if (failure != 1) oneAtATime::Build(expected, 0);  // the first allocation is the slot
        const int32_t before = testhost::AllocationCount();
        testhost::FailAllocation(before + failure);
        BuildSummaries(0);
        EXPECT_EQ(Difference(Stored(), expected), "");
        EXPECT_EQ(testhost::LiveBlocks(), 1);
        if (testhost::AllocationCount() - before < failure) break;
    }
}

TEST_F(SummariesTest, WhenMemoryRunsOutOnlyCorrectRowsReachTheStore) {
    // Every allocation from one point on fails: whatever rows are put in
    // front are rows of the one-group-at-a-time build, in its order, the
    // detail rows stay as they were and nothing is left allocated.
    const RowSet set = {"exhaustion", 40, {}, 8, {1000, 2000}, 6, false, 13};
    for (int32_t kind : {0, 1, 2, 3}) {
        for (int32_t failure = 1;; ++failure) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", allocations from " << failure);
            Restart();
            const Rows details = Generate(set);
            Store(details);
            Rows full = details;
            oneAtATime::Build(full, kind);
            const int32_t before = testhost::AllocationCount();
            // Unlike a single failure, this also denies memory to whatever the build falls back
            // on, so some groups may be missing.
            testhost::FailAllocationsFrom(before + failure);
            BuildSummaries(kind);
            const Rows rows = Stored();
            // Ends the test if rows were lost, as the subtraction below would wrap around in an
            // unsigned type.
            ASSERT_GE(rows.size(), details.size());
            const size_t added = rows.size() - details.size();
            EXPECT_EQ(Difference(Rows(rows.begin() + static_cast<std::ptrdiff_t>(added), rows.end()), details), "");
            size_t next = 0;  // the front rows must be a subsequence of the full build's
            // Looks for each front row from where the last match ended. Passing over rows of the
            // full build is allowed, as those are groups that found no memory; a wrong order or a
            // repeated row finds no match.
            for (size_t i = 0; i < added; ++i) {
                while (next < full.size() - details.size() &&
                       std::memcmp(&full[next], &rows[i], sizeof(ComplianceRow)) != 0)
                    ++next;
                EXPECT_LT(next, full.size() - details.size()) << "row " << i << " is no row of the build";
                ++next;
            }
            EXPECT_EQ(testhost::LiveBlocks(), 1);
            // No allocation failed in this round, so nothing may be missing and the whole build is
            // required.
            if (testhost::AllocationCount() - before < failure) {
                EXPECT_EQ(Difference(rows, full), "");
                break;
            }
        }
    }
}

/* ---- whole runs ---- */

/* A store of items 10 and 11, scopes 1 and 2, characteristics 100 and 101,
 * intervals from 1000 and 1500, reported over 1000 to 1800. Its four detail
 * rows D1..D4:
 *   D1 item 10, scope 1, char 100, 1000+500: 4 taken, 1 missed, 4 values, 1 above upper
 *   D2 item 10, scope 1, char 101, 1000+500: 5 taken, 5 values, 1 below lower
 *   D3 item 10, scope 2, char 100, 1500+300: 3 missed, no samples
 *   D4 item 11, scope 1, char 100, 1500+300: 6 taken, 6 values, 3 above upper */
void AddTwoItems() {
    using namespace testhost;
    // Item 10 moves from scope 1 to scope 2 at 1500, which splits the window into 500 and 300.
    // Item 11 begins at 1500 and has the later part alone.
    Add(RECORD_ASSIGNMENT, Assignment(10, 1000, 1, 1));
    Add(RECORD_ASSIGNMENT, Assignment(10, 1500, 2, 2));
    Add(RECORD_ASSIGNMENT, Assignment(11, 1500, 1, 3));
    // The last argument sets the expected counts: 500 / 100 = 5, 300 / 100 = 3 and 300 / 50 = 6.
    Add(RECORD_REQUIREMENT, Requirement(1, 1, 10, 1, 0, 100));
    Add(RECORD_REQUIREMENT, Requirement(2, 2, 10, 2, 0, 100));
    Add(RECORD_REQUIREMENT, Requirement(3, 1, 11, 3, 0, 50));
    Add(RECORD_CHARACTERISTIC_LINK, Link(1, 100));
    Add(RECORD_CHARACTERISTIC_LINK, Link(1, 101));
    Add(RECORD_CHARACTERISTIC_LINK, Link(2, 100));
    Add(RECORD_CHARACTERISTIC_LINK, Link(3, 100));
    // Limits of scope 1: characteristic 100 changes its limits at 1500.
    Add(RECORD_SPEC_LIMIT, SpecLimits(1, 1, 100, 10.0, 5.0, 0.0, 0x22));
    // In force for D4 but not for D1, so the flags 0x22 and 0x2 show which limits a row was judged
    // by.
    Add(RECORD_SPEC_LIMIT, SpecLimits(2, 1, 100, 10.0, 5.0, 0.0, 0x2, 1500));
    Add(RECORD_SPEC_LIMIT, SpecLimits(3, 1, 101, 10.0, 5.0, 0.0, 0x20));
    // No sample comes near these limits, so the six secondary shares stay 0 while the flags 0x1
    // and 0x10 still have to be combined.
    const std::array<double, 6> wide = {1000.0, -1000.0, 1000.0, -1000.0, 1000.0, -1000.0};
    Add(kSecondaryLimitType, SecondaryLimits(1, 1, 100, wide, 0x1));
    Add(kSecondaryLimitType, SecondaryLimits(2, 1, 100, wide, 0x10, 1500));
    const double d1[] = {5.0, 5.0, 5.0, 11.0};
    for (int32_t i = 0; i < 4; ++i) Add(RECORD_SAMPLE, Sample(10, 1, 100, i + 1, 1100 + 100 * i, d1[i]));
    // The fifth sample is taken at 1500, the end of the interval, and is still among D2's five.
    // Its -1.0 is the one value below the lower limit.
    const double d2[] = {5.0, 5.0, 5.0, 5.0, -1.0};
    for (int32_t i = 0; i < 5; ++i) Add(RECORD_SAMPLE, Sample(10, 1, 101, i + 1, 1100 + 100 * i, d2[i]));
    // The last of the six falls on 1800, the end of the window, and counts as well.
    const double d4[] = {11.0, 11.0, 11.0, 5.0, 5.0, 5.0};
    for (int32_t i = 0; i < 6; ++i) Add(RECORD_SAMPLE, Sample(11, 1, 100, i + 1, 1550 + 50 * i, d4[i]));
}

const ReportOptions kTwoItemOptions = testhost::Options(1000, 1800);

/* The fields a row is checked for. */
struct Expected {
    const char* row;
    int32_t item, scope, characteristic, intervalStart;
    double intervalLength;
    int32_t taken, missed, expected;
    double ratio;
    int32_t values;
    double aboveUpper, belowLower, outOfSpec, outOfSpecScaled;
    int32_t specFlags, limitFlags;
};

// Listed by slot. The grand total takes 4 + 5 + 0 + 6 = 15 and misses 1 + 3 = 4. Four of its 15
// values are above and one below, so 5 / 15 = 1/3 are out of specification. Its length is 500 +
// 300, because D2 repeats the start of D1 and D4 that of D3.
const Expected kSummaries[] = {
    {"grand total", 0, 0, 0, 0, 800.0, 15, 4, 19, 15.0 / 19, 15, 4.0 / 15, 1.0 / 15, 1.0 / 3, 10000.0 / 3, 0x22, 0x11},
    {"characteristic 101", 0, 0, 101, 0, 500.0, 5, 0, 5, 1.0, 5, 0.0, 0.2, 0.2, 2000.0, 0x20, 0x0},
    {"characteristic 100", 0, 0, 100, 0, 800.0, 10, 4, 14, 10.0 / 14, 10, 0.4, 0.0, 0.4, 4000.0, 0x22, 0x11},
    {"scope 2", 0, 2, 0, 0, 300.0, 0, 3, 3, 0.0, 0, 0.0, 0.0, 0.0, 0.0, 0x0, 0x0},
    {"scope 1", 0, 1, 0, 0, 800.0, 15, 1, 16, 0.9375, 15, 4.0 / 15, 1.0 / 15, 1.0 / 3, 10000.0 / 3, 0x22, 0x11},
    {"item 11", 11, 0, 0, 0, 300.0, 6, 0, 6, 1.0, 6, 0.5, 0.0, 0.5, 5000.0, 0x2, 0x10},
    {"item 10", 10, 0, 0, 0, 800.0, 9, 4, 13, 9.0 / 13, 9, 1.0 / 9, 1.0 / 9, 2.0 / 9, 20000.0 / 9, 0x22, 0x1},
};

const Expected kDetails[] = {
    {"D1", 10, 1, 100, 1000, 500.0, 4, 1, 5, 0.8, 4, 0.25, 0.0, 0.25, 2500.0, 0x22, 0x1},
    {"D2", 10, 1, 101, 1000, 500.0, 5, 0, 5, 1.0, 5, 0.0, 0.2, 0.2, 2000.0, 0x20, 0x0},
    {"D3", 10, 2, 100, 1500, 300.0, 0, 3, 3, 0.0, 0, 0.0, 0.0, 0.0, 0.0, 0x0, 0x0},
    {"D4", 11, 1, 100, 1500, 300.0, 6, 0, 6, 1.0, 6, 0.5, 0.0, 0.5, 5000.0, 0x2, 0x10},
};

// Counts, keys and lengths must match exactly. The ratio and the four specification shares may
// differ in the last bits, since the table reaches them by another calculation, such as 1/3 for
// 4/15 + 1/15.
void ExpectFields(const ComplianceRow& row, const Expected& e) {
    EXPECT_EQ(+row.itemId, e.item);
    EXPECT_EQ(+row.scopeId, e.scope);
    EXPECT_EQ(+row.characteristicId, e.characteristic);
    EXPECT_EQ(+row.intervalStart, e.intervalStart);
    EXPECT_EQ(+row.intervalLength, e.intervalLength);
    EXPECT_EQ(+row.takenCount, e.taken);
    EXPECT_EQ(+row.missedCount, e.missed);
    EXPECT_EQ(+row.expectedCount, e.expected);
    EXPECT_DOUBLE_EQ(+row.complianceRatio, e.ratio);
    EXPECT_EQ(+row.valueCount, e.values);
    EXPECT_DOUBLE_EQ(+row.aboveUpperFraction, e.aboveUpper);
    EXPECT_DOUBLE_EQ(+row.belowLowerFraction, e.belowLower);
    EXPECT_DOUBLE_EQ(+row.outOfSpecFraction, e.outOfSpec);
    EXPECT_DOUBLE_EQ(+row.outOfSpecScaled, e.outOfSpecScaled);
    EXPECT_EQ(+row.specFlags, e.specFlags);
    EXPECT_EQ(+row.limitFlags, e.limitFlags);
    EXPECT_EQ(+row.reserved1, 0.0);
    EXPECT_EQ(+row.reserved2, 0.0);
    const double secondary[] = {row.belowLimitA, row.belowLimitC, row.belowLimitB,
                                row.aboveLimitA, row.aboveLimitC, row.aboveLimitB};
    for (double share : secondary) EXPECT_EQ(share, 0.0);
}

/* A summary row holds nothing beyond the checked fields. */
void ExpectNothingElse(const ComplianceRow& row) {
    // Requirement data and statistics belong to single detail rows and have no value for a group,
    // so they must be 0.
    EXPECT_EQ(+row.isSummary, 1);
    EXPECT_EQ(+row.requirementSetId, 0);
    EXPECT_EQ(+row.requirementSetValue, 0);
    EXPECT_EQ(+row.requirementId, 0);
    EXPECT_EQ(+row.firstDueOffset, 0);
    EXPECT_EQ(+row.requirementParam, 0);
    EXPECT_EQ(+row.samplingPeriod, 0);
    const double statistics[] = {row.minValue, row.maxValue,    row.meanValue,
                                 row.stdDev,   row.capabilityA, row.capabilityB};
    for (double statistic : statistics) EXPECT_EQ(statistic, 0.0);
}

class TwoItemRunTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        AddTwoItems();
    }
    /* The detail rows as item processing appends them, without summaries. */
    Rows DetailRows(const std::vector<int32_t>& items) {
        // Appends the rows of the named items to those already stored; an empty list just hands
        // over what is there.
        for (int32_t item : items) Process(kTwoItemOptions, item, 1000, 1800);
        // The copy has to be taken before the call below releases the stored rows.
        Rows rows = CopyRows();
        KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
        return rows;
    }
};

TEST_F(TwoItemRunTest, ARunPutsElevenRowsInFrontOrderWithEveryFieldPooled) {
    const Rows details = DetailRows({10, 11});
    ASSERT_EQ(details.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(kDetails[i].row);
        EXPECT_EQ(+details[i].isSummary, 0);
        ExpectFields(details[i], kDetails[i]);
    }

    // Four detail rows and seven groups: two items, two scopes, two characteristics and the grand
    // total.
    ASSERT_EQ(Run(kTwoItemOptions), 11);
    const Rows rows = CopyRows();
    ASSERT_EQ(rows.size(), 11u);
    for (size_t slot = 0; slot < 7; ++slot) {
        SCOPED_TRACE(kSummaries[slot].row);
        ExpectFields(rows[slot], kSummaries[slot]);
        ExpectNothingElse(rows[slot]);
    }
    EXPECT_EQ(Difference(Rows(rows.begin() + 7, rows.end()), details), "") << "detail rows unchanged";

    // The table above allows for rounding and checks chosen fields; this second comparison covers
    // all bytes.
    Rows expected = details;
    oneAtATime::BuildAll(expected);
    EXPECT_EQ(Difference(rows, expected), "");
}

TEST_F(TwoItemRunTest, ACancelDuringTheLastItemStillGetsSummariesDuringAnEarlierOneNone) {
    Process(kTwoItemOptions, 10, 1000, 1800);
    // Polls are counted across both calls, so this number plus one is the first poll of item 11.
    const int32_t pollsOfItem10 = testhost::PollCount();
    Process(kTwoItemOptions, 11, 1000, 1800);
    const int32_t polls = testhost::PollCount();
    const Rows details = DetailRows({});  // D1..D4 as stored above
    ASSERT_EQ(details.size(), 4u);

    struct Case {
        const char* what;
        int32_t poll;
        size_t detailsKept;
        bool summaries;
    };
    // Cancelling in item 11 costs D4 but still gives summaries of D1 to D3. Cancelling at the last
    // poll of item 10 keeps D1 and D2 without summaries, and the first poll leaves nothing at all.
    const Case cases[] = {
        {"before item 11's only characteristic", pollsOfItem10 + 1, 3, true},
        {"in item 11's last evaluation stage", polls, 3, true},
        {"before item 10's last characteristic", pollsOfItem10, 2, false},
        {"at the first poll", 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        // Restart clears the records as well, so they are added again before the run.
        AddTwoItems();
        testhost::CancelAtPoll(c.poll);
        // Items run in the order 10, 11, so what a cancelled run keeps is the beginning of the
        // full list.
        Rows expected(details.begin(), details.begin() + static_cast<std::ptrdiff_t>(c.detailsKept));
        if (c.summaries) oneAtATime::BuildAll(expected);
        EXPECT_EQ(Run(kTwoItemOptions), static_cast<int32_t>(expected.size()));
        EXPECT_EQ(Difference(CopyRows(), expected), "");
    }
}

TEST_F(TwoItemRunTest, OneDetailRowGivesFiveRows) {
    testhost::Selection selection;
    selection.items = {11};
    // Item 11 has the single row D4, and each of the four kinds makes one group of it.
    ASSERT_EQ(Run(kTwoItemOptions, &selection), 5);
    const Rows rows = CopyRows();
    ASSERT_EQ(rows.size(), 5u);
    const ComplianceRow& detail = rows[4];
    ExpectFields(detail, kDetails[3]);
    // Item, scope and characteristic by slot: grand total, characteristic, scope, item.
    const int32_t keys[4][3] = {{0, 0, 0}, {0, 0, 100}, {0, 1, 0}, {11, 0, 0}};
    for (size_t slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        // Pooling one row gives back its own figures: 6 taken of 6, and 0.5 * 6 / 6 above the
        // upper limit. Just the keys and the interval start differ.
        Expected e = kDetails[3];
        e.item = keys[slot][0];
        e.scope = keys[slot][1];
        e.characteristic = keys[slot][2];
        e.intervalStart = 0;
        ExpectFields(rows[slot], e);
        ExpectNothingElse(rows[slot]);
    }
}

}  // namespace
