/* The PostgreSQL store as a kind of store: a database on a server, named by
 * a postgresql:// or postgres:// URI. */
#ifndef HOSTLIBS_PG_STORE_PG_KIND_H
#define HOSTLIBS_PG_STORE_PG_KIND_H

#include <cstdint>
#include <string>

#include "store_backend.h"

namespace pg_store {

extern const store_common::StoreKind kStoreKind;

/* The statement timeout of connections opened from now on. */
void SetStatementTimeout(int32_t seconds);
/* Whether the last error kept since a connection was opened was a lock
 * held past the wait (SQLSTATE 55P03); its message, "the store is busy:
 * ... try again ...". */
bool LastFailureWasLockWait();
std::string LockWaitMessage();

}  // namespace pg_store

#endif
