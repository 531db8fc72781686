/* Opening a store for a report: read-only, so that a report never changes
 * the user's data. The connection keeps the first error SQLite met, for the
 * host program to check after the run. */
#include "reference_host.h"
#include "store_connection.h"

namespace refhost {

void* OpenStoreForReport(const std::string& path, std::string& error) {
    StoreError ignored;
    return OpenStoreForReport(path, nullptr, error, ignored);
}

void* OpenStoreForReport(const std::string& path, const char* sqliteVfs, std::string& error,
                         StoreError& storeError) {
    error.clear();
    store_common::KeptError failure;
    void* database = sqlite_store::OpenConnection(path, false, error, sqliteVfs, &failure);
    storeError = failure.error();
    return database;
}

void CloseStore(void* database) { sqlite_store::CloseConnection(sqlite_store::ConnectionFromHandle(database)); }

StoreError StoreErrorOf(void* database) {
    const sqlite_store::StoreConnection* connection = sqlite_store::ConnectionFromHandle(database);
    return connection != nullptr ? connection->error.error() : StoreError();
}

void ClearStoreError(void* database) {
    sqlite_store::StoreConnection* connection = sqlite_store::ConnectionFromHandle(database);
    if (connection != nullptr) connection->error.Clear();
}

}  // namespace refhost
