/* The report run: releases old rows, settles the filter lists, enumerates the
 * items, cuts the window back to now, processes every item and builds the
 * summary rows. */
#include "report_run.h"

#include "filter_lists.h"
#include "handle_buffer.h"
#include "host_services.h"
#include "item_processing.h"
#include "module_state.h"
#include "platform.h"
#include "record_store.h"
#include "result_store.h"
#include "summaries.h"

namespace {

const int16_t kKeyDown = static_cast<int16_t>(0x8000);

typedef int32_t (*ListBuilder)(void*, void*, int32_t, HandleBuffer&, int32_t*&, int32_t&);

/* One filter list as the run holds it. */
struct RunList {
    HandleBuffer buffer;  // holds a block only for a list built from the store
    const int32_t* ids;
    int32_t count;
};

void WaitForEscapeUp() {
    while (GetAsyncKeyState(VK_ESCAPE) & kKeyDown) {
    }
}

void SettleList(void* owner, void* database, void* selection, int32_t mode, int32_t dimension,
                ListBuilder build, RunList& list) {
    if (mode == TOVSREQ_LIST_FROM_STORE) {
        const int32_t groupValue =
            static_cast<int32_t>(GetSelectionValue(selection, 0, 0, dimension, SELECTION_GROUP));
        int32_t* builtIds = nullptr;
        if (!build(owner, database, groupValue, list.buffer, builtIds, list.count)) list.count = 0;  // filters nothing
        list.ids = builtIds;
    } else if (mode != TOVSREQ_LIST_NONE) {
        list.count = static_cast<int32_t>(GetSelectionValue(selection, 0, 0, dimension, SELECTION_COUNT));
        list.ids = reinterpret_cast<const int32_t*>(GetSelectionValue(selection, 0, 0, dimension, SELECTION_IDS));
    }
}

/* Enumerates the items into `items`, shrunk to the ids returned. Returns the
 * number of items; never more than the buffer holds. */
int32_t EnumerateRunItems(void* owner, void* database, const ReportOptions* options, void* selection,
                          HandleBuffer& items) {
    int32_t count = EnumerateItems(owner, database, options, selection, static_cast<int32_t*>(items.pointer));
    if (count > options->maxItems) count = options->maxItems;  // a store that overran its buffer
    size_t bytes = 0;
    // A failed shrink keeps the larger block, which holds the ids as well.
    if (RecordBytes(count, sizeof(int32_t), bytes)) GrowBuffer(items, bytes);
    return count;
}

/* The window end, cut back to the current time when it lies later. The
 * clock is read twice on purpose, once to compare and once for the new end:
 * that is the call sequence hosts know from the module (a host that counts
 * or replays its clock calls sees two), and a clock that moved on between
 * the readings makes the later one the end. */
int32_t CutWindowEnd(int32_t windowEnd) {
    if (windowEnd > CurrentTime()) return CurrentTime();
    return windowEnd;
}

/* Processes the items in order until a cancel; returns 1 when every item was
 * processed. */
int32_t ProcessItems(void* owner, void* database, const ReportOptions* options, const int32_t* itemIds,
                     int32_t itemCount, const RunList& scopes, const RunList& characteristics,
                     int32_t windowStart, int32_t windowEnd) {
    for (int32_t i = 0; i < itemCount; ++i) {
        if (cancelRequested == 1) return 0;
        ProcessItem(owner, database, options, itemIds[i], scopes.ids, scopes.count, characteristics.ids,
                    characteristics.count, windowStart, windowEnd);
    }
    return 1;
}

void BuildAllSummaries() {
    BuildSummaries(SUMMARY_PER_ITEM);
    BuildSummaries(SUMMARY_PER_SCOPE);
    BuildSummaries(SUMMARY_PER_CHARACTERISTIC);
    BuildSummaries(SUMMARY_GRAND_TOTAL);
}

}  // namespace

int32_t RunReport(void* owner, void* database, const void* rawOptions, void* selection) {
    TraceExport(EXPORT_RUN);
    if (rawOptions == nullptr) return 0;
    const ReportOptions* options = static_cast<const ReportOptions*>(rawOptions);
    ReleaseRows();
    cancelRequested = 0;
    WaitForEscapeUp();

    RunList scopes = {{nullptr, nullptr}, nullptr, 0};
    RunList characteristics = {{nullptr, nullptr}, nullptr, 0};
    SettleList(owner, database, selection, options->scopeListMode, SELECTION_SCOPES, LoadScopeList, scopes);
    SettleList(owner, database, selection, options->characteristicListMode, SELECTION_CHARACTERISTICS,
               LoadCharacteristicList, characteristics);

    HandleBuffer items = {nullptr, nullptr};
    size_t itemBytes = 0;
    if (RecordBytes(options->maxItems, sizeof(int32_t), itemBytes) && AllocateBuffer(items, itemBytes)) {
        const int32_t itemCount = EnumerateRunItems(owner, database, options, selection, items);
        const int32_t windowStart = options->windowStart;
        const int32_t windowEnd = CutWindowEnd(options->windowEnd);
        const int32_t completed =
            ProcessItems(owner, database, options, static_cast<const int32_t*>(items.pointer), itemCount, scopes,
                         characteristics, windowStart, windowEnd);
        if (completed && resultStore.rowCount > 0) BuildAllSummaries();
    }

    ReleaseBuffer(items);
    ReleaseBuffer(scopes.buffer);
    ReleaseBuffer(characteristics.buffer);
    return resultStore.rowCount;
}
