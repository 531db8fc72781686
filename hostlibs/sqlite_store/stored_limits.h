/* The limit versions a SQLite connection reads for the limit lookups and
 * for counts of one scope's and characteristic's limits; a read-only
 * connection keeps those it has read, so later sets of the same pair query
 * nothing. */
#ifndef HOSTLIBS_SQLITE_STORE_STORED_LIMITS_H
#define HOSTLIBS_SQLITE_STORE_STORED_LIMITS_H

#include <cstdint>
#include <memory>

#include "column_maps.h"
#include "store_connection.h"

namespace sqlite_store {

/* The versions of a scope's and characteristic's limits in `table`, kept
 * by a read-only connection once read; null, with the error kept, when they
 * cannot be read. The caller holds the connection's lock. */
std::shared_ptr<const LimitVersions> CachedVersionsOf(StoreConnection& connection, const TableMap& table,
                                                      int32_t scopeId, int32_t characteristicId);
/* The number of versions of `table` (spec_limits or secondary_limits) for
 * the scope and characteristic; false when they cannot be read. */
bool CountLimitVersions(StoreConnection& connection, const TableMap& table, int32_t scopeId,
                        int32_t characteristicId, int32_t& count);

}  // namespace sqlite_store

#endif
