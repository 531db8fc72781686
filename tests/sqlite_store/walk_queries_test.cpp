/* The requirement, option, link, specification-limit and list queries of a
 * report, and the item enumeration, against the SQLite store. */
#include "store_fixture.h"

namespace {

// Runs the queries of a report against small stores whose rows are known, and checks the records
// and counts that come back. WalkQueries inserts its rows out of order, commits them through
// OpenForReport, and then passes records that carry the search values in and the results out. A
// walk reuses one record, so the id written by one fetch is the lower bound of the next.
// Enumeration fills a store of its own with assignments and lists items through EnumerateItems,
// with and without a selection. The Selection test reads a selection directly and needs no store.
class WalkQueries : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        Insert("requirement_sets", {{"requirement_set_id", "5"}, {"requirement_set_value", "55"}});
        // Inserted out of order, so ascending results cannot come from insertion order.
        // Requirement 40 lies in scope 8 and must stay out of a walk through scope 7. The offsets
        // of 1, 2 and 3 give each column its own value, so a swapped column would show.
        for (int32_t id : {30, 10, 20, 40}) {
            const std::string scope = id == 40 ? "8" : "7";
            Insert("requirements", {{"requirement_id", std::to_string(id)}, {"scope_id", scope}, {"item_id", "1"},
                                    {"requirement_set_id", "5"}, {"first_due_offset", std::to_string(id + 1)},
                                    {"requirement_param", std::to_string(id + 2)},
                                    {"sampling_period", std::to_string(id + 3)}});
        }
        // Requirement 10 has the code with value 0, requirement 20 with value 1, and requirement
        // 30 has no option row.
        Insert("requirement_options", {{"requirement_id", "10"}, {"option_code", "5"}, {"option_value", "0"}});
        Insert("requirement_options", {{"requirement_id", "20"}, {"option_code", "5"}, {"option_value", "1"}});
        // Characteristic 3 is linked twice and must still be visited once.
        for (int32_t characteristic : {3, 1, 2, 3}) {
            Insert("characteristic_links", {{"requirement_id", "10"},
                                            {"characteristic_id", std::to_string(characteristic)}});
        }
        // Two limits for the same scope and characteristic, differing in valid_from, make the
        // count 2 for that pair.
        Insert("spec_limits", {{"scope_id", "7"}, {"characteristic_id", "2"}, {"valid_from", "0"}});
        Insert("spec_limits", {{"scope_id", "7"}, {"characteristic_id", "2"}, {"valid_from", "500"}});
        Insert("spec_limits", {{"scope_id", "8"}, {"characteristic_id", "3"}, {"valid_from", "0"}});
        // Scope id, group and sort key. Group 4 holds 3, 7 and 9 with the keys 10, 30 and 40;
        // scope 5 belongs to group 6 and must not be listed.
        const int32_t scopes[][3] = {{7, 4, 30}, {3, 4, 10}, {9, 4, 40}, {5, 6, 20}};
        for (const auto& s : scopes)
            Insert("scopes", {{"scope_id", std::to_string(s[0])}, {"group_value", std::to_string(s[1])},
                              {"sort_key", std::to_string(s[2])}});
        // Characteristic 3 has the lowest sort key but another group, so it would come first if
        // the group were ignored.
        const int32_t characteristics[][3] = {{2, 1, 9}, {1, 1, 8}, {3, 2, 1}};
        for (const auto& c : characteristics)
            Insert("characteristics", {{"characteristic_id", std::to_string(c[0])},
                                       {"group_value", std::to_string(c[1])}, {"sort_key", std::to_string(c[2])}});
        OpenForReport();
    }
};

TEST_F(WalkQueries, RequirementSetValueOrTheTemplateWhenNone) {
    RequirementSetRecord set = Zeroed<RequirementSetRecord>();
    set.requirementSetId = 5;
    EXPECT_EQ(Query(&set, RECORD_REQUIREMENT_SET, 1, {{0, 1}}, QUERY_FETCH), 1);
    EXPECT_EQ(set.requirementSetValue, 55);
    // Cleared again so that the 55 of the first query cannot pass for a result of the second.
    set = Zeroed<RequirementSetRecord>();
    set.requirementSetId = 6;
    EXPECT_EQ(Query(&set, RECORD_REQUIREMENT_SET, 1, {{0, 1}}, QUERY_FETCH), 0);
    EXPECT_EQ(set.requirementSetValue, 0);
    // A miss returns 0 and leaves the search values as the caller set them.
    EXPECT_EQ(set.requirementSetId, 6);
}

TEST_F(WalkQueries, RequirementWalkGoesByAscendingIdWithinScopeItemAndSet) {
    RequirementRecord requirement = Zeroed<RequirementRecord>();
    requirement.scopeId = 7;
    requirement.itemId = 1;
    requirement.requirementSetId = 5;
    std::vector<int32_t> walked;
    // Column 0 asks for an id above the one in the record, the other three for equality. The id
    // starts at 0 and each hit overwrites it, so the walk goes 0, 10, 20, 30 and then finds
    // nothing.
    while (Query(&requirement, RECORD_REQUIREMENT, 1, {{0, 0x102}, {6, 1}, {7, 1}, {10, 1}}, QUERY_FETCH) == 1) {
        walked.push_back(requirement.requirementId);
        // A walk that failed to move on would return 1 forever; this bound ends the test instead.
        ASSERT_LE(walked.size(), 4u) << "the walk does not end";
    }
    EXPECT_EQ(walked, (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(requirement.requirementId, 30) << "the last record stays in the buffer";
    // 30 + 1, from the last requirement that matched.
    EXPECT_EQ(requirement.firstDueOffset, 31);
    EXPECT_EQ(requirement.requirementParam, 32);
    EXPECT_EQ(requirement.samplingPeriod, 33);
    EXPECT_EQ(requirement.scopeId, 7);
}

TEST_F(WalkQueries, SpecLimitsOptionNeedsCodeFiveAndValueOne) {
    struct Case {
        int32_t requirementId;
        int32_t found;
    } cases[] = {{10, 0}, {20, 1}, {30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requirementId);
        RequirementOptionRecord option = Zeroed<RequirementOptionRecord>();
        option.requirementId = c.requirementId;
        option.optionCode = 5;
        option.optionValue = 1;
        // The three marks must hold together: requirement 10 fails on the value and requirement 30
        // on the missing row.
        EXPECT_EQ(Query(&option, RECORD_REQUIREMENT_OPTION, 1, {{3, 1}, {4, 1}, {5, 1}}, QUERY_FETCH), c.found);
    }
}

TEST_F(WalkQueries, LinkWalkVisitsEachCharacteristicOnceAscending) {
    CharacteristicLinkRecord link = Zeroed<CharacteristicLinkRecord>();
    link.requirementId = 10;
    std::vector<int32_t> walked;
    // Asking for an id strictly above the last one skips the second link to 3 after the first has
    // been visited.
    while (Query(&link, RECORD_CHARACTERISTIC_LINK, 1, {{3, 1}, {4, 0x102}}, QUERY_FETCH) == 1) {
        walked.push_back(link.characteristicId);
        ASSERT_LE(walked.size(), 4u) << "the walk does not end";
    }
    EXPECT_EQ(walked, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(WalkQueries, SpecLimitCountIsPerScopeAndCharacteristic) {
    struct Case {
        int32_t scopeId, characteristicId, count;
    } cases[] = {{7, 2, 2}, {8, 3, 1}, {7, 3, 0}, {8, 2, 0}};
    // The pairs 7/3 and 8/2 mix a scope and a characteristic that do have limits, but not with
    // each other, so testing one column alone would give a wrong count.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scopeId) + "/" + std::to_string(c.characteristicId));
        SpecLimitRecord limits = Zeroed<SpecLimitRecord>();
        limits.scopeId = c.scopeId;
        limits.characteristicId = c.characteristicId;
        // The result is the number of matching rows, not limited by the record count of 1: scope 7
        // with characteristic 2 gives 2.
        EXPECT_EQ(Query(&limits, RECORD_SPEC_LIMIT, 1, {{3, 1}, {4, 1}}, QUERY_COUNT), c.count);
    }
}

TEST_F(WalkQueries, ListsComeInSortKeyOrderOfTheirGroup) {
    ScopeRecord scope = Zeroed<ScopeRecord>();
    scope.groupValue = 4;
    // The sort key takes no part in the selection here: it is 0 in the record, yet the keys 10, 30
    // and 40 are found.
    ASSERT_EQ(Query(&scope, RECORD_SCOPE, 1, {{4, 1}, {5, 0x100}}, QUERY_COUNT), 3);
    std::vector<ScopeRecord> scopes(3, Zeroed<ScopeRecord>());
    // The search values are read from the first record of the buffer, so the group has to be
    // placed there before the fetch.
    scopes[0] = scope;
    ASSERT_EQ(Query(scopes.data(), RECORD_SCOPE, 3, {{4, 1}, {5, 0x100}}, QUERY_FETCH), 3);
    EXPECT_EQ((std::vector<int32_t>{scopes[0].scopeId, scopes[1].scopeId, scopes[2].scopeId}),
              (std::vector<int32_t>{3, 7, 9}));
    EXPECT_EQ(scopes[1].sortKey, 30);

    std::vector<CharacteristicRecord> characteristics(2, Zeroed<CharacteristicRecord>());
    characteristics[0].groupValue = 1;
    ASSERT_EQ(Query(characteristics.data(), RECORD_CHARACTERISTIC, 2, {{3, 1}, {5, 0x100}}, QUERY_FETCH), 2);
    EXPECT_EQ(characteristics[0].characteristicId, 1);
    EXPECT_EQ(characteristics[1].characteristicId, 2);
    EXPECT_EQ(characteristics[1].groupValue, 1);
}

class Enumeration : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Item 3 has two assignments and must be listed once.
        for (int32_t item : {9, 3, 3, 5, 1})
            Insert("assignments", {{"item_id", std::to_string(item)}, {"requirement_set_id", "1"},
                                   {"scope_id", "1"}, {"effective_time", "100"}});
        // Items are listed by their assignments, so this one must not appear without a selection.
        Insert("items", {{"item_id", "4"}, {"name", "an item without assignments"}});
        OpenForReport();
    }
    std::vector<int32_t> Enumerate(int32_t maxItems, void* selection) {
        ReportOptions options;
        std::memset(&options, 0, sizeof options);
        options.maxItems = maxItems;
        // The filler -7 is no item id used here, so a slot that still holds it was not written.
        std::vector<int32_t> ids(16, -7);
        const int32_t count = EnumerateItems(nullptr, database, &options, selection, ids.data());
        // Looks at the first slot after the result. A negative count is taken as 0, so then the
        // very first slot must be untouched.
        EXPECT_EQ(ids[static_cast<size_t>(std::max(count, 0))], -7) << "written past the count returned";
        ids.resize(static_cast<size_t>(std::max(count, 0)));
        return ids;
    }
};

TEST_F(Enumeration, ItemsWithAssignmentsAscendingOrTheSelectionsItems) {
    EXPECT_EQ(Enumerate(10, nullptr), (std::vector<int32_t>{1, 3, 5, 9}));
    EXPECT_EQ(Enumerate(2, nullptr), (std::vector<int32_t>{1, 3}));
    // A limit of zero or below lists nothing.
    EXPECT_EQ(Enumerate(0, nullptr), std::vector<int32_t>{});
    EXPECT_EQ(Enumerate(-1, nullptr), std::vector<int32_t>{});

    refhost::SelectionRequest spec;
    // A selection that names no items acts like no selection.
    void* everything = refhost::CreateSelection(spec);
    EXPECT_EQ(Enumerate(10, everything), (std::vector<int32_t>{1, 3, 5, 9}));
    spec.items = {8, 2, 4};
    void* chosen = refhost::CreateSelection(spec);
    // Chosen items come in the order given and are not looked up in the store: 8 and 2 have no
    // rows there. The limit then cuts the list from its end.
    EXPECT_EQ(Enumerate(10, chosen), (std::vector<int32_t>{8, 2, 4}));
    EXPECT_EQ(Enumerate(2, chosen), (std::vector<int32_t>{8, 2}));
    refhost::DestroySelection(chosen);
    refhost::DestroySelection(everything);
}

TEST(Selection, GivesCountsIdsAndGroupsPerDimension) {
    refhost::SelectionRequest spec;
    spec.scopes = {4, 5, 6};
    spec.characteristics = {9};
    spec.scopeGroup = 11;
    spec.characteristicGroup = 12;
    void* selection = refhost::CreateSelection(spec);
    EXPECT_EQ(GetSelectionValue(selection, 0, 0, SELECTION_SCOPES, SELECTION_COUNT), 3);
    // The id list comes back as an address in the return value, so it is converted to a pointer
    // and read before the selection is destroyed.
    const int32_t* scopes =
        reinterpret_cast<const int32_t*>(GetSelectionValue(selection, 0, 0, SELECTION_SCOPES, SELECTION_IDS));
    ASSERT_NE(scopes, nullptr);
    EXPECT_EQ((std::vector<int32_t>(scopes, scopes + 3)), spec.scopes);
    EXPECT_EQ(GetSelectionValue(selection, 0, 0, SELECTION_CHARACTERISTICS, SELECTION_COUNT), 1);
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(
                  GetSelectionValue(selection, 0, 0, SELECTION_CHARACTERISTICS, SELECTION_IDS)),
              9);
    EXPECT_EQ(GetSelectionValue(selection, 0, 0, SELECTION_SCOPES, SELECTION_GROUP), 11);
    EXPECT_EQ(GetSelectionValue(selection, 0, 0, SELECTION_CHARACTERISTICS, SELECTION_GROUP), 12);
    // A dimension or a field outside the known ones gives 0, as does a null selection below.
    EXPECT_EQ(GetSelectionValue(selection, 0, 0, 2, SELECTION_COUNT), 0);
    EXPECT_EQ(GetSelectionValue(selection, 0, 0, SELECTION_SCOPES, 3), 0);
    refhost::DestroySelection(selection);
    EXPECT_EQ(GetSelectionValue(nullptr, 0, 0, SELECTION_SCOPES, SELECTION_COUNT), 0);
    refhost::DestroySelection(nullptr);
}

}  // namespace
