/* The server store of a build without a PostgreSQL client: a postgresql://
 * URI is still told from a file name (so it is never taken for one), and
 * everything that would reach a server says that this build has none. */
#include <cstring>

#include "pg_connection.h"
#include "pg_names.h"
#include "pg_queries.h"
#include "pg_schema.h"
#include "pg_uri.h"
#include "pg_writer.h"

namespace pg_store {

const char* const kNoServerStore = "this build has no PostgreSQL store";

bool IsPostgresUri(const std::string& text) {
    return text.compare(0, 13, "postgresql://") == 0 || text.compare(0, 11, "postgres://") == 0;
}

bool CheckUri(const std::string&, std::string& error) {
    error = kNoServerStore;
    return false;
}

PgConnection* OpenPgConnection(const std::string&, bool, std::string& error, store_common::KeptError*) {
    error = kNoServerStore;
    return nullptr;
}

void ClosePgConnection(PgConnection*) {}

PgConnection* PgConnectionFromHandle(void*) { return nullptr; }

bool CreatePgStore(const std::string&, std::string& error, store_common::KeptError*) {
    error = kNoServerStore;
    return false;
}

/* Reached only through a PgConnection, of which there is none. */
bool ReadStoreNames(PgConnection&, refhost::StoreNames&) { return false; }
int32_t QueryRecords(PgConnection&, const store_common::TableMap&, unsigned char*, int32_t, const int32_t*, int32_t) {
    return 0;
}
void NoteReportWindow(PgConnection&, const void*) {}
int32_t EnumerateItems(PgConnection&, int32_t, int32_t*) { return 0; }
void NoteReportItems(PgConnection&, const int32_t*, int32_t) {}
int64_t CountItemsWithAssignments(PgConnection&) { return -1; }
void* OpenLimitSet(const store_common::TableMap&, PgConnection&, const void*, int32_t) { return nullptr; }
bool IsLimitSet(const void*) { return false; }
int32_t GetLimits(const store_common::TableMap&, void*, int32_t, void*) { return 0; }
void CloseLimitSet(void*) {}

/* A writer never gets a connection: Open and Create fail, and so does
 * everything after them. */
PgWriter::~PgWriter() {}
bool PgWriter::Open(const std::string&, std::string& error) {
    error = kNoServerStore;
    return false;
}
bool PgWriter::Create(const std::string& uri, std::string& error) { return Open(uri, error); }
bool PgWriter::Begin(std::string& error) { return Open("", error); }
bool PgWriter::Insert(const std::string&, const std::vector<std::string>&, const std::vector<std::string>&,
                      std::string& error) {
    return Open("", error);
}
bool PgWriter::NextFreeKey(const std::string&, int32_t&, std::string& error) { return Open("", error); }
bool PgWriter::UndefinedReferences(const std::string&, std::vector<refhost::UndefinedReference>&,
                                   std::string& error) {
    return Open("", error);
}
bool PgWriter::Commit(std::string& error) { return Open("", error); }
void PgWriter::Rollback() {}
bool PgWriter::FailedInTheServer() const { return false; }

}  // namespace pg_store

namespace refhost {

bool HasServerStores() { return false; }

}  // namespace refhost
