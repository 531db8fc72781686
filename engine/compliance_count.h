/* Sampling compliance count and the evaluation sequence of a characteristic. */
#ifndef ENGINE_COMPLIANCE_COUNT_H
#define ENGINE_COMPLIANCE_COUNT_H

#include <cstdint>

#include "records.h"

/* Due counts of a characteristic without samples: every due sample missed.
 * Returns 1. */
int32_t EstimateWithoutSamples(void* owner, ComplianceRow* row, int32_t windowStart, int32_t windowEnd);

/* Runs the count, the value statistics and the limit fractions over the
 * fetched samples, polling for a cancel between the stages; both limit sets
 * are closed on every path. Returns 1; a cancel shows in cancelRequested. */
int32_t EvaluateCharacteristic(void* owner, void* database, const void* options, ComplianceRow* row,
                               int32_t windowStart, int32_t windowEnd, int32_t intervalStart, int32_t intervalEnd,
                               const SampleRecord* samples, int32_t sampleCount);

/* Result of the compliance count over one interval's samples. */
struct ComplianceCount {
    int32_t takenCount;
    int32_t missedCount;
};

/* The count itself: first due, walk and tail. */
ComplianceCount CountCompliance(const ComplianceRow* row, int32_t windowStart, int32_t windowEnd,
                                int32_t intervalEnd, const SampleRecord* samples, int32_t sampleCount);

#endif
