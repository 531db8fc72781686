/* See pg_connection.h beside this file. */
#ifndef HOSTLIBS_WINDOWS_NO_SERVER_STORE_PG_NAMES_H
#define HOSTLIBS_WINDOWS_NO_SERVER_STORE_PG_NAMES_H

#include "pg_connection.h"
#include "reference_host.h"

namespace pg_store {

bool ReadStoreNames(PgConnection& connection, refhost::StoreNames& names);

}  // namespace pg_store

#endif
