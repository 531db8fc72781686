/* The read-ahead on its own, over a store of characteristic links held in
 * memory: what it answers must be what the store gives, it must step the
 * store's fetches only when what it holds does not answer, and a store error
 * must leave nothing read ahead in use. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "column_maps.h"
#include "read_ahead.h"
#include "records.h"

namespace store_common {
namespace {

// Drives ReadAhead against LinkStore, a store held in a vector, and uses its count of StepFetch
// calls to tell an answer given from held rows from one that needed a new read. The fixture fills
// the store with two requirements, and its Call helper runs StartCall and then Answer, as one call
// of the store. Answer returning false means the caller must ask the store itself; true means that
// result, and for a fetch the buffer, are the answer. The read-ahead keeps state from call to
// call, so the order of calls inside a test matters.
CharacteristicLinkRecord Link(int32_t requirement, int32_t characteristic) {
    CharacteristicLinkRecord link;
    // Zeroes the fields not set below and any padding as well, because the tests compare whole
    // records with memcmp.
    std::memset(&link, 0, sizeof link);
    link.linkId = requirement * 1000 + characteristic;
    link.requirementId = requirement;
    link.characteristicId = characteristic;
    return link;
}

/* Links of one requirement, optionally past a characteristic, in
 * characteristic order: the two kinds of fetch the tests make. */
class LinkStore : public FetchSource {
public:
    std::vector<CharacteristicLinkRecord> links;
    int fetches = 0;      // StepFetch calls
    bool failing = false;  // StepFetch reports an error

    // The first record in the buffer carries the comparands, and they are copied out because the
    // buffer is only raw bytes. StepFetch and the tests share this, so it also gives the expected
    // rows.
    std::vector<CharacteristicLinkRecord> Matching(const QueryShape& shape, const unsigned char* buffer) const {
        CharacteristicLinkRecord probe;
        std::memcpy(&probe, buffer, sizeof probe);
        // The mask drops the order bits, so a greater test still counts as one when an ascending
        // order is joined to it.
        const bool past = (shape.conditions[COL_LINK_CHARACTERISTIC] & CONDITION_TEST_MASK) == CONDITION_GREATER;
        std::vector<CharacteristicLinkRecord> found;
        for (const CharacteristicLinkRecord& link : links)
            if (link.requirementId == probe.requirementId && (!past || link.characteristicId > probe.characteristicId))
                found.push_back(link);
        std::stable_sort(found.begin(), found.end(), [](const CharacteristicLinkRecord& a, const CharacteristicLinkRecord& b) {
            return a.characteristicId < b.characteristicId;
        });
        return found;
    }

    bool StepFetch(const TableMap& table, const QueryShape& shape, const unsigned char* buffer, int32_t limit,
                   RecordSpace& space, int64_t& rows) override {
        // Counted before the failure check, so a failed attempt is a fetch too.
        ++fetches;
        if (failing) return false;
        rows = 0;
        for (const CharacteristicLinkRecord& link : Matching(shape, buffer)) {
            if (limit >= 0 && rows == limit) break;
            // Counts the row before asking for a place, so rows goes on rising when the space is
            // full and the record is dropped.
            ++rows;
            if (unsigned char* record = space.Next()) std::memcpy(record, &link, table.recordBytes);
        }
        return true;
    }
};

QueryShape Shape(int32_t mode, int32_t characteristicTest) {
    int32_t conditions[CONDITION_COLUMNS] = {};
    conditions[COL_LINK_REQUIREMENT] = CONDITION_EQUAL;
    conditions[COL_LINK_CHARACTERISTIC] = characteristicTest;
    return ShapeOf(RECORD_CHARACTERISTIC_LINK, conditions, mode);
}

class ReadAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Requirement 10 has 100 links, enough for several reads ahead. Both requirements go in
        // out of order, so ascending answers can only come from the sort in Matching.
        for (int32_t characteristic = 100; characteristic >= 1; --characteristic) store.links.push_back(Link(10, characteristic));
        for (int32_t characteristic : {5, 3, 4}) store.links.push_back(Link(11, characteristic));
    }
    /* One call of the store: true when the read-ahead answered it. */
    bool Call(const QueryShape& shape, std::vector<CharacteristicLinkRecord>& buffer, int32_t count, int32_t& result) {
        readAhead.StartCall();
        return readAhead.Answer(store, table, shape, reinterpret_cast<unsigned char*>(buffer.data()), count, result);
    }
    std::vector<CharacteristicLinkRecord> Templates(int32_t requirement, int32_t characteristic, size_t slots) {
        // The slots after the first hold Link(0, 0), which matches no stored row, so a slot that
        // was not filled shows up in a comparison.
        std::vector<CharacteristicLinkRecord> buffer(slots, Link(0, 0));
        buffer[0] = Link(requirement, characteristic);
        return buffer;
    }

    const TableMap& table = *QueryableTable(RECORD_CHARACTERISTIC_LINK);
    LinkStore store;
    ReadAhead readAhead;
    // The count and the fetch have the same conditions and differ only in mode, which makes them a
    // pair; the walk adds the greater test.
    const QueryShape countShape = Shape(QUERY_COUNT, CONDITION_ORDER_ASCENDING);
    const QueryShape fetchShape = Shape(QUERY_FETCH, CONDITION_ORDER_ASCENDING);
    const QueryShape walkShape = Shape(QUERY_FETCH, CONDITION_GREATER | CONDITION_ORDER_ASCENDING);
};

bool SameBytes(const CharacteristicLinkRecord* a, const std::vector<CharacteristicLinkRecord>& b) {
    return std::memcmp(a, b.data(), b.size() * sizeof(CharacteristicLinkRecord)) == 0;
}

// The two refused calls come first because they show the read-ahead that this count is followed by
// this fetch. From then on a count of the same kind reads the 3 rows itself, and the fetch after
// it needs no read.
TEST_F(ReadAheadTest, ACountAfterItsPairIsSeenStepsTheFetchAndHoldsItForTheNextQueryOnly) {
    std::vector<CharacteristicLinkRecord> buffer = Templates(11, 0, 3);
    int32_t result = -1;
    EXPECT_FALSE(Call(countShape, buffer, 0, result)) << "an unpaired count is the store's";
    EXPECT_FALSE(Call(fetchShape, buffer, 3, result)) << "a fetch that is no walk is the store's";
    EXPECT_EQ(store.fetches, 0);

    ASSERT_TRUE(Call(countShape, buffer, 0, result));
    EXPECT_EQ(result, 3);
    EXPECT_EQ(store.fetches, 1);
    ASSERT_TRUE(Call(fetchShape, buffer, 3, result));
    EXPECT_EQ(result, 3);
    EXPECT_EQ(store.fetches, 1) << "the held records answer the fetch";
    // Slot 0 now holds the first row instead of the template, but its requirement is still 11 and
    // this shape has no lower bound, so Matching finds the same 3 rows.
    EXPECT_TRUE(SameBytes(buffer.data(), store.Matching(fetchShape, reinterpret_cast<unsigned char*>(buffer.data()))));

    EXPECT_FALSE(Call(fetchShape, buffer, 3, result)) << "held records serve one fetch";
    ASSERT_TRUE(Call(countShape, buffer, 0, result));
    readAhead.StartCall();  // another call of the store comes between
    EXPECT_FALSE(Call(fetchShape, buffer, 3, result));
}

TEST_F(ReadAheadTest, HeldRecordsAnswerOnlyTheSameComparandsAndAtMostTheCountAskedFor) {
    std::vector<CharacteristicLinkRecord> buffer = Templates(11, 0, 3);
    int32_t result = -1;
    Call(countShape, buffer, 0, result);
    Call(fetchShape, buffer, 3, result);

    ASSERT_TRUE(Call(countShape, buffer, 0, result));
    buffer[0] = Link(10, 0);
    EXPECT_FALSE(Call(fetchShape, buffer, 3, result)) << "another requirement gets its own rows";

    buffer = Templates(11, 0, 3);
    const CharacteristicLinkRecord untouched = Link(77, 77);
    buffer[2] = untouched;
    ASSERT_TRUE(Call(countShape, buffer, 0, result));
    // Three rows are held but two are asked for: characteristics 3 and 4 go to slots 0 and 1, and
    // slot 2 must keep its marker.
    ASSERT_TRUE(Call(fetchShape, buffer, 2, result));
    EXPECT_EQ(result, 2);
    EXPECT_EQ(buffer[1].characteristicId, 4);
    EXPECT_EQ(std::memcmp(&buffer[2], &untouched, sizeof untouched), 0) << "no slot past the count is written";
}

TEST(RecordSpace, GivesPlacesUpToItsLimitAndNoneAfter) {
    std::vector<unsigned char> bytes(7, 0xee);
    RecordSpace two(bytes, 40, 80);
    EXPECT_TRUE(bytes.empty()) << "a space starts empty";
    EXPECT_NE(two.Next(), nullptr);
    EXPECT_NE(two.Next(), nullptr);
    EXPECT_EQ(two.Next(), nullptr);
    EXPECT_FALSE(two.Holding());
    EXPECT_EQ(two.Next(), nullptr) << "a full space stays full";
    EXPECT_EQ(bytes.size(), 80u);
}

TEST_F(ReadAheadTest, AWalkStepsFromTheRowsReadAheadAndReadsAgainPastThemOrGoingBack) {
    std::vector<CharacteristicLinkRecord> buffer = Templates(10, 0, 1);
    std::vector<int32_t> walked;
    int32_t result = -1;
    for (int32_t after = 0;;) {
        buffer[0] = Link(10, after);
        const std::vector<CharacteristicLinkRecord> expected =
            store.Matching(walkShape, reinterpret_cast<unsigned char*>(buffer.data()));
        ASSERT_TRUE(Call(walkShape, buffer, 1, result));
        if (expected.empty()) {
            EXPECT_EQ(result, 0);
            break;
        }
        ASSERT_EQ(result, 1);
        ASSERT_EQ(std::memcmp(&buffer[0], &expected[0], sizeof buffer[0]), 0) << "after " << after;
        after = buffer[0].characteristicId;
        walked.push_back(after);
        // Ends the loop if a walk ever stops moving forward.
        ASSERT_LE(walked.size(), 100u);
    }
    EXPECT_EQ(walked.size(), 100u);
    // 100 rows, 32 read at a time: four reads, the last one short and so complete.
    EXPECT_EQ(store.fetches, 4);

    // The fourth read began after 96 rows and holds 97 to 100, so row 11 has to be read again.
    buffer[0] = Link(10, 10);
    ASSERT_TRUE(Call(walkShape, buffer, 1, result));
    EXPECT_EQ(buffer[0].characteristicId, 11);
    EXPECT_EQ(store.fetches, 5) << "a walk that goes back reads again";
    buffer[0] = Link(11, 0);
    ASSERT_TRUE(Call(walkShape, buffer, 1, result));
    EXPECT_EQ(buffer[0].characteristicId, 3);
    EXPECT_EQ(store.fetches, 6) << "other comparands read their own rows";
}

TEST_F(ReadAheadTest, WhatTheReadAheadDoesNotTake) {
    std::vector<CharacteristicLinkRecord> buffer = Templates(10, 0, 40);
    int32_t result = -1;
    EXPECT_FALSE(Call(walkShape, buffer, ReadAhead::kWalkAhead + 1, result)) << "a fetch of many records";
    EXPECT_FALSE(Call(Shape(QUERY_FETCH, CONDITION_GREATER), buffer, 1, result)) << "a walk needs its order";
    // With greater-or-equal, a step from the last row would find that same row again.
    EXPECT_FALSE(Call(Shape(QUERY_FETCH, CONDITION_GREATER_OR_EQUAL | CONDITION_ORDER_ASCENDING), buffer, 1, result));
    EXPECT_EQ(store.fetches, 0);
}

TEST_F(ReadAheadTest, AStoreErrorLeavesNothingReadAheadInUse) {
    std::vector<CharacteristicLinkRecord> buffer = Templates(11, 0, 3);
    int32_t result = -1;
    Call(countShape, buffer, 0, result);
    Call(fetchShape, buffer, 3, result);
    store.failing = true;
    EXPECT_FALSE(Call(countShape, buffer, 0, result)) << "the count is left to the store";
    EXPECT_FALSE(Call(fetchShape, buffer, 3, result)) << "nothing is held";

    const CharacteristicLinkRecord before = buffer[0];
    // A failed walk differs from a failed count: it is answered, with 0 rows, and not left to the
    // store.
    ASSERT_TRUE(Call(walkShape, buffer, 1, result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::memcmp(&buffer[0], &before, sizeof before), 0) << "a failed walk leaves the buffer";
    store.failing = false;
    ASSERT_TRUE(Call(walkShape, buffer, 1, result));
    EXPECT_EQ(buffer[0].characteristicId, 3) << "the walk reads again once the store answers";
}

}  // namespace
}  // namespace store_common
