/* Filter lists built from the record store's scope and characteristic
 * records, the filter test, and a run whose lists come from the store. */
#include <array>
#include <cstring>
#include <tuple>
#include <vector>

#include "engine_test_support.h"
#include "filter_lists.h"
#include "plant.h"
#include "record_store.h"

namespace {

// Signature shared by both list builders, so one test body can drive either. The two opaque
// pointers come first, then the group. The block, the id pointer and the count are written through
// references, and the return value is 1 or 0.
typedef int32_t (*ListBuilder)(void*, void*, int32_t, HandleBuffer&, int32_t*&, int32_t&);

/* What tells the two builders apart, and how to add a record for them. */
struct Builder {
    const char* name;
    ListBuilder load;
    int32_t recordType;
    size_t recordBytes;
    // Byte position of the group value in the record. The query test writes the group there to
    // form the template it expects.
    size_t groupOffset;
    // Index of the group's entry in a query's condition array. It must describe the same field as
    // groupOffset, or the expected template and conditions disagree.
    int32_t groupColumn;
    void (*add)(int32_t id, int32_t group, int32_t sortKey);
};

// Both builders order by column 5 but keep the group in different places: column 4 at byte 0x10
// for scopes, column 3 at byte 0x0c for characteristics. The lambdas capture nothing, which is
// what lets them convert to the plain function pointer in add.
const Builder kBuilders[] = {
    {"scopes", LoadScopeList, RECORD_SCOPE, sizeof(ScopeRecord), 0x10, 4,
     [](int32_t id, int32_t group, int32_t sortKey) {
         testhost::Add(RECORD_SCOPE, testhost::Scope(id, group, sortKey));
     }},
    {"characteristics", LoadCharacteristicList, RECORD_CHARACTERISTIC, sizeof(CharacteristicRecord), 0x0c, 3,
     [](int32_t id, int32_t group, int32_t sortKey) {
         testhost::Add(RECORD_CHARACTERISTIC, testhost::Characteristic(id, group, sortKey));
     }},
};

const int32_t kGroup = 42;

/* A list as the run holds it, in its start state. */
struct List {
    HandleBuffer buffer = {nullptr, nullptr};
    int32_t* ids = nullptr;
    int32_t count = 0;
    // Starts at -1, which neither outcome of a builder gives, so a result of 0 or 1 must have come
    // from Load.
    int32_t result = -1;

    // Owner and database are dummies that live only for this call. The tests need nothing from
    // them but two addresses to hand over.
    void Load(const Builder& builder, int32_t group = kGroup) {
        int owner = 0, database = 0;
        result = builder.load(&owner, &database, group, buffer, ids, count);
    }
    // Copies the ids out, treating a count of zero or less as empty. The guard matters because
    // some cases leave a count of -1 or -2, which would make an invalid iterator range.
    std::vector<int32_t> Ids() const {
        return count > 0 ? std::vector<int32_t>(ids, ids + count) : std::vector<int32_t>();
    }
    // Gives the block back at the end of each loop pass, before the next Restart. ids points into
    // that block and must not be used afterwards.
    ~List() { ReleaseBuffer(buffer); }
};

/* Three records of the group whose column 5 orders them 7, 3, 9, and one of
 * another group that sorts first. */
void AddSevenThreeNine(const Builder& builder) {
    // The group's records go in as 9, 7, 3, so neither insertion order nor ascending id (3, 7, 9)
    // matches the expected 7, 3, 9. Only sorting by the keys 10, 20, 30 does.
    builder.add(9, kGroup, 30);
    builder.add(7, kGroup, 10);
    // With sort key 1 this record would lead the list if the group condition were dropped, so a
    // leak shows up as a leading 5.
    builder.add(5, kGroup + 1, 1);
    builder.add(3, kGroup, 20);
}

using FilterListsTest = EngineTest;

TEST_F(FilterListsTest, ListsTheGroupsIdsInTheStoresOrder) {
    for (const Builder& builder : kBuilders) {
        SCOPED_TRACE(builder.name);
        // The expectations below use absolute numbers of blocks and queries, so each builder has
        // to start from a fresh state.
        Restart();
        AddSevenThreeNine(builder);
        List list;
        list.Load(builder);
        EXPECT_EQ(list.result, 1);
        EXPECT_EQ(list.Ids(), (std::vector<int32_t>{7, 3, 9}));
        EXPECT_EQ(list.ids, list.buffer.pointer) << "the ids lie at the start of the list's own block";
        EXPECT_EQ(testhost::LiveBlocks(), 1) << "only the list's block outlives the call";
    }
}

TEST_F(FilterListsTest, CountsThenFetchesByTheGroupColumnOrderedByColumnFive) {
    for (const Builder& builder : kBuilders) {
        SCOPED_TRACE(builder.name);
        Restart();
        AddSevenThreeNine(builder);
        List list;
        list.Load(builder);

        // Every entry not set here stays zero. Since the whole array is compared later, an
        // additional condition in a query fails the test just as a missing one does.
        std::array<int32_t, 48> conditions{};
        conditions[static_cast<size_t>(builder.groupColumn)] = CONDITION_EQUAL;
        conditions[5] = CONDITION_ORDER_ASCENDING;
        std::vector<unsigned char> recordTemplate(builder.recordBytes, 0);
        // The template is a raw byte vector, so the group is copied in bytewise instead of being
        // written through a typed pointer.
        std::memcpy(&recordTemplate[builder.groupOffset], &kGroup, sizeof kGroup);

        const std::vector<testhost::QueryCall>& queries = testhost::Queries();
        // Must stop the test on failure, because the loop below indexes both queries.
        ASSERT_EQ(queries.size(), 2u);
        // The count query passes 1 as its count. The fetch passes 3, the number of group records
        // the count query found.
        const std::tuple<int32_t, int32_t> countAndMode[] = {{1, QUERY_COUNT}, {3, QUERY_FETCH}};
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i == 0 ? "count" : "fetch");
            EXPECT_EQ(queries[i].recordType, builder.recordType);
            EXPECT_EQ(queries[i].count, std::get<0>(countAndMode[i]));
            EXPECT_EQ(queries[i].mode, std::get<1>(countAndMode[i]));
            EXPECT_EQ(queries[i].conditions, conditions);
            EXPECT_EQ(queries[i].firstTemplate, recordTemplate) << "zero but for the group value";
        }
    }
}

TEST_F(FilterListsTest, AGroupWithoutRecordsGivesAListThatFiltersNothing) {
    struct Case {
        const char* what;
        // Separate from count because 0 is a real expected value here: the first case lets the
        // store arrive at 0 by itself, the second forces -2.
        bool forceCount;
        int32_t count;
    };
    const Case cases[] = {{"no records of the group", false, 0}, {"a negative count", true, -2}};
    for (const Builder& builder : kBuilders) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << builder.name << ", " << c.what);
            Restart();
            // Keeps the store from being empty, so the zero comes from the group condition and not
            // from a lack of records.
            builder.add(5, kGroup + 1, 1);
            if (c.forceCount) testhost::ForceQueryResult(builder.recordType, QUERY_COUNT, c.count);
            List list;
            list.Load(builder);
            EXPECT_EQ(list.result, 0);
            // A negative count is handed on as it is: -2 stays -2 and is not raised to 0. Code
            // using the list has to treat any count below 1 as no list.
            EXPECT_EQ(list.count, c.count);
            EXPECT_EQ(list.buffer.handle, nullptr);
            EXPECT_EQ(list.ids, nullptr);
            EXPECT_EQ(testhost::Queries().size(), 1u) << "no fetch";
            EXPECT_EQ(testhost::AllocationCount(), 0);
            // With no ids and a count of 0 or -2 the filter lets every tried id through, including
            // 5, which exists in another group, and 0.
            for (int32_t id : {0, 5, 42}) EXPECT_EQ(FilterPasses(list.ids, list.count, id), 1);
        }
    }
}

TEST_F(FilterListsTest, TheFetchDecidesHowManyIdsTheListHolds) {
    struct Case {
        const char* what;
        int32_t records;
        int32_t forcedCount;  // 0: as the store counts
        // Needed beside fetched because a forced fetch of 0 differs from leaving the fetch to the
        // store.
        bool forceFetch;
        int32_t fetched;
        int32_t result;
        std::vector<int32_t> ids;
    };
    // Each case expects result 1: once the block exists the list counts as built, even with no ids
    // in it. In the last case two records are counted and the fetch claims 7, so the list is held
    // to the 2 entries its block has room for, and they read as zero.
    const Case cases[] = {
        {"a count of 5, a fetch of 4", 4, 5, false, 0, 1, {1, 2, 3, 4}},
        {"a fetch of nothing", 3, 0, true, 0, 1, {}},
        {"a negative fetch", 3, 0, true, -1, 1, {}},
        {"a fetch reporting more than asked for", 2, 0, true, 7, 1, {0, 0}},
    };
    for (const Builder& builder : kBuilders) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << builder.name << ", " << c.what);
            Restart();
            // The id doubles as the sort key, so the expected order is simply 1, 2, 3 and so on.
            for (int32_t id = 1; id <= c.records; ++id) builder.add(id, kGroup, id);
            if (c.forcedCount != 0) testhost::ForceQueryResult(builder.recordType, QUERY_COUNT, c.forcedCount);
            if (c.forceFetch) testhost::ForceQueryResult(builder.recordType, QUERY_FETCH, c.fetched);
            List list;
            list.Load(builder);
            const int32_t counted = c.forcedCount != 0 ? c.forcedCount : c.records;
            EXPECT_EQ(list.result, c.result);
            // A forced fetch up to the counted number becomes the count unchanged, so 0 and -1 are
            // expected as such. Otherwise the length of the expected ids applies: 4 for the short
            // fetch, 2 where 7 was reported against 2 counted.
            EXPECT_EQ(list.count, c.forceFetch && c.fetched <= counted ? c.fetched
                                                                        : static_cast<int32_t>(c.ids.size()));
            EXPECT_EQ(list.Ids(), c.ids);
            ASSERT_EQ(testhost::Queries().size(), 2u);
            EXPECT_EQ(testhost::Queries()[1].count, counted) << "the fetch asks for the counted number";
            // Stops the test here if there is no block, since the loop below reads through its
            // pointer.
            ASSERT_NE(list.buffer.handle, nullptr) << "the block stays with the list";
            const int32_t* block = static_cast<const int32_t*>(list.buffer.pointer);
            // Entries past the fetched ids must be zero. With 5 counted and 4 fetched that is
            // entry 4; with a fetch of 0 or -1 it is all three; in the last case the loop has
            // nothing to check.
            for (int32_t i = static_cast<int32_t>(c.ids.size()); i < counted; ++i)
                EXPECT_EQ(block[i], 0) << "id " << i << " of the block";
            EXPECT_EQ(testhost::LiveBlocks(), 1);
        }
    }
}

TEST_F(FilterListsTest, AFailedAllocationLeavesAnEmptyListAndNothingAllocated) {
    // The list's block, then the record buffer.
    for (const Builder& builder : kBuilders) {
        // The loop has no upper bound because it finds the number of allocations itself. Failures
        // 1 and 2 hit, and at 3 the load makes only two allocations, so the list is complete and
        // the loop ends.
        for (int32_t failure = 1;; ++failure) {
            SCOPED_TRACE(testing::Message() << builder.name << ", allocation " << failure);
            Restart();
            AddSevenThreeNine(builder);
            testhost::FailAllocation(failure);
            List list;
            list.Load(builder);
            if (testhost::AllocationCount() < failure) {
                EXPECT_EQ(list.Ids(), (std::vector<int32_t>{7, 3, 9})) << "nothing failed";
                break;
            }
            // Same result as for a group without records, so a caller cannot tell the two apart
            // and ends up filtering nothing in both.
            EXPECT_EQ(list.result, 0);
            EXPECT_EQ(list.count, 0);
            EXPECT_EQ(list.buffer.handle, nullptr);
            EXPECT_EQ(list.ids, nullptr);
            // When the second allocation fails the first has already succeeded, so zero live
            // blocks means the builder released the list's block on its way out.
            EXPECT_EQ(testhost::LiveBlocks(), 0);
            EXPECT_EQ(testhost::Queries().size(), 1u) << "no fetch";
            EXPECT_EQ(FilterPasses(list.ids, list.count, 12345), 1);
        }
    }
}

TEST_F(FilterListsTest, OnlyIdsAmongTheFirstCountEntriesPass) {
    // Holds 3 twice to show that duplicates do no harm. The cases keep raw pointers into this
    // vector, so it has to outlive them.
    const std::vector<int32_t> ids = {7, 3, 9, 3};
    struct Case {
        const int32_t* ids;
        int32_t count;
        int32_t id;
        int32_t passes;
    };
    // The count limits the search: 9 sits at index 2, so it passes with a count of 4 and fails
    // with a count of 2. Id 0 gets no special treatment and fails against a real list.
    const Case cases[] = {
        {ids.data(), 4, 7, 1}, {ids.data(), 4, 3, 1}, {ids.data(), 4, 9, 1}, {ids.data(), 4, 4, 0},
        {ids.data(), 4, 0, 0}, {ids.data(), 2, 9, 0},  // beyond the count
        {ids.data(), 1, 7, 1}, {ids.data(), 0, 4, 1},  // no filtering
        {ids.data(), -3, 4, 1}, {nullptr, 0, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << ", id " << c.id);
        EXPECT_EQ(FilterPasses(c.ids, c.count, c.id), c.passes);
    }
}

/* ---- a run whose lists come from the record store ---- */

class FilterListRunTest : public EngineTest {
protected:
    /* Items in scopes 5 and 7 (group 9) and 6 (group 8); characteristics 52
     * and 53 in group 4, 51 in group 3. */
    void SetUp() override {
        EngineTest::SetUp();
        plant::AddItem(1, 100, 5, {51, 52, 53});
        plant::AddItem(2, 100, 6, {51, 52});
        plant::AddItem(3, 100, 7, {52});
        testhost::Add(RECORD_SCOPE, testhost::Scope(5, 9, 2));
        testhost::Add(RECORD_SCOPE, testhost::Scope(7, 9, 1));
        testhost::Add(RECORD_SCOPE, testhost::Scope(6, 8, 3));
        testhost::Add(RECORD_CHARACTERISTIC, testhost::Characteristic(52, 4, 1));
        testhost::Add(RECORD_CHARACTERISTIC, testhost::Characteristic(53, 4, 2));
        testhost::Add(RECORD_CHARACTERISTIC, testhost::Characteristic(51, 3, 1));
        // Group 9 admits scopes 5 and 7, group 4 admits characteristics 52 and 53. Each leaves out
        // something the items use, so each filter changes the rows by itself.
        selection.scopeGroup = 9;
        selection.characteristicGroup = 4;
    }
    /* Item, scope and characteristic of every detail row of a run. */
    std::vector<std::array<int32_t, 3>> DetailKeys(int32_t scopeMode, int32_t characteristicMode) {
        ReportOptions options = testhost::Options(0, 1000);
        options.scopeListMode = scopeMode;
        options.characteristicListMode = characteristicMode;
        Run(options, &selection);
        std::vector<std::array<int32_t, 3>> keys;
        for (const ComplianceRow& row : CopyRows())
            if (row.isSummary == 0) keys.push_back({row.itemId, row.scopeId, row.characteristicId});
        return keys;
    }
    // Read by every run of a test, so changing a group here affects the next DetailKeys call.
    testhost::Selection selection;
};

using Keys = std::vector<std::array<int32_t, 3>>;
const Keys kEveryRow = {{1, 5, 51}, {1, 5, 52}, {1, 5, 53}, {2, 6, 51}, {2, 6, 52}, {3, 7, 52}};
// Item 2 drops out with scope 6, and item 1 loses characteristic 51, which leaves three of the six
// rows.
const Keys kBothFiltered = {{1, 5, 52}, {1, 5, 53}, {3, 7, 52}};
const Keys kScopesFiltered = {{1, 5, 51}, {1, 5, 52}, {1, 5, 53}, {3, 7, 52}};
const Keys kCharacteristicsFiltered = {{1, 5, 52}, {1, 5, 53}, {2, 6, 52}, {3, 7, 52}};

TEST_F(FilterListRunTest, ListsFromTheStoreFilterScopesAndCharacteristics) {
    EXPECT_EQ(DetailKeys(1, 1), kBothFiltered);
    // The remaining block belongs to the result store, which keeps the rows after the run.
    EXPECT_EQ(testhost::LiveBlocks(), 1) << "the run released both lists";
    EXPECT_EQ(DetailKeys(1, 2), kScopesFiltered);
    EXPECT_EQ(DetailKeys(2, 1), kCharacteristicsFiltered);
    EXPECT_EQ(DetailKeys(2, 2), kEveryRow);
}

TEST_F(FilterListRunTest, AListThatCannotBeBuiltFiltersNothing) {
    struct Case {
        const char* what;
        int32_t failure;
        const Keys* rows;
    };
    // The failure numbers follow the run's order of allocation: block and records of the scope
    // list, then the same for characteristics. Losing one list switches off that filter alone, so
    // the rows are those of the other filter.
    const Case cases[] = {
        {"the scope list's block", 1, &kCharacteristicsFiltered},
        {"the scope records", 2, &kCharacteristicsFiltered},
        {"the characteristic list's block", 3, &kScopesFiltered},
        {"the characteristic records", 4, &kScopesFiltered},
        {"a group without records", 0, &kScopesFiltered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t before = testhost::AllocationCount();  // the run's first allocations are the lists'
        // Allocations are numbered from the last restart, not from the run, hence the offset. With
        // 10 made so far, failure 3 arms number 13. Zero arms nothing.
        testhost::FailAllocation(c.failure != 0 ? before + c.failure : 0);
        // No characteristic record belongs to group 77, so the last case gets an empty list
        // without a failed allocation.
        selection.characteristicGroup = c.failure == 0 ? 77 : 4;
        EXPECT_EQ(DetailKeys(1, 1), *c.rows);
        EXPECT_EQ(testhost::LiveBlocks(), 1);
        // Drops the stored rows so the next case starts with an empty result store.
        KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
        testhost::FailAllocation(0);
    }
}

}  // namespace
