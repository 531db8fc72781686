/* The names a PostgreSQL store gives its items, scopes, characteristics and
 * requirement sets, read on a report connection. */
#ifndef HOSTLIBS_PG_STORE_PG_NAMES_H
#define HOSTLIBS_PG_STORE_PG_NAMES_H

#include "pg_connection.h"
#include "reference_host.h"

namespace pg_store {

/* False on a store error, which the connection keeps. */
bool ReadStoreNames(PgConnection& connection, refhost::StoreNames& names);

}  // namespace pg_store

#endif
