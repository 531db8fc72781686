/* Sampling compliance count and the evaluation sequence of a characteristic. */
#ifndef ENGINE_COMPLIANCE_COUNT_H
#define ENGINE_COMPLIANCE_COUNT_H

#include <cstdint>

#include "observed_count.h"
#include "records.h"

/* Runs the count, the value statistics and the limit fractions over the
 * fetched samples of the interval that starts at row->intervalStart, polling
 * for a cancel between the stages; both limit sets are closed on every path.
 * A cancel shows in cancelRequested. */
void EvaluateCharacteristic(void* owner, void* database, const void* options, ComplianceRow* row,
                            int32_t windowStart, int32_t windowEnd, int32_t intervalEnd, const SampleRecord* samples,
                            int32_t sampleCount);

#endif
