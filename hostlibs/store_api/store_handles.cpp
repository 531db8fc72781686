/* The registry of open report connections. */
#include "store_handles.h"

#include <set>

namespace store_api {
namespace {

std::set<const void*>& OpenStores() {
    static std::set<const void*>* open = new std::set<const void*>();
    return *open;
}

}  // namespace

void* RegisterStore(store_common::ReportStore* store) {
    OpenStores().insert(store);
    return store;
}

void CloseRegisteredStore(void* database) {
    if (OpenStores().erase(database) == 0) return;
    delete static_cast<store_common::ReportStore*>(database);
}

store_common::ReportStore* StoreOfHandle(void* database) {
    if (database == nullptr || OpenStores().count(database) == 0) return nullptr;
    return static_cast<store_common::ReportStore*>(database);
}

store_common::ReportStore* StoreAfterItsRun(void* database) {
    store_common::ReportStore* store = StoreOfHandle(database);
    if (store != nullptr) store->EndReadingAhead();
    return store;
}

void KeepHostFault(void* database, const std::string& what, bool outOfMemory) {
    // A run that met a fault reads no further ahead: the error is the connection's alone.
    if (store_common::ReportStore* store = StoreAfterItsRun(database)) store->KeepHostFault(what, outOfMemory);
}

}  // namespace store_api
