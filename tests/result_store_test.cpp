/* The result store, its HandleBuffer and the GETDATA / FREEDATA exports. */
#include <cstring>

#include "engine_test_support.h"
#include "handle_buffer.h"
#include "result_store.h"

namespace {

// Clearing the whole row first makes its bytes fully defined, which the memcmp checks below rely
// on. The id is spread over three fields so that a row copied partly or to the wrong place shows:
// id 7 gives itemId 7, minValue 7.5 and aboveLimitB -7.
ComplianceRow RowWithId(int32_t id) {
    ComplianceRow row;
    std::memset(&row, 0, sizeof row);
    row.itemId = id;
    row.minValue = id + 0.5;
    row.aboveLimitB = -id;
    return row;
}

/* Fills the store with rows whose itemIds are 1..count. */
void StoreRows(int32_t count) {
    for (int32_t id = 1; id <= count; ++id) {
        ComplianceRow row = RowWithId(id);
        // AppendRow returns the new row count, so this holds only when the store starts empty. A
        // failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(AppendRow(&row), id);
    }
}

// Reads the store directly by zero-based index instead of through GETDATA, so it adds no trace and
// does not depend on the copy being right.
std::vector<int32_t> StoredItemIds() {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < resultStore.rowCount; ++i) ids.push_back(StoredRow(i)->itemId);
    return ids;
}

using ResultStoreTest = EngineTest;

TEST_F(ResultStoreTest, RowsLeaveInTheirPackedLayoutEndToEnd) {
    ComplianceRow first = RowWithId(7);
    first.minValue = 1.5;
    first.maxValue = 2.25;
    first.expectedCount = 9;
    ComplianceRow second = RowWithId(8);
    AppendRow(&first);
    AppendRow(&second);

    // The size and offsets are written as numbers, not taken from the struct, so that a change to
    // the layout fails here even when the module and the test are built from the same header. The
    // second row starts at byte 228, which puts its itemId at 232. memcpy is needed because 0x4c
    // is 76, not a multiple of 8, and the doubles are thus unaligned.
    unsigned char bytes[2 * 228];
    ASSERT_EQ(KRVSREQ_SREQ_COMPLIANCE_GETDATA(bytes, 2), 2);
    double minValue, maxValue;
    int32_t expected, secondItem;
    std::memcpy(&minValue, bytes + 0x4c, 8);
    std::memcpy(&maxValue, bytes + 0x54, 8);
    std::memcpy(&expected, bytes + 0x3c, 4);
    std::memcpy(&secondItem, bytes + 228 + 0x04, 4);
    EXPECT_EQ(minValue, 1.5);
    EXPECT_EQ(maxValue, 2.25);
    EXPECT_EQ(expected, 9);
    EXPECT_EQ(secondItem, 8);
}

TEST_F(ResultStoreTest, GetDataCopiesAsManyRowsAsAskedAndHeld) {
    struct Case {
        int32_t maxRows;
        int32_t result;
        int32_t copied;
    };
    // Asking for 15 of 10 rows gives 10. A negative request is handed back unchanged and copies
    // nothing, so callers must not take the result for a count without checking its sign.
    const Case cases[] = {{15, 10, 10}, {10, 10, 10}, {2, 2, 2}, {0, 0, 0}, {-3, -3, 0}};
    StoreRows(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxRows);
        // Sixteen rows leave room for the largest request, and the 0xee fill marks untouched
        // memory. The row just past the copied ones must still carry the fill.
        std::vector<ComplianceRow> out(16);
        std::memset(out.data(), 0xee, out.size() * sizeof(ComplianceRow));
        EXPECT_EQ(KRVSREQ_SREQ_COMPLIANCE_GETDATA(out.data(), c.maxRows), c.result);
        for (int32_t i = 0; i < c.copied; ++i) EXPECT_EQ(out[static_cast<size_t>(i)].itemId, i + 1);
        EXPECT_EQ(out[static_cast<size_t>(c.copied)].itemId, static_cast<int32_t>(0xeeeeeeee)) << "copied too far";
    }
    EXPECT_EQ(resultStore.rowCount, 10) << "GETDATA changed the store";
}

TEST_F(ResultStoreTest, GetDataOnAnEmptyOrReleasedStoreCopiesNothing) {
    ComplianceRow out[2];
    // With no rows the answer is 0 even for -1, whereas a store that holds rows returns a negative
    // request as it came.
    for (int32_t maxRows : {5, 0, -1}) EXPECT_EQ(KRVSREQ_SREQ_COMPLIANCE_GETDATA(out, maxRows), 0);
    StoreRows(3);
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    EXPECT_EQ(KRVSREQ_SREQ_COMPLIANCE_GETDATA(out, 2), 0);
    // Releasing twice is allowed: the second call finds the store already empty, yet it is still
    // traced.
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    EXPECT_EQ(resultStore.rows.handle, nullptr);
    EXPECT_EQ(resultStore.rowCount, 0);
    const std::string get = "KRVSREQ_SREQ_COMPLIANCE_GETDATA", release = "KRVSREQ_SREQ_COMPLIANCE_FREEDATA";
    EXPECT_EQ(testhost::Traces(), (std::vector<std::string>{get, get, get, release, get, release}));
}

TEST_F(ResultStoreTest, GetDataToANullDestinationCopiesNothing) {
    StoreRows(2);
    EXPECT_EQ(KRVSREQ_SREQ_COMPLIANCE_GETDATA(nullptr, 2), 0);
    // The null destination is checked ahead of the negative count, so the result is 0 and not -1.
    EXPECT_EQ(KRVSREQ_SREQ_COMPLIANCE_GETDATA(nullptr, -1), 0);
    EXPECT_EQ(testhost::Traces().back(), "KRVSREQ_SREQ_COMPLIANCE_GETDATA");
}

TEST_F(ResultStoreTest, TwoCopiesGiveTheSameBytes) {
    StoreRows(4);
    std::vector<ComplianceRow> first = CopyRows(), second = CopyRows();
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(std::memcmp(first.data(), second.data(), 4 * sizeof(ComplianceRow)), 0);
}

// The return value is the new row count, 1 for an empty store and 4 after three rows. The minValue
// of 1.5 belongs to id 1 and shows that the rows were shifted whole, not just their ids.
TEST_F(ResultStoreTest, InsertAtFrontMakesTheRowRowZero) {
    ComplianceRow front = RowWithId(99);
    EXPECT_EQ(InsertRowAtFront(&front), 1);
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    StoreRows(3);
    EXPECT_EQ(InsertRowAtFront(&front), 4);
    EXPECT_EQ(StoredItemIds(), (std::vector<int32_t>{99, 1, 2, 3}));
    EXPECT_EQ(+StoredRow(1)->minValue, 1.5);
}

TEST_F(ResultStoreTest, InsertRowsAtFrontKeepsTheirOrderBeforeTheStoredRows) {
    StoreRows(2);
    ComplianceRow rows[3] = {RowWithId(30), RowWithId(20), RowWithId(10)};
    // This returns 1 for success, unlike InsertRowAtFront, which returns the row count; the store
    // holds five rows afterwards.
    EXPECT_EQ(InsertRowsAtFront(rows, 3), 1);
    EXPECT_EQ(StoredItemIds(), (std::vector<int32_t>{30, 20, 10, 1, 2}));
}

TEST_F(ResultStoreTest, AFailedGrowthDropsTheRowAndKeepsTheStoreByteForByte) {
    StoreRows(3);
    std::vector<ComplianceRow> before = CopyRows();
    ComplianceRow row = RowWithId(50);
    ComplianceRow rows[2] = {RowWithId(60), RowWithId(61)};
    // All allocations from the next one on must fail, because three calls in a row each try to
    // grow. This relies on the block being full at three rows: with spare room the append would
    // succeed without allocating. Should the growth steps change, the number of rows stored here
    // has to change with them.
    testhost::FailAllocationsFrom(testhost::AllocationCount() + 1);
    EXPECT_EQ(AppendRow(&row), 0);
    EXPECT_EQ(InsertRowAtFront(&row), 0);
    EXPECT_EQ(InsertRowsAtFront(rows, 2), 0);
    testhost::FailAllocation(0);
    ASSERT_EQ(resultStore.rowCount, 3);
    std::vector<ComplianceRow> after = CopyRows();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(std::memcmp(before.data(), after.data(), 3 * sizeof(ComplianceRow)), 0);
}

TEST_F(ResultStoreTest, ReservedFieldsStayZeroInStoredRows) {
    StoreRows(2);
    for (const ComplianceRow& row : CopyRows()) {
        EXPECT_EQ(+row.reserved1, 0.0);
        EXPECT_EQ(+row.reserved2, 0.0);
    }
}

using HandleBufferTest = EngineTest;

TEST_F(HandleBufferTest, BlocksComeZeroFilledAndGrowthKeepsTheContents) {
    HandleBuffer buffer = {nullptr, nullptr};
    ASSERT_EQ(AllocateBuffer(buffer, 8), 1);
    unsigned char* bytes = static_cast<unsigned char*>(buffer.pointer);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0);
    std::memset(bytes, 0x5a, 8);
    ASSERT_EQ(GrowBuffer(buffer, 16), 1);
    // Growing may move the block, so the pointer is read from the buffer again; the earlier copy
    // may no longer be valid.
    bytes = static_cast<unsigned char*>(buffer.pointer);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0x5a);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(bytes[i], 0) << "the added part is zero-filled";
    ASSERT_EQ(GrowBuffer(buffer, 4), 1) << "growth also shrinks";
    EXPECT_EQ(static_cast<unsigned char*>(buffer.pointer)[3], 0x5a);
    ReleaseBuffer(buffer);
    EXPECT_EQ(buffer.handle, nullptr);
    EXPECT_EQ(buffer.pointer, nullptr) << "a released buffer leaves no pointer to clear";
    EXPECT_EQ(testhost::LiveBlocks(), 0);
}

// Growing differs here from AllocateBuffer: after a failure the handle, the pointer and the
// contents are all still those of the old block, so the caller loses nothing and still has to
// release it.
TEST_F(HandleBufferTest, AFailedGrowthKeepsTheOldBlockUsable) {
    HandleBuffer buffer = {nullptr, nullptr};
    ASSERT_EQ(AllocateBuffer(buffer, 4), 1);
    std::memcpy(buffer.pointer, "abcd", 4);
    testhost::FailAllocation(testhost::AllocationCount() + 1);
    EXPECT_EQ(GrowBuffer(buffer, 64), 0);
    ASSERT_NE(buffer.handle, nullptr);
    EXPECT_EQ(std::memcmp(buffer.pointer, "abcd", 4), 0);
    ReleaseBuffer(buffer);
}

// AllocateBuffer on a buffer in use frees the old block before it asks for the new one. A failure
// therefore leaves an empty buffer and loses the old contents, so code that needs them must use
// GrowBuffer.
TEST_F(HandleBufferTest, AFailedAllocationLeavesTheBufferEmpty) {
    HandleBuffer buffer = {nullptr, nullptr};
    ASSERT_EQ(AllocateBuffer(buffer, 4), 1);
    testhost::FailAllocation(testhost::AllocationCount() + 1);
    EXPECT_EQ(AllocateBuffer(buffer, 8), 0) << "the earlier block is dropped first";
    EXPECT_EQ(buffer.handle, nullptr);
    EXPECT_EQ(testhost::LiveBlocks(), 0);
    ReleaseBuffer(buffer);  // an empty buffer: nothing to free
    EXPECT_EQ(buffer.handle, nullptr);
    EXPECT_EQ(testhost::LiveBlocks(), 0);
    EXPECT_EQ(GrowBuffer(buffer, 12), 1) << "growing an empty buffer allocates";
    ReleaseBuffer(buffer);
}

TEST(RecordBytes, RefusesSizesThatDoNotFit) {
    size_t bytes = 7;
    EXPECT_EQ(RecordBytes(-1, 4, bytes), 0);
    EXPECT_EQ(RecordBytes(INT64_MAX / 2, 228, bytes), 0);
    // The limit is PTRDIFF_MAX, not what size_t can hold. With 64 bits, PTRDIFF_MAX / 100 + 1
    // records of 100 bytes come to 93 bytes more than PTRDIFF_MAX, a product that still fits an
    // unsigned size_t but is refused.
    EXPECT_EQ(RecordBytes(static_cast<int64_t>(PTRDIFF_MAX / 100) + 1, 100, bytes), 0);
    ASSERT_EQ(RecordBytes(0, 228, bytes), 1);
    EXPECT_EQ(bytes, 0u);
    ASSERT_EQ(RecordBytes(INT32_MAX, 4, bytes), 1);
    // The cast comes before the multiplication, since INT32_MAX * 4 would overflow as an int.
    EXPECT_EQ(bytes, static_cast<size_t>(INT32_MAX) * 4);
}

TEST(FillWords, SetsExactlyCountWords) {
    int32_t words[5] = {9, 9, 9, 9, 9};
    FillWords(words, 3, 3);
    EXPECT_EQ(std::vector<int32_t>(words, words + 5), (std::vector<int32_t>{3, 3, 3, 9, 9}));
    // The second argument is the value and the third the count. Counts of zero and below write
    // nothing, so the first word keeps its 3.
    FillWords(words, 1, 0);
    FillWords(words, 1, -2);
    EXPECT_EQ(words[0], 3);
}

}  // namespace

namespace {

using ResultStoreGrowthTest = EngineTest;

/* Every stored row, with room for one more than the store holds. */
std::vector<ComplianceRow> CopyAllRows() { return CopyRows(static_cast<size_t>(resultStore.rowCount) + 1); }

/* Storing n rows takes O(log n) growths, not one per row, and the rows and
 * what GETDATA copies stay exactly what one-row growth gave. */
TEST_F(ResultStoreGrowthTest, ManyRowsGrowTheBlockGeometrically) {
    const int32_t rows = 10000;
    const int32_t before = testhost::AllocationCount();
    StoreRows(rows);
    const int32_t growths = testhost::AllocationCount() - before;
    // Forty growths for 10000 rows leave space for any factor down to about 1.26: doubling needs
    // around 14 and a factor of 1.5 around 23. Growing by a fixed number of rows would exceed the
    // limit unless the step were several hundred rows.
    EXPECT_LE(growths, 40) << "one growth per row copies the whole store every time";
    ASSERT_EQ(resultStore.rowCount, rows);
    std::vector<ComplianceRow> copied = CopyAllRows();
    ASSERT_EQ(copied.size(), static_cast<size_t>(rows));
    for (int32_t i = 0; i < rows; ++i) {
        const ComplianceRow expected = RowWithId(i + 1);
        // Comparing the full row against a freshly built one also catches stray bytes in fields
        // that were never set, which a check of the ids would miss.
        ASSERT_EQ(std::memcmp(&copied[static_cast<size_t>(i)], &expected, sizeof expected), 0) << "row " << i;
    }
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    EXPECT_EQ(testhost::LiveBlocks(), 0);
}

/* A growth that fails when the room has run out drops the row being stored
 * and keeps every stored row; the room left after a growth takes rows
 * without allocating. */
TEST_F(ResultStoreGrowthTest, AFailedGrowthOfALargeStoreKeepsEveryRow) {
    StoreRows(1000);
    ASSERT_GE(resultStore.capacity, resultStore.rowCount);
    // This is the address just past the last row, valid until the next growth. When the block
    // happens to be exactly full, the loop below has nothing to check.
    const unsigned char* spare = reinterpret_cast<const unsigned char*>(StoredRow(resultStore.rowCount));
    for (size_t b = 0; b < static_cast<size_t>(resultStore.capacity - resultStore.rowCount) * sizeof(ComplianceRow); ++b)
        ASSERT_EQ(spare[b], 0) << "the room past the last row is zero";
    // Using up the room first guarantees that the next append or insert has to allocate, whatever
    // the growth steps are, so the forced failure is sure to be met.
    while (resultStore.rowCount < resultStore.capacity) {
        ComplianceRow row = RowWithId(resultStore.rowCount + 1);
        const int32_t before = testhost::AllocationCount();
        ASSERT_EQ(AppendRow(&row), resultStore.rowCount);
        EXPECT_EQ(testhost::AllocationCount(), before) << "a row that fits the room needs no growth";
    }
    const int32_t full = resultStore.rowCount;
    std::vector<ComplianceRow> before = CopyAllRows();
    testhost::FailAllocationsFrom(testhost::AllocationCount() + 1);
    ComplianceRow row = RowWithId(-1);
    EXPECT_EQ(AppendRow(&row), 0);
    EXPECT_EQ(InsertRowAtFront(&row), 0);
    // Zero also ends the failures set by FailAllocationsFrom, which the append further down needs
    // in order to succeed.
    testhost::FailAllocation(0);
    ASSERT_EQ(resultStore.rowCount, full);
    std::vector<ComplianceRow> after = CopyAllRows();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(ComplianceRow)), 0);
    EXPECT_EQ(AppendRow(&row), full + 1) << "the store grows again once memory is there";
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    // The capacity must drop to zero with the block; if it stayed, the next append would believe
    // it had room and write without allocating.
    EXPECT_EQ(resultStore.capacity, 0);
}

}  // namespace
