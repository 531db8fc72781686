/* A store file: any --db value that names no other kind of store. A report
 * opens it read-only, so that a report never changes the user's data. */
#include "sqlite_kind.h"

#include "store_connection.h"

namespace sqlite_store {
namespace {

bool NamesAnyPath(const std::string&) { return true; }

ReportStore* OpenForReport(const std::string& path, std::string& error, KeptError& failure) {
    return OpenConnection(path, false, error, &failure);
}

bool Create(const std::string& path, const std::string& timeZone, std::string& error, KeptError& failure) {
    return CreateStoreFile(path, timeZone, error, &failure);
}

}  // namespace

const StoreKind kStoreKind = {NamesAnyPath, OpenForReport, Create, MakeWriter};

}  // namespace sqlite_store
