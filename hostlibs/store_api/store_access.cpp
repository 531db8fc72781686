/* The store API of a host program, for every backend: opening a store for a
 * report (read-only, so that a report never changes the user's data) and
 * what a report connection tells after a run, creating a store, and the
 * tables a user may fill. */
#include "reference_host.h"
#include "store_handles.h"
#include "store_kinds.h"

namespace refhost {

// No path or handle comes in here, so the kinds are asked one after another, and a single yes
// decides. The answer therefore does not say which backend was busy.
bool LastStoreFailureWasBusy() {
    for (const store_common::StoreKind* kind : store_api::AllKinds())
        if (kind->lastFailureWasBusy()) return true;
    return false;
}

// The backend goes to each kind together with the code, because a number alone does not tell whose
// code it is.
bool IsLockWaitError(const StoreError& error) {
    for (const store_common::StoreKind* kind : store_api::AllKinds())
        if (kind->isBusyError(error.backend, error.code)) return true;
    return false;
}

std::string BusyStoreMessage(const std::string& database) {
    return database + ": " + store_api::KindOf(database).busyMessage();
}

void SetServerStatementTimeout(int32_t seconds) {
    // A kind may leave setStatementTimeout null; it is skipped, and the call then has no effect on
    // that kind.
    for (const store_common::StoreKind* kind : store_api::AllKinds())
        if (kind->setStatementTimeout != nullptr) kind->setStatementTimeout(seconds);
}

void* OpenStoreForReport(const std::string& path, std::string& error) {
    StoreError ignored;
    return OpenStoreForReport(path, error, ignored);
}

// KindOf picks the backend from the path. A connection that opens goes into the registry, which
// owns it from then on: the handle returned must be given to CloseStore, which deletes the
// connection. On failure null is returned and nothing is registered.
void* OpenStoreForReport(const std::string& path, std::string& error, StoreError& storeError) {
    error.clear();
    store_common::KeptError failure;
    store_common::ReportStore* store = store_api::KindOf(path).openForReport(path, error, failure);
    // Copied whether or not the store opened, so that storeError does not keep the error of an
    // earlier call.
    storeError = failure.error();
    return store != nullptr ? store_api::RegisterStore(store) : nullptr;
}

void CloseStore(void* database) { store_api::CloseRegisteredStore(database); }

// A handle that names no open connection gives a default StoreError. The caller gets no separate
// sign that the handle was not found.
StoreError StoreErrorOf(void* database) {
    store_common::ReportStore* store = store_api::StoreOfHandle(database);
    return store != nullptr ? store->Error().error() : StoreError();
}

void ClearStoreError(void* database) {
    if (store_common::ReportStore* store = store_api::StoreOfHandle(database)) store->Error().Clear();
}

StoreTraffic TrafficOf(void* database) {
    const store_common::ReportStore* store = store_api::StoreOfHandle(database);
    return store != nullptr ? store->Traffic() : StoreTraffic();
}

bool ReadStoreNames(void* database, StoreNames& names) {
    // Reset before the lookup, so that a closed handle leaves no names of another store behind.
    names = StoreNames();
    store_common::ReportStore* store = store_api::StoreOfHandle(database);
    return store != nullptr && store->ReadNames(names);
}

void ExpectStoreNames(void* database) {
    if (store_common::ReportStore* store = store_api::StoreOfHandle(database)) store->NoteNamesWanted();
}

bool QueryStore(void* database, const std::string& sql, const std::vector<std::string>& parameters,
                const std::function<void(const std::vector<std::string>&)>& row, std::string& error) {
    store_common::ReportStore* store = store_api::StoreOfHandle(database);
    if (store != nullptr) return store->RunSql(sql, parameters, row, error);
    // Only the missing connection is reported here; for an open one RunSql has charge of the error
    // text.
    error = "no store is open";
    return false;
}

bool CreateStore(const std::string& path, std::string& error) {
    StoreError ignored;
    return CreateStore(path, error, ignored);
}

bool ReadStoreTimeZone(void* database, std::string& timeZone) {
    timeZone.clear();
    store_common::ReportStore* store = store_api::StoreOfHandle(database);
    return store != nullptr && store->ReadTimeZone(timeZone);
}

bool CreateStore(const std::string& path, std::string& error, StoreError& storeError) {
    return CreateStore(path, std::string(), error, storeError);
}

// The other overloads end here. As in OpenStoreForReport, storeError is written on success too,
// which replaces what it held before.
bool CreateStore(const std::string& path, const std::string& timeZone, std::string& error, StoreError& storeError) {
    error.clear();
    store_common::KeptError failure;
    const bool created = store_api::KindOf(path).create(path, timeZone, error, failure);
    storeError = failure.error();
    return created;
}

// The names come in the order of store_common::Tables(), with items first. The import log's tables
// are not among them; the store check adds those itself.
std::vector<std::string> TableNames() {
    std::vector<std::string> names;
    for (const store_common::TableMap& table : store_common::Tables()) names.push_back(table.name);
    return names;
}

std::vector<std::string> TableColumns(const std::string& table) {
    std::vector<std::string> columns;
    const store_common::TableMap* map = store_common::TableByName(table);
    // An empty list means an unknown table, since each mapped table has at least one column.
    if (map == nullptr) return columns;
    for (const store_common::ColumnMap& column : map->columns) columns.push_back(column.name);
    return columns;
}

std::vector<ColumnInfo> DescribeTable(const std::string& table) {
    std::vector<ColumnInfo> columns;
    const store_common::TableMap* map = store_common::TableByName(table);
    if (map == nullptr) return columns;
    for (const store_common::ColumnMap& column : map->columns) {
        // These are words for the user, apart from the SQL types of DeclaredType. For items,
        // item_id gives integer and required, and name gives text and not required.
        const char* type = column.kind == store_common::ColumnKind::Int32    ? "integer"
                           : column.kind == store_common::ColumnKind::Double ? "real"
                                                                              : "text";
        columns.push_back({column.name, type, column.required});
    }
    return columns;
}

}  // namespace refhost
