/* The timeline behind one detail row: the engine's own compliance count run
 * again on the store's samples of the row, with an observer that turns each
 * of its decisions into an event. The totals come from the same count, so
 * they equal the row's counts. */
#ifndef SREQ_REPORT_ROW_EXPLANATION_H
#define SREQ_REPORT_ROW_EXPLANATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "tovsreqcompliance.h"

namespace sreq {

enum class EventKind {
    FirstDueMet,     // the first due met by `sample`; `passedOver` used up with it up to the first-due time
    FirstDueMissed,  // no sample by the first-due time `time`
    OnTime,          // `sample` met the due step (reference, bound]; `passedOver` used up with it
    Late,            // `sample` came after the bound; the due times missed before it are the Missed event before
    SameSubgroup,    // `sample` skipped: it belongs to the reference subgroup
    Missed           // `count` due times, `period` apart, from `time` to `last`
};

/* Why due times were missed: passed before a late sample, between the last
 * reference and the interval end, or a characteristic without samples. */
enum class MissedCause { BeforeLate, Tail, NoSamples };

struct SampleMark {
    int32_t time = 0;
    int32_t subgroup = 0;
};

struct TimelineEvent {
    EventKind kind = EventKind::Missed;
    int64_t time = 0;        // a sample's time, or a due time
    SampleMark sample;       // sample events
    std::vector<SampleMark> passedOver;
    int64_t referenceTime = 0;  // due steps: the reference the step started from
    int64_t bound = 0;          // due steps: reference + period; first due: the first-due time
    int64_t lateness = 0;       // Late: sample time - bound
    int64_t last = 0;           // Missed: the last due time of the run
    int64_t count = 0;          // Missed: due times in the run
    int32_t period = 0;         // Missed: time between them
    MissedCause cause = MissedCause::Tail;
};

struct RowExplanation {
    ComplianceRow row;  // the module's detail row
    int32_t intervalEnd = 0;
    int32_t sampleCount = 0;  // samples the count walked
    int64_t due = 0, taken = 0, late = 0, missed = 0;
    std::vector<TimelineEvent> events;  // in time order
};

/* Explains `row`, a detail row of a report over [windowStart, windowEnd]
 * (the window end as the module used it), from the store `database`. */
RowExplanation ExplainRow(void* database, const ComplianceRow& row, int32_t windowStart, int32_t windowEnd);

/* Empty when the explanation's totals and events agree with the row;
 * otherwise a one-line description of the first disagreement. */
std::string CheckAgainstRow(const RowExplanation& explanation);

/* "first_due_met", "missed", ...: the names the outputs use. */
const char* EventKindName(EventKind kind);
const char* MissedCauseName(MissedCause cause);

/* A time of the timeline as ISO-8601 UTC; times outside the store's range
 * (a bound past 2068) as the number of seconds. */
std::string TimelineTime(int64_t time);

}  // namespace sreq

#endif
