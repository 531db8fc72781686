/* Item processing: one item's intervals, requirements and characteristics
 * into detail rows of the ResultStore. */
#ifndef ENGINE_ITEM_PROCESSING_H
#define ENGINE_ITEM_PROCESSING_H

#include <cstdint>

#include "observed_count.h"
#include "records.h"

/* The KRVSREQ_SREQ_COMPLIANCE_PRCS export. Returns the rows appended. */
int32_t ProcessItem(void* owner, void* database, const void* options, int32_t itemId, const int32_t* scopeIds,
                    int32_t scopeCount, const int32_t* characteristicIds, int32_t characteristicCount,
                    int32_t windowStart, int32_t windowEnd);

/* The walks. Each passes its record buffer as the query template and leaves
 * the record found in it, so the next call moves on from there. */
int32_t FindAssignmentAt(void* owner, void* database, AssignmentRecord& assignment, int32_t& requirementSetValue);
int32_t NextAssignment(void* owner, void* database, AssignmentRecord& assignment, int32_t& requirementSetValue);
int32_t NextRequirement(void* owner, void* database, RequirementRecord& requirement);
int32_t NextCharacteristic(void* owner, void* database, int32_t scopeId, CharacteristicLinkRecord& link,
                           int32_t specLimitsRequired);

#endif
