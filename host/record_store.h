/* RecordStore: the host's record-store library, as the engine uses it.
 *
 * QueryRecords reads records of one record type. `buffer` holds records of the
 * type's fixed size end to end; the first is the template whose columns marked
 * in `conditions` are the comparands. `conditions` has CONDITION_COLUMNS int32
 * entries indexed by column number: 0 leaves the column out, the low byte picks
 * the test, CONDITION_ORDER_ASCENDING / _DESCENDING order the result. Mode
 * QUERY_FETCH writes at most `count` matches from slot 0 on and returns how many
 * (nothing found leaves the buffer as it was); QUERY_COUNT writes nothing, takes
 * `count` templates (2 for a between test) and returns the number of matches. */
#ifndef HOST_RECORD_STORE_H
#define HOST_RECORD_STORE_H

#include <stdint.h>

#include "host_call.h"

enum {
    CONDITION_COLUMNS = 48,
    CONDITION_EQUAL = 1,
    CONDITION_GREATER = 2,
    CONDITION_GREATER_OR_EQUAL = 3,
    CONDITION_LESS_OR_EQUAL = 5,
    CONDITION_BETWEEN = 9,
    CONDITION_TEST_MASK = 0xff,
    CONDITION_ORDER_ASCENDING = 0x100,
    CONDITION_ORDER_DESCENDING = 0x200,
    QUERY_FETCH = 0,
    QUERY_COUNT = 4
};

#ifdef __cplusplus
extern "C" {
#endif

int32_t HOSTAPI QueryRecords(void* owner, void* database, int32_t reserved, void* buffer, int32_t recordType,
                             int32_t count, const int32_t* conditions, int32_t mode);

/* Writes at most options->maxItems item ids to `ids`; returns how many. */
int32_t HOSTAPI EnumerateItems(void* owner, void* database, const void* options, void* selection, int32_t* ids);

/* dimension SELECTION_SCOPES or SELECTION_CHARACTERISTICS; what SELECTION_COUNT
 * (number of ids), SELECTION_IDS (address of the host's int32 ids, host-owned)
 * or SELECTION_GROUP (group value for lists built from the store). */
intptr_t HOSTAPI GetSelectionValue(void* selection, int32_t reserved1, int32_t reserved2, int32_t dimension,
                                   int32_t what);

/* Per-sample limit lookups over a fetched sample array. A get fills the
 * caller's zero-filled record for sample `index`; a nonzero first word means
 * limits were found. Close accepts 0. */
void* HOSTAPI OpenSpecLimitSet(void* database, const void* samples, int32_t count);
int32_t HOSTAPI GetSpecLimits(void* set, int32_t index, void* record);
void HOSTAPI CloseSpecLimitSet(void* set);
void* HOSTAPI OpenSecondaryLimitSet(void* database, const void* samples, int32_t count);
int32_t HOSTAPI GetSecondaryLimits(void* set, int32_t index, void* record);
void HOSTAPI CloseSecondaryLimitSet(void* set);

#ifdef __cplusplus
}
#endif

enum { SELECTION_SCOPES = 1, SELECTION_CHARACTERISTICS = 7 };
enum { SELECTION_COUNT = 2, SELECTION_IDS = 4, SELECTION_GROUP = 6 };

#endif
