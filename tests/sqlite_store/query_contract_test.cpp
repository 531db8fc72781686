/* The queries the report makes, against the SQLite store: every test code,
 * the orders, count against fetch, and the queries the store refuses. */
#include <algorithm>

#include "store_fixture.h"

namespace {

// Each pair is a column index and a condition value. The low byte picks the comparison: 1 equal, 2
// greater, 3 at or after, 5 at or before, 9 between, while 0 compares nothing and leaves the
// column for ordering alone. Above it, 0x100 sorts ascending and 0x200 descending, so 0x205 means
// at or before, latest first. Indexes belong to the record type: time is column 6 of an assignment
// but column 3 of a sample.
typedef std::vector<std::pair<int, int32_t>> Marks;

// Gives every test the same small set of rows, picked so that a wrong filter or sort changes the
// answer. The expected ids, counts and orders below are worked out by hand from these rows, so
// changing or adding one means recomputing them. The helpers build template records: the query
// takes its comparands from the same buffer that a fetch then fills with results.
class QueryContract : public StoreTest {
protected:
    void SetUp() override {
        // The override replaces the base set-up, so it has to be called here, before the first
        // Insert. OpenForReport comes last, once all rows are in place.
        StoreTest::SetUp();
        // Item 1 has assignments at 100, 200 and 300; item 2 one at 150.
        Insert("assignments", {{"assignment_id", "11"}, {"item_id", "1"}, {"requirement_set_id", "5"},
                               {"scope_id", "7"}, {"effective_time", "200"}});
        // The rows go in at times 200, 300, 100, so insertion order matches neither ascending nor
        // descending time and cannot pass for a sort.
        Insert("assignments", {{"assignment_id", "12"}, {"item_id", "1"}, {"requirement_set_id", "6"},
                               {"scope_id", "8"}, {"effective_time", "300"}});
        Insert("assignments", {{"assignment_id", "10"}, {"item_id", "1"}, {"requirement_set_id", "4"},
                               {"scope_id", "7"}, {"effective_time", "100"}});
        // Time 150 falls between two assignments of item 1. If the item test were dropped, the
        // earliest at or after 150 would be this row, 13, instead of 11.
        Insert("assignments", {{"assignment_id", "13"}, {"item_id", "2"}, {"requirement_set_id", "4"},
                               {"scope_id", "7"}, {"effective_time", "150"}});
        // Samples of item 1, scope 7, characteristic 3: subgroup order
        // contradicts time order, two share time 200, one is deleted.
        AddSample(1, 9, 300, 1.5, 0);
        AddSample(2, 4, 100, 2.5, 0);
        // This sample and the next share time 200, with subgroup 8 stored before subgroup 2, so
        // neither insertion order nor sample id gives the subgroup order.
        AddSample(3, 8, 200, 3.5, 0);
        AddSample(4, 2, 200, 4.5, 0);
        AddSample(5, 1, 400, 5.5, 0);
        // The deleted sample lies at 250, inside ranges that the tests query, so failing to filter
        // it shows up as one record too many.
        AddSample(6, 1, 250, 6.5, 1);
        OpenForReport();
    }

    void AddSample(int32_t id, int32_t subgroup, int32_t time, double value, int32_t deleted) {
        // The values are all halves, which the six decimals of std::to_string and a double both
        // hold exactly. That lets a fetched value be compared byte for byte.
        Insert("samples", {{"sample_id", std::to_string(id)}, {"subgroup_id", std::to_string(subgroup)},
                           {"sample_time", std::to_string(time)}, {"scope_id", "7"}, {"item_id", "1"},
                           {"characteristic_id", "3"}, {"value", std::to_string(value)},
                           {"deleted", std::to_string(deleted)}, {"tag", "21"}, {"flag", "22"}, {"state", "2"},
                           {"kind", "4"}});
    }

    /* Assignment ids of a fetch for item 1 at `time` with the time test. */
    std::vector<int32_t> FetchAssignments(int32_t itemId, int32_t time, int32_t timeCondition, int32_t count) {
        // At least one slot is allocated even for a count of 0, because slot 0 holds the template.
        // The count itself is passed on unchanged.
        std::vector<AssignmentRecord> buffer(static_cast<size_t>(std::max(count, 1)), Zeroed<AssignmentRecord>());
        buffer[0].itemId = itemId;
        buffer[0].effectiveTime = time;
        // Column 3 is matched for equality with the template's item, and the caller's condition
        // goes on the time column. The results overwrite the template from slot 0 on.
        const int32_t found = Query(buffer.data(), RECORD_ASSIGNMENT, count, {{3, 1}, {6, timeCondition}}, QUERY_FETCH);
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < found; ++i) ids.push_back(buffer[static_cast<size_t>(i)].assignmentId);
        return ids;
    }

    /* Two sample templates bounding the times `from` to `to`. */
    std::vector<SampleRecord> Bounds(int32_t from, int32_t to, size_t slots) {
        // Two slots are the minimum since a between takes its lower bound from the first record
        // and its upper bound from the second. Everything not set below stays zero, including the
        // deleted field, so an equality test on column 20 selects live samples.
        std::vector<SampleRecord> buffer(std::max<size_t>(slots, 2), Zeroed<SampleRecord>());
        for (int i = 0; i < 2; ++i) {
            buffer[i].itemId = 1;
            buffer[i].scopeId = 7;
            buffer[i].characteristicId = 3;
        }
        buffer[0].sampleTime = from;
        buffer[1].sampleTime = to;
        return buffer;
    }
};

TEST_F(QueryContract, TimeTestsPickTheAssignmentTheWalkNeeds) {
    struct Case {
        const char* what;
        int32_t time;
        int32_t condition;
        int32_t count;
        std::vector<int32_t> ids;
    } cases[] = {
        {"in force: latest at or before", 250, 0x205, 1, {11}},
        {"in force at an exact time", 200, 0x205, 1, {11}},
        {"in force, all of them latest first", 1000, 0x205, 5, {12, 11, 10}},
        {"nothing at or before", 50, 0x205, 1, {}},
        {"first later: earliest at or after", 150, 0x103, 1, {11}},
        {"first later at an exact time", 100, 0x103, 1, {10}},
        {"next: strictly greater", 200, 0x102, 1, {12}},
        {"next after the last", 300, 0x102, 1, {}},
        {"all greater, ascending", 0, 0x102, 10, {10, 11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FetchAssignments(1, c.time, c.condition, c.count), c.ids);
    }
}

TEST_F(QueryContract, FetchedRecordCarriesEveryMappedField) {
    AssignmentRecord assignment = Zeroed<AssignmentRecord>();
    // Filling the reserved bytes shows that a fetch writes the whole record, not just the mapped
    // fields.
    std::memset(assignment.reserved1, 0xaa, sizeof assignment.reserved1);  // must come back zero
    assignment.itemId = 2;
    // No order is needed, as item 2 has a single assignment.
    ASSERT_EQ(Query(&assignment, RECORD_ASSIGNMENT, 1, {{3, 1}}, QUERY_FETCH), 1);
    AssignmentRecord expected = Zeroed<AssignmentRecord>();
    expected.assignmentId = 13;
    expected.itemId = 2;
    expected.requirementSetId = 4;
    expected.scopeId = 7;
    expected.effectiveTime = 150;
    // A byte comparison also covers reserved bytes and any padding, which is why both records
    // start out zeroed.
    EXPECT_EQ(std::memcmp(&assignment, &expected, sizeof expected), 0);
}

TEST_F(QueryContract, BetweenIncludesBothBoundsAndSkipsDeletedSamples) {
    // For 200 to 300 the matches are the two samples at 200 and the one at 300, giving 3. From 201
    // to 299 there is just the deleted sample at 250, giving 0. Reversed bounds are not swapped:
    // 300 to 200 finds nothing.
    struct Case {
        int32_t from, to;
        int32_t count;
    } cases[] = {{200, 300, 3}, {201, 299, 0}, {100, 400, 5}, {300, 300, 1}, {401, 500, 0}, {300, 200, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        std::vector<SampleRecord> bounds = Bounds(c.from, c.to, 2);
        EXPECT_EQ(Query(bounds.data(), RECORD_SAMPLE, 2, {{3, 9}, {5, 1}, {6, 1}, {7, 1}, {20, 1}}, QUERY_COUNT),
                  c.count);
    }
    std::vector<SampleRecord> bounds = Bounds(0, 1000, 2);
    // Deleted is an ordinary column compared with the template, so setting it to 1 turns the
    // filter round and finds just the sample at 250.
    bounds[0].deleted = bounds[1].deleted = 1;
    EXPECT_EQ(Query(bounds.data(), RECORD_SAMPLE, 2, {{3, 9}, {5, 1}, {6, 1}, {7, 1}, {20, 1}}, QUERY_COUNT), 1);
}

TEST_F(QueryContract, SampleFetchOrdersByTimeThenSubgroup) {
    std::vector<SampleRecord> buffer = Bounds(0, 1000, 6);
    const int32_t fetched =
        Query(buffer.data(), RECORD_SAMPLE, 5, {{0, 0x100}, {3, 0x109}, {5, 1}, {6, 1}, {7, 1}, {20, 1}}, QUERY_FETCH);
    ASSERT_EQ(fetched, 5);
    std::vector<std::pair<int32_t, int32_t>> order;
    for (int i = 0; i < fetched; ++i) order.push_back({buffer[i].sampleTime, buffer[i].subgroupId});
    // Time outranks subgroup although subgroup is column 0 and comes first in the marks. Subgroup
    // merely settles the tie at 200, putting 2 before 8; sorting by it first would start with the
    // sample at 400.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{100, 4}, {200, 2}, {200, 8}, {300, 9}, {400, 1}};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(buffer[5].sampleTime, 0) << "a slot past the count was written";
}

TEST_F(QueryContract, SampleRecordSerialisesEveryField) {
    std::vector<SampleRecord> buffer = Bounds(100, 100, 2);
    // In a fetch the count is the number of records wanted, not of templates: with a count of 1
    // the upper bound is still read from the second slot.
    ASSERT_EQ(Query(buffer.data(), RECORD_SAMPLE, 1, {{3, 0x109}, {5, 1}, {6, 1}, {7, 1}, {20, 1}}, QUERY_FETCH), 1);
    SampleRecord expected = Zeroed<SampleRecord>();
    expected.subgroupId = 4;
    expected.sampleId = 2;
    expected.sampleTime = 100;
    expected.scopeId = 7;
    expected.itemId = 1;
    expected.characteristicId = 3;
    expected.tag = 21;
    expected.flag = 22;
    expected.value = 2.5;
    expected.state = 2;
    expected.kind = 4;
    EXPECT_EQ(std::memcmp(&buffer[0], &expected, sizeof expected), 0);
    EXPECT_EQ(buffer[1].sampleTime, 100) << "the upper bound beyond the one record asked for was overwritten";
}

TEST_F(QueryContract, DescendingOrderAndOrderOnlyColumns) {
    std::vector<SampleRecord> buffer = Bounds(0, 1000, 5);
    ASSERT_EQ(Query(buffer.data(), RECORD_SAMPLE, 5, {{3, 0x209}, {6, 1}, {20, 1}}, QUERY_FETCH), 5);
    std::vector<int32_t> times;
    for (int i = 0; i < 5; ++i) times.push_back(buffer[i].sampleTime);
    EXPECT_EQ(times, (std::vector<int32_t>{400, 300, 200, 200, 100}));

    // The fetch above replaced the templates with results, so they are built afresh. Their time of
    // 0 matches no sample, yet all five come back, because column 3 carries no condition here and
    // column 0 has an order without a comparison.
    buffer = Bounds(0, 0, 5);
    ASSERT_EQ(Query(buffer.data(), RECORD_SAMPLE, 5, {{0, 0x200}, {6, 1}, {20, 1}}, QUERY_FETCH), 5);
    std::vector<int32_t> subgroups;
    for (int i = 0; i < 5; ++i) subgroups.push_back(buffer[i].subgroupId);
    EXPECT_EQ(subgroups, (std::vector<int32_t>{9, 8, 4, 2, 1}));
}

TEST_F(QueryContract, FetchWritesAtMostCountAndCountWritesNothing) {
    std::vector<SampleRecord> buffer = Bounds(0, 1000, 4);
    // The pattern in the last two slots makes any stray write visible, even one of zeros.
    std::memset(&buffer[2], 0x5a, 2 * sizeof(SampleRecord));
    const std::vector<SampleRecord> before = buffer;
    const Marks marks = {{3, 0x109}, {5, 1}, {6, 1}, {7, 1}, {20, 1}};

    // In count mode the 2 is the number of templates and does not cap the answer, which is 5. This
    // has to run before the fetch, which overwrites both bounds.
    EXPECT_EQ(Query(buffer.data(), RECORD_SAMPLE, 2, {{3, 9}, {5, 1}, {6, 1}, {7, 1}, {20, 1}}, QUERY_COUNT), 5);
    EXPECT_EQ(std::memcmp(buffer.data(), before.data(), buffer.size() * sizeof(SampleRecord)), 0)
        << "a count wrote into the buffer";

    ASSERT_EQ(Query(buffer.data(), RECORD_SAMPLE, 2, marks, QUERY_FETCH), 2);
    EXPECT_EQ(buffer[0].sampleTime, 100);
    EXPECT_EQ(buffer[1].sampleTime, 200);
    EXPECT_EQ(std::memcmp(&buffer[2], &before[2], 2 * sizeof(SampleRecord)), 0) << "a slot past the count was written";
}

TEST_F(QueryContract, FetchThatFindsNothingLeavesTheBuffer) {
    // The latest sample is at 400, so this range is empty. The templates must then survive too,
    // not just the slots after them.
    std::vector<SampleRecord> buffer = Bounds(500, 600, 3);
    buffer[0].tag = 77;  // bytes the store does not read must stay too
    std::memset(&buffer[2], 0x33, sizeof(SampleRecord));
    const std::vector<SampleRecord> before = buffer;
    EXPECT_EQ(Query(buffer.data(), RECORD_SAMPLE, 3, {{3, 0x109}, {5, 1}, {6, 1}, {7, 1}, {20, 1}}, QUERY_FETCH), 0);
    EXPECT_EQ(std::memcmp(buffer.data(), before.data(), buffer.size() * sizeof(SampleRecord)), 0);
}

TEST_F(QueryContract, RefusedQueriesFindNothingWithoutReachingSql) {
    struct Case {
        const char* what;
        int32_t type;
        Marks marks;
        int32_t mode;
        int32_t count;
    } cases[] = {
        {"secondary limits are no queryable type", 60, {{3, 1}}, QUERY_FETCH, 1},
        {"unknown record type", 12345, {{3, 1}}, QUERY_FETCH, 1},
        {"negative record type", -95, {{3, 1}}, QUERY_FETCH, 1},
        {"column the type does not have", RECORD_ASSIGNMENT, {{3, 1}, {1, 1}}, QUERY_FETCH, 1},
        {"order on a column the type does not have", RECORD_ASSIGNMENT, {{3, 1}, {47, 0x100}}, QUERY_FETCH, 1},
        {"test code 4", RECORD_ASSIGNMENT, {{3, 4}}, QUERY_FETCH, 1},
        {"test code 6", RECORD_ASSIGNMENT, {{3, 6}}, QUERY_COUNT, 1},
        {"test code 10", RECORD_ASSIGNMENT, {{3, 10}}, QUERY_FETCH, 1},
        {"test code 0xff", RECORD_ASSIGNMENT, {{3, 0xff}}, QUERY_FETCH, 1},
        {"both order bits", RECORD_ASSIGNMENT, {{3, 1}, {6, 0x305}}, QUERY_FETCH, 1},
        {"unknown high bits", RECORD_ASSIGNMENT, {{3, 0x401}}, QUERY_FETCH, 1},
        {"negative entry", RECORD_ASSIGNMENT, {{3, -1}}, QUERY_FETCH, 1},
        {"mode 1", RECORD_ASSIGNMENT, {{3, 1}}, 1, 1},
        {"mode 5", RECORD_ASSIGNMENT, {{3, 1}}, 5, 1},
        {"fetch of 0 records", RECORD_ASSIGNMENT, {{3, 1}}, QUERY_FETCH, 0},
        {"count of a between with one template", RECORD_ASSIGNMENT, {{6, 9}}, QUERY_COUNT, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> buffer(2 * 876, 0);
        // With this item the plain equality on column 3 would match three assignments, so a 0
        // comes from the refusal and not from a lack of rows.
        WriteInt32(buffer.data(), 0x0c, 1);  // item 1 in an assignment template
        const std::vector<unsigned char> before = buffer;
        // Clearing drops statements traced earlier, so whatever is listed afterwards was caused by
        // this query.
        sqltrace::Clear();
        EXPECT_EQ(Query(buffer.data(), c.type, c.count, c.marks, c.mode), 0);
        EXPECT_TRUE(sqltrace::Statements().empty()) << "reached SQL: " << sqltrace::Statements().front();
        EXPECT_EQ(buffer, before);
    }
    // These calls bypass the Query helper to pass bad pointers directly. The array is indexed by
    // column, and a zero entry leaves that column out of the query.
    int32_t conditions[CONDITION_COLUMNS] = {0};
    conditions[3] = 1;
    AssignmentRecord assignment = Zeroed<AssignmentRecord>();
    assignment.itemId = 1;
    int notAStore = 0;
    EXPECT_EQ(QueryRecords(nullptr, &notAStore, 0, &assignment, RECORD_ASSIGNMENT, 1, conditions, QUERY_COUNT), 0);
    EXPECT_EQ(QueryRecords(nullptr, database, 0, nullptr, RECORD_ASSIGNMENT, 1, conditions, QUERY_COUNT), 0);
    EXPECT_EQ(QueryRecords(nullptr, database, 0, &assignment, RECORD_ASSIGNMENT, 1, nullptr, QUERY_COUNT), 0);
    // The control for the three calls above: they differ from it by one argument each, so that
    // argument alone accounts for their 0.
    EXPECT_EQ(QueryRecords(nullptr, database, 0, &assignment, RECORD_ASSIGNMENT, 1, conditions, QUERY_COUNT), 3)
        << "the same query, well formed, finds the records";
}

TEST_F(QueryContract, ComparandsAreBoundNeverSpliced) {
    AssignmentRecord assignment = Zeroed<AssignmentRecord>();
    assignment.itemId = 1;
    // No row holds this number, so finding its digits in the SQL text would mean the comparand had
    // been written into the statement.
    assignment.effectiveTime = 987654;
    sqltrace::Clear();
    ASSERT_EQ(Query(&assignment, RECORD_ASSIGNMENT, 1, {{3, 1}, {6, 0x205}}, QUERY_FETCH), 1);
    // One fetch must run exactly one statement, which also makes the index below valid.
    ASSERT_EQ(sqltrace::Statements().size(), 1u);
    const std::string sql = sqltrace::Statements()[0];
    EXPECT_EQ(sql.find("987654"), std::string::npos) << sql;
    EXPECT_NE(sql.find("effective_time <= ?"), std::string::npos) << sql;
}

}  // namespace
