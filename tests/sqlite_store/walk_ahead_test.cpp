/* The walks (next link, next requirement, next assignment) read rows ahead on
 * a report connection: every step must give the record that SQL gives for
 * it, also past the rows read ahead, across other walks and going back. */
#include "store_fixture.h"

namespace {

// Compares each step of a link walk with the answer of another query for the same rows. Next
// fetches with the marks of a walk, while Expected raises the id by one and asks with marks for at
// or above it, so both describe the same links. SetUp writes the links of requirements 10 and 11,
// and OpenForReport must follow the last insert because it commits them. The tests share one
// report connection per test, so the order of steps within a test matters.
typedef std::vector<std::pair<int, int32_t>> Marks;

// Pairs of condition column and mark: equal requirement in column 3, characteristic above the one
// in the buffer in column 4.
const Marks kNextLink = {{3, 1}, {4, 0x102}};
// The same rows through a test that is no walk: at or above the next id.
const Marks kAtOrAbove = {{3, 1}, {4, 0x103}};

class WalkAhead : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Requirement 10: characteristics 2, 4, ..., 100, with 50 linked twice;
        // requirement 11: 7, 8 and 9.
        for (int32_t characteristic = 100; characteristic >= 2; characteristic -= 2) Link(10, characteristic);
        // A second link to 50 makes the walk prove that it gives a characteristic once: after 50
        // comes 52.
        Link(10, 50);
        for (int32_t characteristic : {9, 7, 8}) Link(11, characteristic);
        OpenForReport();
    }
    void Link(int32_t requirement, int32_t characteristic) {
        Insert("characteristic_links", {{"requirement_id", std::to_string(requirement)},
                                        {"characteristic_id", std::to_string(characteristic)}});
    }

    /* The links a fetch of `count` past `after` writes, or none. */
    std::vector<CharacteristicLinkRecord> Next(int32_t requirement, int32_t after, int32_t count,
                                               const Marks& marks = kNextLink) {
        std::vector<CharacteristicLinkRecord> buffer(static_cast<size_t>(count), Zeroed<CharacteristicLinkRecord>());
        // The first record carries the search values in and the first result out, so count must be
        // at least 1.
        buffer[0].requirementId = requirement;
        // The marks are told apart by address, not by content: a copy of kAtOrAbove would not get
        // the raised id. After 49, Expected asks for 50 or above.
        buffer[0].characteristicId = &marks == &kAtOrAbove ? after + 1 : after;
        const int32_t written = Query(buffer.data(), RECORD_CHARACTERISTIC_LINK, count, marks, QUERY_FETCH);
        buffer.resize(static_cast<size_t>(written > 0 ? written : 0));
        return buffer;
    }
    std::vector<CharacteristicLinkRecord> Expected(int32_t requirement, int32_t after, int32_t count) {
        return Next(requirement, after, count, kAtOrAbove);
    }
};

// Comparing sizes first keeps memcmp within both vectors; link ids are compared too, not just the
// characteristics.
bool SameBytes(const std::vector<CharacteristicLinkRecord>& a, const std::vector<CharacteristicLinkRecord>& b) {
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(CharacteristicLinkRecord)) == 0;
}

TEST_F(WalkAhead, AWalkPastTheRowsReadAheadVisitsEveryCharacteristicOnce) {
    std::vector<int32_t> walked;
    int32_t after = 0;
    for (;;) {
        const std::vector<CharacteristicLinkRecord> next = Next(10, after, 1);
        ASSERT_TRUE(SameBytes(next, Expected(10, after, 1))) << "after " << after;
        if (next.empty()) break;
        after = next[0].characteristicId;
        walked.push_back(after);
        ASSERT_LE(walked.size(), 50u) << "the walk does not end";
    }
    ASSERT_EQ(walked.size(), 50u);
    for (size_t i = 0; i < walked.size(); ++i) EXPECT_EQ(walked[i], static_cast<int32_t>(2 * i + 2));
}

TEST_F(WalkAhead, InterleavedWalksAndAWalkThatGoesBack) {
    // Pairs of requirement and last id. They jump back (100, then 5), start between ids (49 gives
    // 50) and ask for requirement 12, which has no links.
    const int32_t steps[][2] = {{10, 0}, {11, 0}, {10, 2}, {11, 7}, {10, 49}, {10, 50}, {11, 8}, {11, 9},
                                {10, 3}, {10, 98}, {10, 100}, {10, 5}, {11, 6}, {12, 0}, {10, -5}};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step[0]) + " after " + std::to_string(step[1]));
        EXPECT_TRUE(SameBytes(Next(step[0], step[1], 1), Expected(step[0], step[1], 1)));
    }
}

TEST_F(WalkAhead, FetchesOfSeveralRecordsFromTheWalk) {
    // Starts the walk with a single step, so the larger fetches below meet a walk already under
    // way. After 90, five links remain, fewer than 32.
    ASSERT_EQ(Next(10, 0, 1).size(), 1u);
    for (int32_t count : {5, 32}) {
        SCOPED_TRACE(count);
        for (int32_t after : {2, 40, 90}) EXPECT_TRUE(SameBytes(Next(10, after, count), Expected(10, after, count)));
    }
}

TEST_F(WalkAhead, AStepPastTheLastLinkLeavesTheBuffer) {
    ASSERT_EQ(Next(11, 0, 1).size(), 1u);
    CharacteristicLinkRecord link = Zeroed<CharacteristicLinkRecord>();
    link.requirementId = 11;
    link.characteristicId = 9;
    // A marker value that a miss must leave in place.
    link.linkId = 77;
    const CharacteristicLinkRecord before = link;
    EXPECT_EQ(Query(&link, RECORD_CHARACTERISTIC_LINK, 1, kNextLink, QUERY_FETCH), 0);
    EXPECT_EQ(std::memcmp(&link, &before, sizeof link), 0);
}

TEST_F(WalkAhead, AShortWalkReadsItsRowsOnce) {
    // Clears earlier statements from the trace. The four fetches below, giving 7, 8, 9 and
    // nothing, may add one statement together.
    sqltrace::Clear();
    int32_t after = 0;
    int32_t steps = 0;
    for (std::vector<CharacteristicLinkRecord> next; !(next = Next(11, after, 1)).empty(); ++steps)
        after = next[0].characteristicId;
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(sqltrace::Statements().size(), 1u) << "the walk went to SQL for a step";
}

}  // namespace
