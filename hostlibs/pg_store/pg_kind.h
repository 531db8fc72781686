/* The PostgreSQL store as a kind of store: a database on a server, named by
 * a postgresql:// or postgres:// URI. */
#ifndef HOSTLIBS_PG_STORE_PG_KIND_H
#define HOSTLIBS_PG_STORE_PG_KIND_H

#include "store_backend.h"

namespace pg_store {

extern const store_common::StoreKind kStoreKind;

}  // namespace pg_store

#endif
