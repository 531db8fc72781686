/* See pg_connection.h beside this file. */
#ifndef HOSTLIBS_WINDOWS_NO_SERVER_STORE_PG_QUERIES_H
#define HOSTLIBS_WINDOWS_NO_SERVER_STORE_PG_QUERIES_H

#include <cstdint>

#include "column_maps.h"
#include "pg_connection.h"

namespace pg_store {

// Declares the record, item and limit queries of a server store, so callers build without libpq;
// the definitions beside it return fixed empty results.
int32_t QueryRecords(PgConnection& connection, const store_common::TableMap& table, unsigned char* buffer,
                     int32_t count, const int32_t* conditions, int32_t mode);
void NoteReportWindow(PgConnection& connection, const void* options);
int32_t EnumerateItems(PgConnection& connection, int32_t maxItems, int32_t* ids);
void NoteReportItems(PgConnection& connection, const int32_t* ids, int32_t count);
// Gives -1, not 0, so the result differs from a count of no items.
int64_t CountItemsWithAssignments(PgConnection& connection);

void* OpenLimitSet(const store_common::TableMap& table, PgConnection& connection, const void* samples, int32_t count);
// False for every pointer, in line with OpenLimitSet, which returns only null.
bool IsLimitSet(const void* set);
int32_t GetLimits(const store_common::TableMap& table, void* set, int32_t index, void* record);
void CloseLimitSet(void* set);

}  // namespace pg_store

#endif
