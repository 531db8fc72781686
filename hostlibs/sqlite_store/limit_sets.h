/* What the limit lookups (limit_sets.cpp) offer the rest of the store: the
 * versions of one scope and characteristic, which a read-only connection keeps. */
#ifndef HOSTLIBS_SQLITE_STORE_LIMIT_SETS_H
#define HOSTLIBS_SQLITE_STORE_LIMIT_SETS_H

#include <cstdint>

#include "column_maps.h"
#include "store_connection.h"

namespace sqlite_store {

/* The number of versions of `table` (spec_limits or secondary_limits) for
 * the scope and characteristic; false when they cannot be read. */
bool CountLimitVersions(StoreConnection& connection, const TableMap& table, int32_t scopeId,
                        int32_t characteristicId, int32_t& count);

}  // namespace sqlite_store

#endif
