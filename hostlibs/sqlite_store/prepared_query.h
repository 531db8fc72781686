/* A query of one shape prepared on a SQLite connection: its plan and the
 * statement SQLite made of the plan's SQL. */
#ifndef HOSTLIBS_SQLITE_STORE_PREPARED_QUERY_H
#define HOSTLIBS_SQLITE_STORE_PREPARED_QUERY_H

#include <sqlite3.h>

#include "query_translation.h"

namespace sqlite_store {

// The store is written over the shared column maps, plans and read-ahead.
using namespace store_common;

struct PreparedQuery : QueryPlan {
    sqlite3_stmt* statement = nullptr;
};

}  // namespace sqlite_store

#endif
