/* Sampling compliance count: how many samples were due over an interval, how
 * many were taken on time and how many missed; and the evaluation sequence
 * that runs the count and the value statistics with cancel polls between the
 * stages. Times are int32 in the host clock's unit; sums and differences that
 * can leave the int32 range are formed in 64 bits and every quotient of a span
 * by the sampling period truncates toward zero. */
#include "compliance_count.h"

#include <cstdint>

#include "host_services.h"
#include "module_state.h"
#include "record_store.h"
#include "value_statistics.h"

namespace {

/* A count formed in 64 bits, held to the int32 range. */
int32_t SaturateCount(int64_t count) {
    if (count > INT32_MAX) return INT32_MAX;
    if (count < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(count);
}

/* Whole periods in a span of time, truncated toward zero. */
int64_t WholePeriods(int64_t span, int32_t period) { return span / period; }

/* Whether a first due sample applies, and when it is due. */
int32_t FirstDueApplies(const ComplianceRow* row, int32_t windowStart, int32_t windowEnd, int64_t& firstDueTime) {
    firstDueTime = static_cast<int64_t>(row->intervalStart) + row->firstDueOffset;
    return row->intervalStart >= windowStart && row->firstDueOffset > 0 && firstDueTime < windowEnd;
}

void WriteCounts(ComplianceRow* row, const ComplianceCount& count) {
    row->missedCount = count.missedCount;
    row->takenCount = count.takenCount;
    row->expectedCount = SaturateCount(static_cast<int64_t>(count.takenCount) + count.missedCount);
    if (count.missedCount == 0)
        row->complianceRatio = 1.0;
    else if (row->expectedCount > 0)
        row->complianceRatio = static_cast<double>(count.takenCount) / row->expectedCount;
}

/* Index just past the samples from `index` on whose time is at most `bound`. */
int32_t SkipUpTo(const SampleRecord* samples, int32_t sampleCount, int32_t index, int64_t bound) {
    while (index < sampleCount && samples[index].sampleTime <= bound) ++index;
    return index;
}

/* Tells the observer, if any, of one decision of the count. */
void Observe(const CountObserver* observer, int32_t kind, int32_t firstSample, int32_t lastSample,
             int64_t referenceTime, int64_t dueTime, int64_t missedCount) {
    if (observer == nullptr) return;
    CountStep step;
    step.kind = kind;
    step.firstSample = firstSample;
    step.lastSample = lastSample;
    step.referenceTime = referenceTime;
    step.dueTime = dueTime;
    step.missedCount = missedCount;
    observer->onStep(observer->context, step);
}

void CloseLimitSets(LimitSets& sets) {
    CloseSpecLimitSet(sets.specSet);
    CloseSecondaryLimitSet(sets.secondarySet);
}

/* The value statistics, the capability indices and the limit fractions after
 * the count, with a cancel poll between them; returns 0 when a poll saw a
 * cancel. */
int32_t RunValueStages(void* owner, void* database, const ReportOptions* options, ComplianceRow* row,
                       const SampleRecord* samples, int32_t sampleCount, LimitSets& sets) {
    SummariseValues(options, row, samples, sampleCount);
    if (PollCancel(owner)) return 0;
    ComputeMeanAndDeviation(options, row, samples, sampleCount);
    if (PollCancel(owner)) return 0;
    OpenLimitsAndCapability(database, row, samples, sampleCount, sets);
    if (PollCancel(owner)) return 0;
    CountBeyondLimits(options, row, samples, sampleCount, sets);
    return 1;
}

}  // namespace

void EstimateWithoutSamples(ComplianceRow* row, int32_t windowStart, int32_t windowEnd,
                            const CountObserver* observer) {
    int64_t firstDueTime = 0;
    int64_t due = 0;
    if (FirstDueApplies(row, windowStart, windowEnd, firstDueTime)) {
        due = 1;
        Observe(observer, COUNT_FIRST_DUE_MISSED, -1, -1, row->intervalStart, firstDueTime, 1);
    }
    if (row->samplingPeriod > 0) {
        const int64_t periods = static_cast<int64_t>(row->intervalLength / row->samplingPeriod);
        due += periods;
        Observe(observer, COUNT_NO_SAMPLES, -1, -1, row->intervalStart,
                static_cast<int64_t>(row->intervalStart) + row->samplingPeriod, periods);
    }
    const int32_t dueCount = SaturateCount(due);
    row->expectedCount = dueCount;
    row->takenCount = 0;
    row->missedCount = dueCount;
    if (dueCount == 0) row->complianceRatio = 1.0;
}

namespace {

/* The count; the observer's calls are compiled in only when `kObserved`, so
 * the report's own count, which has no observer, stays as lean as without
 * one. */
template <bool kObserved>
ComplianceCount Count(const ComplianceRow* row, int32_t windowStart, int32_t windowEnd, int32_t intervalEnd,
                      const SampleRecord* samples, int32_t sampleCount, const CountObserver* observer) {
    const int32_t period = row->samplingPeriod;
    int64_t taken = 0;
    int64_t missed = 0;
    int64_t referenceTime = row->intervalStart;
    int32_t referenceSubgroup = 0;
    int32_t next = 0;

    int64_t firstDueTime = 0;
    if (FirstDueApplies(row, windowStart, windowEnd, firstDueTime)) {
        if (sampleCount > 0 && samples[0].sampleTime <= firstDueTime) {
            next = SkipUpTo(samples, sampleCount, 1, firstDueTime);
            taken = 1;
            if (kObserved) Observe(observer, COUNT_FIRST_DUE_MET, 0, next - 1, referenceTime, firstDueTime, 0);
            referenceTime = samples[next - 1].sampleTime;
            referenceSubgroup = samples[next - 1].subgroupId;
        } else {
            missed = 1;
            if (kObserved) Observe(observer, COUNT_FIRST_DUE_MISSED, -1, -1, referenceTime, firstDueTime, 1);
            referenceTime = firstDueTime;
        }
    }

    if (period > 0) {
        while (next < sampleCount) {
            const SampleRecord& sample = samples[next];
            if (sample.subgroupId == referenceSubgroup) {
                if (kObserved)
                    Observe(observer, COUNT_SAME_SUBGROUP, next, next, referenceTime, referenceTime + period, 0);
                ++next;
                continue;
            }
            const int64_t bound = referenceTime + period;
            const int32_t first = next;
            if (sample.sampleTime > bound) {
                const int64_t passed = WholePeriods(sample.sampleTime - referenceTime, period);
                missed += passed;
                ++next;
                if (kObserved) Observe(observer, COUNT_LATE, first, first, referenceTime, bound, passed);
            } else {
                next = SkipUpTo(samples, sampleCount, next + 1, bound);
                if (kObserved) Observe(observer, COUNT_ON_TIME, first, next - 1, referenceTime, bound, 0);
            }
            ++taken;
            referenceTime = samples[next - 1].sampleTime;
            referenceSubgroup = samples[next - 1].subgroupId;
        }
        // A reference after the interval end (a first due past it, missed
        // with no samples fetched) leaves no tail rather than a negative one.
        const int64_t tail =
            intervalEnd > referenceTime ? WholePeriods(static_cast<int64_t>(intervalEnd) - referenceTime, period) : 0;
        missed += tail;
        if (kObserved) Observe(observer, COUNT_TAIL, -1, -1, referenceTime, referenceTime + period, tail);
    }

    ComplianceCount count;
    count.takenCount = SaturateCount(taken);
    count.missedCount = SaturateCount(missed);
    return count;
}

}  // namespace

ComplianceCount CountCompliance(const ComplianceRow* row, int32_t windowStart, int32_t windowEnd,
                                int32_t intervalEnd, const SampleRecord* samples, int32_t sampleCount,
                                const CountObserver* observer) {
    if (observer != nullptr)
        return Count<true>(row, windowStart, windowEnd, intervalEnd, samples, sampleCount, observer);
    return Count<false>(row, windowStart, windowEnd, intervalEnd, samples, sampleCount, nullptr);
}

void EvaluateCharacteristic(void* owner, void* database, const void* options, ComplianceRow* row,
                            int32_t windowStart, int32_t windowEnd, int32_t intervalEnd, const SampleRecord* samples,
                            int32_t sampleCount) {
    LimitSets sets;
    sets.specSet = nullptr;
    sets.secondarySet = nullptr;
    const ComplianceCount count = CountCompliance(row, windowStart, windowEnd, intervalEnd, samples, sampleCount);
    if (!PollCancel(owner)) {
        WriteCounts(row, count);
        if (RunValueStages(owner, database, static_cast<const ReportOptions*>(options), row, samples, sampleCount,
                           sets))
            BeginBusy(0);
    }
    CloseLimitSets(sets);
}
