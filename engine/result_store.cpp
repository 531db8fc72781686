/* ResultStore: append, insert in front, copy out and release. */
#include "result_store.h"

#include <cstring>

#include "module_state.h"

ResultStore resultStore = {{nullptr, nullptr}, 0, 0};

namespace {
const size_t kRowBytes = sizeof(ComplianceRow);

unsigned char* RowBytes(int32_t index) {
    // The index is widened before the multiplication; at 228 bytes a row, a 32-bit product would
    // overflow beyond about 9.4 million rows.
    return static_cast<unsigned char*>(resultStore.rows.pointer) + static_cast<size_t>(index) * kRowBytes;
}

/* The capacity to grow to for `needed` rows: half as much again as now,
 * at least `needed`, at most INT32_MAX. */
int64_t GrownCapacity(int64_t needed) {
    const int64_t current = resultStore.capacity;
    // A full store of 100 rows grows to 150 for one more. From 0 or 1 the half adds nothing, so
    // `needed` decides and gives 1 or 2.
    int64_t grown = current + current / 2;
    if (grown > INT32_MAX) grown = INT32_MAX;
    return grown > needed ? grown : needed;
}

/* Makes room for `added` more rows. Returns 1 on success; on 0 the store
 * holds its rows as before. */
int32_t GrowStore(int32_t added) {
    const int64_t needed = static_cast<int64_t>(resultStore.rowCount) + added;
    if (needed > INT32_MAX) return 0;
    if (needed <= resultStore.capacity) return 1;
    const int64_t capacity = GrownCapacity(needed);
    size_t bytes = 0;
    if (!RecordBytes(capacity, kRowBytes, bytes) || !GrowBuffer(resultStore.rows, bytes)) return 0;
    // Recorded only once the block has grown, so a failed growth leaves the capacity matching the
    // old block.
    resultStore.capacity = static_cast<int32_t>(capacity);
    return 1;
}
}  // namespace

ComplianceRow* StoredRow(int32_t index) { return reinterpret_cast<ComplianceRow*>(RowBytes(index)); }

int32_t AppendRow(const ComplianceRow* row) {
    if (!GrowStore(1)) return 0;
    std::memcpy(RowBytes(resultStore.rowCount), row, kRowBytes);
    return ++resultStore.rowCount;
}

int32_t InsertRowAtFront(const ComplianceRow* row) {
    if (!GrowStore(1)) return 0;
    // Source and destination overlap, which memcpy does not allow. The move has to come before the
    // copy, or row 0 would be lost.
    std::memmove(RowBytes(1), RowBytes(0), static_cast<size_t>(resultStore.rowCount) * kRowBytes);
    std::memcpy(RowBytes(0), row, kRowBytes);
    return ++resultStore.rowCount;
}

int32_t InsertRowsAtFront(const ComplianceRow* rows, int32_t count) {
    if (count <= 0) return 1;
    // Growing may move the block, so `rows` must not point into the store.
    if (!GrowStore(count)) return 0;
    std::memmove(RowBytes(count), RowBytes(0), static_cast<size_t>(resultStore.rowCount) * kRowBytes);
    std::memcpy(RowBytes(0), rows, static_cast<size_t>(count) * kRowBytes);
    resultStore.rowCount += count;
    return 1;
}

int32_t CopyRowsOut(void* destination, int32_t maxRows) {
    TraceExport(EXPORT_GETDATA);
    if (resultStore.rows.handle == nullptr || resultStore.rows.pointer == nullptr || resultStore.rowCount <= 0)
        return 0;
    const int32_t n = maxRows > resultStore.rowCount ? resultStore.rowCount : maxRows;
    if (n <= 0) return destination != nullptr ? n : 0;
    if (destination == nullptr) return 0;
    std::memcpy(destination, RowBytes(0), static_cast<size_t>(n) * kRowBytes);
    return n;
}

void ReleaseRows() {
    TraceExport(EXPORT_FREEDATA);
    ReleaseBuffer(resultStore.rows);
    resultStore.rowCount = 0;
    // Has to go back to 0 together with the block; otherwise GrowStore would report room and the
    // next AppendRow would write without a block.
    resultStore.capacity = 0;
}
