/* A server store: a report reads it in one read-only transaction. */
#include "pg_kind.h"

#include "pg_connection.h"
#include "pg_schema.h"
#include "pg_uri.h"
#include "pg_writer.h"

namespace pg_store {
namespace {

store_common::ReportStore* OpenForReport(const std::string& uri, std::string& error, store_common::KeptError& failure) {
    return OpenPgConnection(uri, true, error, &failure);
}

bool Create(const std::string& uri, const std::string& timeZone, std::string& error,
            store_common::KeptError& failure) {
    return CreatePgStore(uri, timeZone, error, &failure);
}

// Each call makes a new writer, owned by the caller.
std::unique_ptr<store_common::WriterBackend> MakeWriter() {
    return std::unique_ptr<store_common::WriterBackend>(new PgWriter());
}

// Both must match: the SQLSTATE is read as a lock wait only for an error kept under this backend's
// name, so the same code from another backend gives false.
bool IsLockWait(const std::string& backend, const std::string& code) {
    return backend == "PostgreSQL" && code == "55P03";
}

std::string SchemaVersionQuery() { return std::string("SELECT CAST(schema_version AS text) FROM ") + kStoreMarkTable; }

std::string SchemaVersionUpdate(int64_t version) {
    // There is no WHERE clause, so every row of the table takes the version; 3 gives "SET
    // schema_version = 3".
    return std::string("UPDATE ") + kStoreMarkTable + " SET schema_version = " + std::to_string(version);
}

}  // namespace

// The entries are matched by position, so their order must follow StoreKind's members.
// LockWaitMessage and SchemaVersionQuery share a signature, and swapping them would still compile.
// The header's extern declaration gives this const object external linkage.
const store_common::StoreKind kStoreKind = {IsPostgresUri,      OpenForReport,      Create,
                                            MakeWriter,         LastFailureWasLockWait,
                                            IsLockWait,         LockWaitMessage,
                                            SetStatementTimeout, SchemaVersionQuery, SchemaVersionUpdate};

}  // namespace pg_store

namespace refhost {

bool IsServerStore(const std::string& database) { return pg_store::IsPostgresUri(database); }

bool CheckServerUri(const std::string& uri, std::string& error) { return pg_store::CheckUri(uri, error); }

// A constant answer: no server is contacted.
bool HasServerStores() { return true; }

}  // namespace refhost
