/* A sample count that steps through the fetch after it, holding the records
 * for that fetch, and the limit versions a report connection keeps: every
 * query must give the rows it gives without them. */
#include <algorithm>

#include "store_fixture.h"

namespace {

// Each pair is a field number and the bits that say how the query uses that field.
typedef std::vector<std::pair<int, int32_t>> Marks;

// Has the same conditions as kFetch without its order bits: 0x109 is 0x100 plus the 9 used here.
// The two must stay in step, or a count and its fetch would no longer select the same samples.
const Marks kCount = {{3, 9}, {5, 1}, {6, 1}, {7, 1}, {20, 1}};
const Marks kFetch = {{0, 0x100}, {3, 0x109}, {5, 1}, {6, 1}, {7, 1}, {20, 1}};

class HeldFetch : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Item 1, scope 7: characteristic 3 at times 100..1000, characteristic
        // 4 at 100..300; subgroups run against time; one deleted sample.
        int32_t id = 1;
        // Gives ids 1 to 10, with subgroups falling from 19 to 10 as time rises, so rows sorted by
        // subgroup instead of time would come out reversed.
        for (int32_t time = 100; time <= 1000; time += 100) AddSample(id++, 3, time, 20 - time / 100, 0);
        for (int32_t time = 100; time <= 300; time += 100) AddSample(id++, 4, time, 1, 0);
        // Id 14 lies inside the time range of characteristic 3 but is deleted, so a query that
        // ignored the deleted mark would find 11 samples instead of 10.
        AddSample(id++, 3, 550, 1, 1);
        Insert("assignments", {{"assignment_id", "1"}, {"item_id", "1"}, {"requirement_set_id", "5"},
                               {"scope_id", "7"}, {"effective_time", "100"}});
        Insert("spec_limits", {{"spec_limit_id", "1"}, {"scope_id", "7"}, {"characteristic_id", "3"},
                               {"valid_from", "0"}, {"upper_spec_limit", "9.5"}, {"spec_flags", "34"}});
        Insert("spec_limits", {{"spec_limit_id", "2"}, {"scope_id", "7"}, {"characteristic_id", "3"},
                               {"valid_from", "500"}, {"upper_spec_limit", "8.5"}, {"spec_flags", "2"}});
        // Comes after the inserts, so the report connection starts on the finished data.
        OpenForReport();
    }

    void AddSample(int32_t id, int32_t characteristic, int32_t time, int32_t subgroup, int32_t deleted) {
        // Value, tag and id are tied together: id 2 has value 1.0 and tag 12. A test can thus tell
        // from the tag which sample a row came from.
        Insert("samples", {{"sample_id", std::to_string(id)}, {"subgroup_id", std::to_string(subgroup)},
                           {"sample_time", std::to_string(time)}, {"scope_id", "7"}, {"item_id", "1"},
                           {"characteristic_id", std::to_string(characteristic)},
                           {"value", std::to_string(id * 0.5)}, {"deleted", std::to_string(deleted)},
                           {"tag", std::to_string(id + 10)}, {"state", "1"}, {"kind", "4"}});
    }

    /* A buffer of `slots` records, the first two bounding `from`..`to`. */
    static std::vector<SampleRecord> Bounds(int32_t characteristic, int32_t from, int32_t to, size_t slots) {
        // Both bounds are written below, so there are at least two slots even for a smaller
        // request. Zeroing gives the bytes no query sets a known value, which the byte comparisons
        // rely on.
        std::vector<SampleRecord> buffer(std::max<size_t>(slots, 2), Zeroed<SampleRecord>());
        for (size_t i = 0; i < 2; ++i) {
            buffer[i].itemId = 1;
            buffer[i].scopeId = 7;
            buffer[i].characteristicId = characteristic;
        }
        buffer[0].sampleTime = from;
        buffer[1].sampleTime = to;
        return buffer;
    }

    int32_t Count(int32_t characteristic, int32_t from, int32_t to) {
        std::vector<SampleRecord> bounds = Bounds(characteristic, from, to, 2);
        // The 2 is the number of bounding records passed in, not a cap on the result: the full
        // range counts 10.
        return Query(bounds.data(), RECORD_SAMPLE, 2, kCount, QUERY_COUNT);
    }

    /* The records a fetch writes, and the whole buffer after it. */
    std::vector<SampleRecord> Fetch(int32_t characteristic, int32_t from, int32_t to, int32_t count,
                                    const Marks& marks = kFetch) {
        std::vector<SampleRecord> buffer = Bounds(characteristic, from, to, static_cast<size_t>(count) + 1);
        // The buffer serves both ways: its first two records are the bounds on entry and are
        // overwritten by the rows found.
        const int32_t written = Query(buffer.data(), RECORD_SAMPLE, count, marks, QUERY_FETCH);
        buffer.resize(static_cast<size_t>(std::max(written, 0)));
        return buffer;
    }

    /* What a fetch gives on a fresh connection, where nothing is held. */
    std::vector<SampleRecord> Fresh(int32_t characteristic, int32_t from, int32_t to, int32_t count,
                                    const Marks& marks = kFetch) {
        std::string error;
        void* own = refhost::OpenStoreForReport(path, error);
        // Fetch queries the fixture's connection, so the new one takes its place for one call. The
        // connection under test sees no query meanwhile and keeps whatever it holds.
        std::swap(own, database);
        std::vector<SampleRecord> rows = Fetch(characteristic, from, to, count, marks);
        std::swap(own, database);
        refhost::CloseStore(own);
        return rows;
    }

    /* A count and its fetch, twice: the second count steps through the fetch. */
    void Warm() {
        // Count is evaluated as an argument of Fetch, so it runs right before it with no other
        // query between them.
        for (int i = 0; i < 2; ++i) ASSERT_EQ(Fetch(3, 100, 1000, Count(3, 100, 1000)).size(), 10u);
    }
};

// Compares the whole records, including fields the tests do not name. The sizes must match first,
// as memcmp reads the length of a from both.
bool SameBytes(const std::vector<SampleRecord>& a, const std::vector<SampleRecord>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SampleRecord)) == 0;
}

TEST_F(HeldFetch, TheFetchAfterItsCountComesFromTheHeldRecords) {
    Warm();
    ASSERT_EQ(Count(3, 200, 900), 8);
    // Cleared after the count, so that any statement listed below was caused by the fetch.
    sqltrace::Clear();
    const std::vector<SampleRecord> rows = Fetch(3, 200, 900, 8);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(sqltrace::Statements().empty()) << "the fetch reached SQL: " << sqltrace::Statements().front();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_TRUE(SameBytes(rows, Fresh(3, 200, 900, 8)));
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].sampleTime, rows[i].sampleTime);
    EXPECT_EQ(rows[0].itemId, 1);
    EXPECT_EQ(rows[0].scopeId, 7);
    EXPECT_EQ(rows[0].characteristicId, 3);
    // The earliest sample in the range is at time 200, which is id 2, and its tag is 2 + 10.
    EXPECT_EQ(rows[0].tag, 12);
}

TEST_F(HeldFetch, AFetchWithOtherBoundsGetsItsOwnRows) {
    Warm();
    ASSERT_EQ(Count(3, 100, 1000), 10);
    // The count covered ten samples, but these bounds take in only times 300, 400 and 500. Ten
    // rows here would mean that the held records were given out without comparing the bounds.
    const std::vector<SampleRecord> rows = Fetch(3, 300, 500, 10);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(SameBytes(rows, Fresh(3, 300, 500, 10)));
    // Counts characteristic 3 again, so that the fetch for characteristic 4 directly follows a
    // count that does not belong to it.
    ASSERT_EQ(Count(3, 100, 1000), 10);
    EXPECT_TRUE(SameBytes(Fetch(4, 100, 1000, 10), Fresh(4, 100, 1000, 10))) << "another characteristic";
}

TEST_F(HeldFetch, AnotherQueryInBetweenDropsTheHeldRecords) {
    Warm();
    ASSERT_EQ(Count(3, 100, 1000), 10);
    AssignmentRecord assignment = Zeroed<AssignmentRecord>();
    assignment.itemId = 1;
    // Even a query on another record type must end the hold, so the following fetch has to run its
    // one statement again.
    ASSERT_EQ(Query(&assignment, RECORD_ASSIGNMENT, 1, {{3, 1}}, QUERY_FETCH), 1);
    sqltrace::Clear();
    const std::vector<SampleRecord> rows = Fetch(3, 100, 1000, 10);
    EXPECT_EQ(sqltrace::Statements().size(), 1u) << "the fetch did not go to SQL";
    EXPECT_TRUE(SameBytes(rows, Fresh(3, 100, 1000, 10)));
}

TEST_F(HeldFetch, AFetchOfFewerRecordsWritesOnlyThoseAndNoFurtherSlot) {
    Warm();
    ASSERT_EQ(Count(3, 100, 1000), 10);
    std::vector<SampleRecord> buffer = Bounds(3, 100, 1000, 6);
    // Slots 3 to 5 get a pattern the fetch must not touch. It may write slots 0 to 2 only,
    // although the count before it found ten records.
    std::memset(&buffer[3], 0x5a, 3 * sizeof(SampleRecord));
    const std::vector<SampleRecord> before = buffer;
    ASSERT_EQ(Query(buffer.data(), RECORD_SAMPLE, 3, kFetch, QUERY_FETCH), 3);
    EXPECT_EQ(std::memcmp(&buffer[3], &before[3], 3 * sizeof(SampleRecord)), 0) << "a slot past the count was written";
    buffer.resize(3);
    EXPECT_TRUE(SameBytes(buffer, Fresh(3, 100, 1000, 3)));
}

TEST_F(HeldFetch, AHeldFetchServesOnlyOnce) {
    Warm();
    ASSERT_EQ(Count(3, 100, 1000), 10);
    ASSERT_EQ(Fetch(3, 100, 1000, 10).size(), 10u);
    sqltrace::Clear();
    EXPECT_TRUE(SameBytes(Fetch(3, 100, 1000, 10), Fresh(3, 100, 1000, 10)));
    EXPECT_FALSE(sqltrace::Statements().empty()) << "a second fetch was served from held records";
}

TEST_F(HeldFetch, AFetchOfOtherOrderGetsItsOwnOrder) {
    Warm();
    // Field 3 has 0x200 in place of 0x100, which turns the time order round. The conditions are
    // still those of the count, so only the order tells this fetch apart from the one that may use
    // held records.
    const Marks descending = {{0, 0x100}, {3, 0x209}, {5, 1}, {6, 1}, {7, 1}, {20, 1}};
    ASSERT_EQ(Count(3, 100, 1000), 10);
    const std::vector<SampleRecord> rows = Fetch(3, 100, 1000, 10, descending);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0].sampleTime, 1000);
    EXPECT_TRUE(SameBytes(rows, Fresh(3, 100, 1000, 10, descending)));
}

TEST_F(HeldFetch, AnEmptyCountHoldsNothingAndTheFetchLeavesTheBuffer) {
    Warm();
    // The range starts just past the last sample, at time 1000.
    ASSERT_EQ(Count(3, 1001, 2000), 0);
    std::vector<SampleRecord> buffer = Bounds(3, 1001, 2000, 3);
    // Slot 0 is both a bound and the first place a row would go, so the marked tag shows whether
    // anything was written there. Slot 2 lies past the two records asked for and guards against an
    // overrun.
    buffer[0].tag = 77;
    std::memset(&buffer[2], 0x33, sizeof(SampleRecord));
    const std::vector<SampleRecord> before = buffer;
    EXPECT_EQ(Query(buffer.data(), RECORD_SAMPLE, 2, kFetch, QUERY_FETCH), 0);
    EXPECT_TRUE(SameBytes(buffer, before));
}

TEST_F(HeldFetch, TheCountStillCountsEveryMatch) {
    Warm();
    EXPECT_EQ(Count(3, 100, 1000), 10);
    // Both bounds are inclusive: the samples at 500 and 600 count, the deleted one between them
    // does not.
    EXPECT_EQ(Count(3, 500, 600), 2) << "the deleted sample at 550 counted";
    EXPECT_EQ(Count(4, 100, 1000), 3);
    // Bounds in the wrong order match nothing and give 0.
    EXPECT_EQ(Count(3, 600, 500), 0);
}

TEST_F(HeldFetch, ALaterLimitSetReusesTheVersionsAndGetsTheSameLimits) {
    std::vector<SampleRecord> samples = Fetch(3, 100, 1000, 10);
    ASSERT_EQ(samples.size(), 10u);
    std::vector<SpecLimitRecord> first, second;
    // The first round may read the limit versions from the store; the second opens a set for the
    // same samples and must find them kept by the connection.
    for (std::vector<SpecLimitRecord>* limits : {&first, &second}) {
        sqltrace::Clear();
        void* set = OpenSpecLimitSet(database, samples.data(), 10);
        if (limits == &second) {
            EXPECT_TRUE(sqltrace::Statements().empty()) << "the versions were read again";
        }
        for (int32_t i = 0; i < 10; ++i) {
            limits->push_back(Zeroed<SpecLimitRecord>());
            // The address of back() is used before the next push_back, which may move the
            // elements.
            ASSERT_EQ(GetSpecLimits(set, i, &limits->back()), 1);
        }
        CloseSpecLimitSet(set);
    }
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(SpecLimitRecord)), 0);
    // Sample i has time (i + 1) * 100. The second version is valid from 500 inclusive, so index 4
    // is the first to get it.
    EXPECT_EQ(first[3].specLimitId, 1);  // time 400
    EXPECT_EQ(first[4].specLimitId, 2);  // time 500
    EXPECT_EQ(first[4].upperSpecLimit, 8.5);
    EXPECT_EQ(first[4].specFlags, 2);
}

TEST_F(HeldFetch, ACountOfLimitsComesFromTheKeptVersions) {
    std::vector<SampleRecord> samples = Fetch(3, 100, 1000, 10);
    void* set = OpenSpecLimitSet(database, samples.data(), 10);
    // Closing the set does not drop the versions: they stay with the connection, and the count
    // below must be answered from them.
    CloseSpecLimitSet(set);
    SpecLimitRecord limits = Zeroed<SpecLimitRecord>();
    limits.scopeId = 7;
    limits.characteristicId = 3;
    sqltrace::Clear();
    EXPECT_EQ(Query(&limits, RECORD_SPEC_LIMIT, 1, {{3, 1}, {4, 1}}, QUERY_COUNT), 2);
    EXPECT_TRUE(sqltrace::Statements().empty()) << "the versions were read again";
    limits.validFrom = 500;
    // The added condition on field 5 lets only one of the two versions through, so repeating the
    // plain count of 2 would be wrong.
    EXPECT_EQ(Query(&limits, RECORD_SPEC_LIMIT, 1, {{3, 1}, {4, 1}, {5, 3}}, QUERY_COUNT), 1) << "another test";
    // Each pair shares one half of its key with the stored limits, scope 7 or characteristic 3. A
    // lookup that compared only that half would give 2 instead of 0.
    for (const auto& pair : {std::make_pair(7, 4), std::make_pair(8, 3)}) {
        limits.scopeId = pair.first;
        limits.characteristicId = pair.second;
        EXPECT_EQ(Query(&limits, RECORD_SPEC_LIMIT, 1, {{3, 1}, {4, 1}}, QUERY_COUNT), 0);
    }
}

TEST_F(HeldFetch, RefusedCountsReachNeitherTheKeptRowsNorSql) {
    SpecLimitRecord limits = Zeroed<SpecLimitRecord>();
    limits.scopeId = 7;
    limits.characteristicId = 3;
    // A valid count first, so that there are kept rows which the refused count could wrongly be
    // answered from.
    ASSERT_EQ(Query(&limits, RECORD_SPEC_LIMIT, 1, {{3, 1}, {4, 1}}, QUERY_COUNT), 2);
    // 0x301 asks for ascending (0x100) and descending (0x200) order at once, on top of the
    // condition 1.
    const Marks refused = {{3, 9}, {5, 0x301}, {6, 1}, {7, 1}, {20, 1}};  // both order bits
    // Repeated because a count starts to step through its fetch only after the pair has been seen;
    // each round ends with such a fetch, so later refused counts meet that state too.
    for (int i = 0; i < 3; ++i) {
        sqltrace::Clear();
        EXPECT_EQ(Query(&limits, RECORD_SPEC_LIMIT, 1, {{3, 0x301}, {4, 1}}, QUERY_COUNT), 0);
        std::vector<SampleRecord> bounds = Bounds(3, 100, 1000, 2);
        EXPECT_EQ(Query(bounds.data(), RECORD_SAMPLE, 2, refused, QUERY_COUNT), 0);
        // Checked before the fetch below, which may reach SQL itself; the next round clears its
        // statements.
        EXPECT_TRUE(sqltrace::Statements().empty()) << "reached SQL: " << sqltrace::Statements().front();
        ASSERT_EQ(Fetch(3, 100, 1000, 10).size(), 10u);
    }
}

}  // namespace
