/* The limit versions of one scope and characteristic, as the limit lookups
 * read them; a read-only connection keeps them. */
#ifndef HOSTLIBS_SQLITE_STORE_LIMIT_VERSIONS_H
#define HOSTLIBS_SQLITE_STORE_LIMIT_VERSIONS_H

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
