/* Summary rows. Each kind groups the store's detail rows by one key (item,
 * scope, characteristic, or none for the grand total) in order of the key's
 * first appearance, pools every group into one row with isSummary 1 and puts
 * the rows in front of the store, the last group first.
 *
 * Groups are found through a hash index sized from the number of detail rows
 * and the group slots are allocated once, exactly; each kind's rows go in
 * front with one growth of the store. When the memory for that is not to be
 * had, the build falls back to growing the groups one slot at a time and
 * inserting the rows one at a time, which keeps every row it can. */
#include "summaries.h"

#include <cstring>

#include "handle_buffer.h"
#include "records.h"
#include "result_store.h"

namespace {

const size_t kRowBytes = sizeof(ComplianceRow);

/* The ten pooled doubles, in the order in which they are accumulated. */
const size_t kPooledShares[] = {
    offsetof(ComplianceRow, aboveUpperFraction), offsetof(ComplianceRow, belowLowerFraction),
    offsetof(ComplianceRow, reserved1),          offsetof(ComplianceRow, reserved2),
    offsetof(ComplianceRow, belowLimitA),        offsetof(ComplianceRow, belowLimitC),
    offsetof(ComplianceRow, belowLimitB),        offsetof(ComplianceRow, aboveLimitA),
    offsetof(ComplianceRow, aboveLimitC),        offsetof(ComplianceRow, aboveLimitB),
};

/* The shares divided by valueCount when a summary is finished, in order;
 * outOfSpecFraction is formed between the first two and the rest. */
const size_t kSecondaryShares[] = {
    offsetof(ComplianceRow, reserved1),   offsetof(ComplianceRow, reserved2),   offsetof(ComplianceRow, belowLimitA),
    offsetof(ComplianceRow, belowLimitC), offsetof(ComplianceRow, belowLimitB), offsetof(ComplianceRow, aboveLimitA),
    offsetof(ComplianceRow, aboveLimitC), offsetof(ComplianceRow, aboveLimitB),
};

int32_t SaturatingSum(int32_t a, int32_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(sum);
}

int32_t IsDetailRow(const ComplianceRow* row) { return row->isSummary != 1; }

/* Offset of the key field of a grouping kind. */
size_t KeyOffset(int32_t kind) {
    if (kind == SUMMARY_PER_SCOPE) return offsetof(ComplianceRow, scopeId);
    if (kind == SUMMARY_PER_ITEM) return offsetof(ComplianceRow, itemId);
    return offsetof(ComplianceRow, characteristicId);
}

int32_t KeyOf(const ComplianceRow* row, int32_t kind) { return ReadInt32(row, KeyOffset(kind)); }

ComplianceRow* GroupSlot(HandleBuffer& groups, int32_t index) {
    return static_cast<ComplianceRow*>(groups.pointer) + index;
}

void AddToGroup(ComplianceRow* group, const ComplianceRow* row, int32_t kind) {
    AccumulateRow(group, row);
    WriteInt32(group, KeyOffset(kind), KeyOf(row, kind));
}

/* Open-addressing index from key to group number; slot value 0 is empty,
 * otherwise the group number + 1. */
struct GroupIndex {
    HandleBuffer slots;
    uint32_t mask;
    uint32_t shift;  // 32 - log2(capacity): the hash's top bits pick the slot
};

struct IndexSlot {
    int32_t key;
    int32_t groupPlusOne;
};

int32_t OpenIndex(GroupIndex& index, int32_t detailRows) {
    uint64_t capacity = 16;
    uint32_t bits = 4;
    while (capacity < 2 * static_cast<uint64_t>(detailRows)) {
        capacity *= 2;
        ++bits;
    }
    size_t bytes = 0;
    if (capacity > UINT32_MAX || !RecordBytes(static_cast<int64_t>(capacity), sizeof(IndexSlot), bytes)) return 0;
    index.mask = static_cast<uint32_t>(capacity - 1);
    index.shift = 32 - bits;
    return AllocateBuffer(index.slots, bytes);
}

/* The slot of `key`: the one holding it, or the empty slot where it belongs. */
IndexSlot* FindSlot(GroupIndex& index, int32_t key) {
    IndexSlot* slots = static_cast<IndexSlot*>(index.slots.pointer);
    uint32_t position = (static_cast<uint32_t>(key) * 2654435761u) >> index.shift;
    while (slots[position].groupPlusOne != 0 && slots[position].key != key) position = (position + 1) & index.mask;
    return &slots[position];
}

/* Groups the detail rows through the index into exactly sized slots.
 * Returns 0, with nothing allocated, when the memory was not to be had. */
int32_t GroupByIndex(int32_t kind, HandleBuffer& groups, int32_t& groupCount) {
    int32_t detailRows = 0;
    for (int32_t i = 0; i < resultStore.rowCount; ++i) detailRows += IsDetailRow(StoredRow(i));
    GroupIndex index = {{nullptr, nullptr}, 0, 0};
    if (!OpenIndex(index, detailRows)) return 0;

    int32_t distinct = 0;
    for (int32_t i = 0; i < resultStore.rowCount; ++i) {
        const ComplianceRow* row = StoredRow(i);
        if (!IsDetailRow(row)) continue;
        IndexSlot* slot = FindSlot(index, KeyOf(row, kind));
        if (slot->groupPlusOne != 0) continue;
        slot->key = KeyOf(row, kind);
        slot->groupPlusOne = ++distinct;
    }
    size_t bytes = 0;
    if (!RecordBytes(distinct, kRowBytes, bytes) || !AllocateBuffer(groups, bytes)) {
        ReleaseBuffer(index.slots);
        return 0;
    }
    groupCount = distinct;
    for (int32_t i = 0; i < resultStore.rowCount; ++i) {
        const ComplianceRow* row = StoredRow(i);
        if (!IsDetailRow(row)) continue;
        AddToGroup(GroupSlot(groups, FindSlot(index, KeyOf(row, kind))->groupPlusOne - 1), row, kind);
    }
    ReleaseBuffer(index.slots);
    return 1;
}

/* Groups the detail rows by a linear search, growing the slots one at a time;
 * a row whose new group cannot be added is left out of this kind. */
void GroupOneAtATime(int32_t kind, HandleBuffer& groups, int32_t& groupCount) {
    for (int32_t i = 0; i < resultStore.rowCount; ++i) {
        const ComplianceRow* row = StoredRow(i);
        if (!IsDetailRow(row)) continue;
        int32_t group = 0;
        while (group < groupCount && KeyOf(GroupSlot(groups, group), kind) != KeyOf(row, kind)) ++group;
        if (group == groupCount) {
            size_t bytes = 0;
            if (!RecordBytes(static_cast<int64_t>(groupCount) + 1, kRowBytes, bytes) || !GrowBuffer(groups, bytes))
                continue;
            ++groupCount;
        }
        AddToGroup(GroupSlot(groups, group), row, kind);
    }
}

/* The grand total: one slot for every detail row. Returns 0 when the slot
 * cannot be allocated. */
int32_t GroupAll(HandleBuffer& groups, int32_t& groupCount) {
    if (!GrowBuffer(groups, kRowBytes)) return 0;
    groupCount = 1;
    for (int32_t i = 0; i < resultStore.rowCount; ++i) {
        const ComplianceRow* row = StoredRow(i);
        if (IsDetailRow(row)) AccumulateRow(GroupSlot(groups, 0), row);
    }
    return 1;
}

/* Finishes the groups and puts them in front of the store, the last group
 * first, as inserting them one by one in group order would. */
void InsertGroups(HandleBuffer& groups, int32_t groupCount) {
    ComplianceRow* slots = GroupSlot(groups, 0);
    for (int32_t i = 0; i < groupCount; ++i) FinalizeSummary(&slots[i]);
    for (int32_t low = 0, high = groupCount - 1; low < high; ++low, --high) {
        ComplianceRow swapped = slots[low];
        slots[low] = slots[high];
        slots[high] = swapped;
    }
    if (InsertRowsAtFront(slots, groupCount)) return;
    for (int32_t i = groupCount - 1; i >= 0; --i) InsertRowAtFront(&slots[i]);
}

}  // namespace

void AccumulateRow(ComplianceRow* group, const ComplianceRow* row) {
    group->isSummary = 1;
    group->takenCount = SaturatingSum(group->takenCount, row->takenCount);
    group->expectedCount = SaturatingSum(group->expectedCount, row->expectedCount);
    group->missedCount = SaturatingSum(group->missedCount, row->missedCount);
    if (group->intervalStart != row->intervalStart) {
        group->intervalStart = row->intervalStart;
        group->intervalLength += row->intervalLength;
    }
    group->valueCount = SaturatingSum(group->valueCount, row->valueCount);
    const double weight = static_cast<double>(row->valueCount);
    for (size_t offset : kPooledShares)
        WriteDouble(group, offset, ReadDouble(group, offset) + weight * ReadDouble(row, offset));
    group->specFlags |= row->specFlags;
    group->limitFlags |= row->limitFlags;
}

void FinalizeSummary(ComplianceRow* group) {
    group->intervalStart = 0;
    if (group->missedCount == 0)
        group->complianceRatio = 1.0;
    else if (group->expectedCount > 0)
        group->complianceRatio = static_cast<double>(group->takenCount) / static_cast<double>(group->expectedCount);
    if (group->valueCount <= 0) return;
    const double divisor = static_cast<double>(group->valueCount);
    group->aboveUpperFraction /= divisor;
    group->belowLowerFraction /= divisor;
    group->outOfSpecFraction = group->aboveUpperFraction + group->belowLowerFraction;
    group->outOfSpecScaled = group->outOfSpecFraction * 10000.0;
    for (size_t offset : kSecondaryShares) WriteDouble(group, offset, ReadDouble(group, offset) / divisor);
}

void BuildSummaries(int32_t summaryKind) {
    if (summaryKind < SUMMARY_GRAND_TOTAL || summaryKind > SUMMARY_PER_CHARACTERISTIC) return;
    HandleBuffer groups = {nullptr, nullptr};
    int32_t groupCount = 0;
    int32_t grouped = 1;
    if (summaryKind == SUMMARY_GRAND_TOTAL)
        grouped = GroupAll(groups, groupCount);
    else if (!GroupByIndex(summaryKind, groups, groupCount))
        GroupOneAtATime(summaryKind, groups, groupCount);
    if (grouped && groupCount > 0) InsertGroups(groups, groupCount);
    ReleaseBuffer(groups);
}
