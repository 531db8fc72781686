/* The engine's compliance count as a host program may run it again: the
 * observer that is told of each decision of the count, the count and the
 * estimate of a characteristic without samples, and the sample queries that
 * feed them. The engine declares these here and nowhere else; the rest of the
 * engine stays behind its own headers in engine/. */
#ifndef OBSERVED_COUNT_H
#define OBSERVED_COUNT_H

#include <cstdint>

#include "records.h"

/* One decision of the count, as an observer sees it. Times are formed in 64
 * bits as the count forms them; sample indexes address the samples the count
 * was given. */
enum CountStepKind : int32_t {
    COUNT_FIRST_DUE_MET = 1,  // samples firstSample..lastSample at or before dueTime; lastSample the reference
    COUNT_FIRST_DUE_MISSED,   // no sample at or before the first-due time dueTime
    COUNT_ON_TIME,            // firstSample within (referenceTime, dueTime], used up through lastSample
    COUNT_LATE,               // firstSample after dueTime; missedCount due times passed before it
    COUNT_SAME_SUBGROUP,      // firstSample skipped: it belongs to the reference subgroup
    COUNT_TAIL,               // missedCount due times after referenceTime up to the interval end
    COUNT_NO_SAMPLES          // the estimate: missedCount due times, one period apart after referenceTime
};

struct CountStep {
    int32_t kind;           // a CountStepKind
    int32_t firstSample;    // -1 when the step concerns no sample
    int32_t lastSample;     // -1 when the step concerns no sample
    int64_t referenceTime;  // the reference time before the step
    int64_t dueTime;        // the first-due time, or the step's bound (reference time + period)
    int64_t missedCount;    // due times this step counts as missed
};

/* An optional listener to the count, told of every decision it makes, in
 * the order it makes them. A null observer leaves the count as it is. */
struct CountObserver {
    void (*onStep)(void* context, const CountStep& step);
    void* context;
};

/* Due counts of a characteristic without samples: every due sample missed. */
void EstimateWithoutSamples(ComplianceRow* row, int32_t windowStart, int32_t windowEnd,
                            const CountObserver* observer = nullptr);

/* Result of the compliance count over one interval's samples. */
struct ComplianceCount {
    int32_t takenCount;
    int32_t missedCount;
};

/* The count itself: first due, walk and tail. */
ComplianceCount CountCompliance(const ComplianceRow* row, int32_t windowStart, int32_t windowEnd,
                                int32_t intervalEnd, const SampleRecord* samples, int32_t sampleCount,
                                const CountObserver* observer = nullptr);

/* The samples of one characteristic in [intervalStart, intervalEnd]: how many
 * there are, and up to fetchCount of them into `samples` in time order.
 * `samples` holds fetchCount + 1 records: the query's two bound records are
 * written into it before the fetch. */
int32_t CountSamples(void* owner, void* database, const SampleRecord& sampleTemplate, int32_t intervalStart,
                     int32_t intervalEnd);
int32_t FetchSamples(void* owner, void* database, const SampleRecord& sampleTemplate, int32_t intervalStart,
                     int32_t intervalEnd, SampleRecord* samples, int32_t fetchCount);

#endif
