/* A store file: any --db value that names no other kind of store. A report
 * opens it read-only, so that a report never changes the user's data. */
#include "sqlite_kind.h"

#include "item_batches.h"
#include "store_connection.h"

namespace sqlite_store {
namespace {

bool NamesAnyPath(const std::string&) { return true; }

ReportStore* OpenForReport(const std::string& path, std::string& error, KeptError& failure) {
    StoreConnection* connection = OpenConnection(path, false, error, &failure);
    if (connection != nullptr) ReadAheadOnWorkers(*connection);
    return connection;
}

bool Create(const std::string& path, const std::string& timeZone, std::string& error, KeptError& failure) {
    return CreateStoreFile(path, timeZone, error, &failure);
}

/* SQLite tells a busy file when it opens or writes it (LastFailureWasBusy);
 * a kept report error is never a lock wait of its own. */
bool IsBusyError(const std::string&, const std::string&) { return false; }

std::string SchemaVersionQuery() { return "SELECT CAST(user_version AS TEXT) FROM pragma_user_version"; }

std::string SchemaVersionUpdate(int64_t version) { return "PRAGMA user_version = " + std::to_string(version); }

}  // namespace

const StoreKind kStoreKind = {NamesAnyPath, OpenForReport, Create,  MakeWriter,         LastFailureWasBusy,
                              IsBusyError,  BusyText,      nullptr, SchemaVersionQuery, SchemaVersionUpdate};

}  // namespace sqlite_store
