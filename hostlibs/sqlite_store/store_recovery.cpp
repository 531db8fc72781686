/* Unfinished writes: telling that a store holds one, and rolling it back.
 * SQLite rolls a hot journal back on the first read of a connection that may
 * write; a report's read-only connection cannot, and refuses the file. */
#include "reference_host.h"
#include "store_connection.h"

namespace refhost {
namespace {

/* The first problem SQLite's integrity check finds, empty when none. */
std::string IntegrityProblem(sqlite_store::StoreConnection& connection) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(connection.db, "PRAGMA integrity_check(1)", -1, &statement, nullptr);
    std::string problem;
    if (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const char* result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        if (result == nullptr || std::string(result) != "ok") problem = result != nullptr ? result : "no answer";
    } else {
        problem = sqlite3_errmsg(connection.db);
    }
    sqlite3_finalize(statement);
    return problem;
}

}  // namespace
}  // namespace refhost

namespace sqlite_store {

bool RollBackUnfinishedWrite(const std::string& path) {
    if (!refhost::HasUnfinishedWrite(path)) return true;
    std::string ignored;
    delete OpenConnection(path, true, ignored);
    return !refhost::HasUnfinishedWrite(path);
}

}  // namespace sqlite_store

namespace refhost {

bool IsUnfinishedWrite(const StoreError& error) {
    return error.code == std::to_string(SQLITE_READONLY_ROLLBACK) ||
           error.code == std::to_string(SQLITE_READONLY_RECOVERY);
}

bool HasUnfinishedWrite(const std::string& path) {
    std::string error;
    store_common::KeptError failure;
    if (!sqlite_store::HeaderMarksOurStore(path)) return false;
    sqlite_store::StoreConnection* connection = sqlite_store::OpenConnection(path, false, error, &failure);
    delete connection;
    return connection == nullptr && IsUnfinishedWrite(failure.error());
}

Recovery RecoverStore(const std::string& path, std::string& message) {
    const bool unfinished = HasUnfinishedWrite(path);
    std::string error;
    sqlite_store::StoreConnection* connection = sqlite_store::OpenConnection(path, true, error);
    if (connection == nullptr) {
        message = error;
        return Recovery::Refused;
    }
    const std::string problem = IntegrityProblem(*connection);
    delete connection;
    if (!problem.empty()) {
        message = path + ": the integrity check failed: " + problem;
        return Recovery::Failed;
    }
    if (unfinished && HasUnfinishedWrite(path)) {
        message = path + ": the unfinished write could not be rolled back";
        return Recovery::Failed;
    }
    message = path + (unfinished ? ": rolled back an unfinished write; the store is intact"
                                 : ": nothing to recover; the store is intact");
    return unfinished ? Recovery::RolledBack : Recovery::NothingToRecover;
}

}  // namespace refhost
