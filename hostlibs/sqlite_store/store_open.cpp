/* Opening a store for a report: read-only, so that a report never changes
 * the user's data. */
#include "reference_host.h"
#include "store_connection.h"

namespace refhost {

void* OpenStoreForReport(const std::string& path, std::string& error) {
    error.clear();
    return sqlite_store::OpenConnection(path, false, error);
}

void CloseStore(void* database) { sqlite_store::CloseConnection(sqlite_store::ConnectionFromHandle(database)); }

}  // namespace refhost
