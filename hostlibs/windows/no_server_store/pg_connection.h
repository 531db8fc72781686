/* The Windows build has no PostgreSQL store: no PostgreSQL client library is
 * built for it. This folder stands in for the parts of pg_store/ that the
 * rest of the reference host names, without libpq: no handle is ever a
 * server connection, and every way to open or create a server store fails
 * with kNoServerStore. */
#ifndef HOSTLIBS_WINDOWS_NO_SERVER_STORE_PG_CONNECTION_H
#define HOSTLIBS_WINDOWS_NO_SERVER_STORE_PG_CONNECTION_H

#include <cstdint>
#include <string>

#include "kept_error.h"

namespace pg_store {

extern const char* const kNoServerStore;  // "this build has no PostgreSQL store"

/* Never made: the fields the rest of the host reads of one. */
struct PgConnection {
    void* conn = nullptr;
    store_common::KeptError error;
    int64_t roundTrips = 0;
    int64_t itemsReadAhead = 0;
};

PgConnection* OpenPgConnection(const std::string& uri, bool report, std::string& error,
                               store_common::KeptError* failure = nullptr);
void ClosePgConnection(PgConnection* connection);
/* Null for every handle. */
PgConnection* PgConnectionFromHandle(void* database);

}  // namespace pg_store

#endif
