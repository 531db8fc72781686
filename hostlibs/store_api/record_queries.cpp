/* QueryRecords, EnumerateItems and the count of items, for every backend. A
 * query whose record type, arguments or mode cannot be answered finds
 * nothing without reaching the store; what the store cannot answer (a
 * refused condition, a store error) also finds nothing, and its error is
 * kept on the connection for the host program to check after the run. */
#include <cstring>

#include "host_faults.h"
#include "record_store.h"
#include "selection.h"
#include "store_handles.h"

namespace {

using store_common::ReportStore;

bool HasBetweenTest(const int32_t* conditions) {
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column)
        if ((conditions[column] & CONDITION_TEST_MASK) == CONDITION_BETWEEN) return true;
    return false;
}

int32_t AnswerQuery(void* database, void* buffer, int32_t recordType, int32_t count, const int32_t* conditions,
                    int32_t mode) {
    ReportStore* store = store_api::StoreOfHandle(database);
    if (store == nullptr) return 0;
    store->StartCall();
    const store_common::TableMap* table = store_common::QueryableTable(recordType);
    if (table == nullptr || buffer == nullptr || conditions == nullptr) return 0;
    if (mode == QUERY_FETCH && count <= 0) return 0;
    // A count takes `count` templates: a between test needs its upper bound among them.
    if (mode == QUERY_COUNT && count < 2 && HasBetweenTest(conditions)) return 0;
    return store->QueryRecords(*table, static_cast<unsigned char*>(buffer), count, conditions, mode);
}

/* The selection's items when it names any, else the store's. */
int32_t ListItems(void* database, const void* options, void* selection, int32_t* ids) {
    if (options == nullptr || ids == nullptr) return 0;
    ReportOptions window;
    std::memcpy(&window, options, sizeof window);
    if (window.maxItems <= 0) return 0;
    ReportStore* store = store_api::StoreOfHandle(database);
    if (store != nullptr) {
        store->StartCall();
        store->NoteReportWindow(window);
    }
    const refhost::SelectionRequest* spec = store_api::SelectionFromHandle(selection);
    if (spec != nullptr && !spec->items.empty()) {
        int32_t written = 0;
        for (int32_t item : spec->items) {
            if (written >= window.maxItems) break;
            ids[written++] = item;
        }
        if (store != nullptr) store->NoteReportItems(ids, written);
        return written;
    }
    return store != nullptr ? store->EnumerateItems(window.maxItems, ids) : 0;
}

}  // namespace

extern "C" {

int32_t HOSTAPI QueryRecords(void*, void* database, int32_t, void* buffer, int32_t recordType, int32_t count,
                             const int32_t* conditions, int32_t mode) {
    return host_faults::Guarded(
        "QueryRecords", 0, [&] { return AnswerQuery(database, buffer, recordType, count, conditions, mode); },
        store_api::StoreFault(database));
}

int32_t HOSTAPI EnumerateItems(void*, void* database, const void* options, void* selection, int32_t* ids) {
    return host_faults::Guarded(
        "EnumerateItems", 0, [&] { return ListItems(database, options, selection, ids); },
        store_api::StoreFault(database));
}

}  // extern "C"

namespace refhost {

int64_t CountItemsWithAssignments(void* database, int32_t itemsToList) {
    ReportStore* store = store_api::StoreOfHandle(database);
    if (store == nullptr) return -1;
    store->StartCall();
    store->NoteItemsToList(itemsToList);
    return store->CountItemsWithAssignments();
}

}  // namespace refhost
