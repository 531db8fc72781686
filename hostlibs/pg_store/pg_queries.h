/* The host functions of the record store over a PostgreSQL connection: the
 * module's query contract answered with the same records as the SQLite
 * store gives. On a report connection an item's questions are answered from
 * its records read ahead (item_ahead.h); every other question is translated
 * through the column map into one statement, comparands bound. */
#ifndef HOSTLIBS_PG_STORE_PG_QUERIES_H
#define HOSTLIBS_PG_STORE_PG_QUERIES_H

#include <cstdint>

#include "column_maps.h"
#include "pg_connection.h"

namespace pg_store {

/* QueryRecords on this store over `table`, the record type's map, once the
 * host function has checked its arguments (as for either store). */
int32_t QueryRecords(PgConnection& connection, const store_common::TableMap& table, unsigned char* buffer,
                     int32_t count, const int32_t* conditions, int32_t mode);
/* Notes the window of the report that enumerates its items (ReportOptions),
 * for reading samples ahead. */
void NoteReportWindow(PgConnection& connection, const void* options);
/* The items with assignments, at most `maxItems`, by ascending id. */
int32_t EnumerateItems(PgConnection& connection, int32_t maxItems, int32_t* ids);
/* Notes the items the report takes, in its order: a question about one
 * reads it and the next few ahead. */
void NoteReportItems(PgConnection& connection, const int32_t* ids, int32_t count);
/* Every item with an assignment; -1 with the error kept when it cannot tell. */
int64_t CountItemsWithAssignments(PgConnection& connection);

/* Per-sample limit lookups (spec_limits or secondary_limits). */
void* OpenLimitSet(const store_common::TableMap& table, PgConnection& connection, const void* samples, int32_t count);
/* Whether `set` is an open set of this store's. */
bool IsLimitSet(const void* set);
int32_t GetLimits(const store_common::TableMap& table, void* set, int32_t index, void* record);
void CloseLimitSet(void* set);

}  // namespace pg_store

#endif
