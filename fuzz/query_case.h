/* A sequence of record-store calls on the small store from fuzz input: up to
 * eight QueryRecords calls (any record type, ConditionArray, count and mode;
 * a step may repeat the one before with its mode, count, a condition or a
 * comparand changed, as a report's count-then-fetch does) and per-sample
 * limit lookups. Each case opens the store afresh, so that whatever the
 * store keeps from one call to the next starts empty and a finding replays
 * from its input alone.
 *
 * Every buffer holds exactly the records the call may touch (its templates,
 * or `count` records for a fetch; a fetch of more than the table holds gets
 * room for the whole table) between guard bytes. Checked for each call:
 * nothing is written outside the records, an SQL error comes back as "found
 * nothing", and the result and the records written are those of the plain
 * SQL answer (QueryOracle); a fetch writes nothing past its result, a count
 * and a fetch that finds nothing write nothing at all. */
#ifndef FUZZ_QUERY_CASE_H
#define FUZZ_QUERY_CASE_H

#include <cstddef>
#include <cstdint>

#include "row_checks.h"

namespace fuzzcase {

/* Sends SQLite's error log to the checks; call before SQLite is used. */
void WatchSqlErrors();

rowcheck::Findings RunQueryCase(const uint8_t* data, size_t size);

}  // namespace fuzzcase

#endif
