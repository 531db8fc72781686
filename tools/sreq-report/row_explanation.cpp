/* Explaining a detail row: its samples fetched with the engine's own queries
 * and counted by the engine's own count, whose observer turns every decision
 * into a timeline event. */
#include "row_explanation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "observed_count.h"
#include "reference_host.h"

namespace sreq {

namespace {

// Replays the count behind one row and turns it into a timeline that can be checked. ExplainRow
// rebuilds the count's input from the row's keys; while the count runs it reports its steps to
// TimelineBuilder::Observe, which appends events. PutInTimeOrder then rearranges the finished
// list, and CheckAgainstRow compares the totals, the events and their order. The taken and missed
// totals come from the count's results but the events from its steps, so comparing them tests one
// against the other.
SampleMark Mark(const SampleRecord& sample) {
    SampleMark mark;
    mark.time = sample.sampleTime;
    mark.subgroup = sample.subgroupId;
    return mark;
}

/* Collects the count's decisions into the explanation's events. */
struct TimelineBuilder {
    // Stays null when the row has no samples; AddSampleStep reads through it, so a step that names
    // samples may come only after it is set.
    const SampleRecord* samples = nullptr;
    int32_t period = 0;
    RowExplanation* explanation = nullptr;

    // The reference points into the vector and is good only until the next Add, which may move the
    // events.
    TimelineEvent& Add(EventKind kind, int64_t time) {
        explanation->events.emplace_back();
        TimelineEvent& event = explanation->events.back();
        event.kind = kind;
        event.time = time;
        return event;
    }

    /* Due times `from`-th to `to`-th period after `reference`. */
    void AddMissed(int64_t reference, int64_t from, int64_t to, MissedCause cause) {
        // A missed count of 0 arrives as the range 1 to 0 and adds no event. Otherwise, with
        // reference 1000, period 100 and the range 1 to 3, the event runs from 1100 to 1300 with
        // count 3.
        if (to < from) return;
        TimelineEvent& event = Add(EventKind::Missed, reference + from * period);
        event.last = reference + to * period;
        event.count = to - from + 1;
        event.period = period;
        event.cause = cause;
    }

    // The event carries the step's first sample; the ones after it, up to and including
    // lastSample, are listed as passed over. A step with firstSample equal to lastSample passes
    // over none.
    void AddSampleStep(EventKind kind, const CountStep& step) {
        TimelineEvent& event = Add(kind, samples[step.firstSample].sampleTime);
        event.sample = Mark(samples[step.firstSample]);
        for (int32_t i = step.firstSample + 1; i <= step.lastSample; ++i) event.passedOver.push_back(Mark(samples[i]));
        event.referenceTime = step.referenceTime;
        event.bound = step.dueTime;
    }

    // Translates one decision of the count. A step of a kind not listed here adds no event.
    void OnStep(const CountStep& step) {
        switch (step.kind) {
            case COUNT_FIRST_DUE_MET: AddSampleStep(EventKind::FirstDueMet, step); break;
            case COUNT_FIRST_DUE_MISSED: Add(EventKind::FirstDueMissed, step.dueTime).bound = step.dueTime; break;
            case COUNT_ON_TIME: AddSampleStep(EventKind::OnTime, step); break;
            case COUNT_LATE:
                // The missed run goes in ahead of the late sample, which keeps them in this order
                // should their times be equal. It also leaves the Late event last in the list,
                // where the lateness is filled in through back(): a sample at 1350 for a due time
                // of 1100 is 250 late.
                AddMissed(step.referenceTime, 1, step.missedCount, MissedCause::BeforeLate);
                AddSampleStep(EventKind::Late, step);
                explanation->events.back().lateness = samples[step.firstSample].sampleTime - step.dueTime;
                ++explanation->late;
                break;
            case COUNT_SAME_SUBGROUP: AddSampleStep(EventKind::SameSubgroup, step); break;
            case COUNT_TAIL: AddMissed(step.referenceTime, 1, step.missedCount, MissedCause::Tail); break;
            case COUNT_NO_SAMPLES: AddMissed(step.referenceTime, 1, step.missedCount, MissedCause::NoSamples); break;
        }
    }

    // The observer takes a plain function and a context pointer, so this static function leads
    // back to the builder object.
    static void Observe(void* context, const CountStep& step) { static_cast<TimelineBuilder*>(context)->OnStep(step); }
};

/* Splits every run of missed due times at the times of the other events
 * that fall inside it, then orders the events by time; events of one time
 * keep the order the count gave them. */
void PutInTimeOrder(std::vector<TimelineEvent>& events) {
    // A run is sorted by its first due time alone. Left whole, it would put its later due times
    // ahead of samples that came between them.
    std::vector<int64_t> marks;
    for (const TimelineEvent& event : events)
        if (event.kind != EventKind::Missed) marks.push_back(event.time);
    std::sort(marks.begin(), marks.end());
    std::vector<TimelineEvent> split;
    for (const TimelineEvent& event : events) {
        if (event.kind != EventKind::Missed) {
            split.push_back(event);
            continue;
        }
        TimelineEvent rest = event;
        // Starts at the first mark strictly after the run's first due time. A run with period 0
        // has `last` equal to `time`, so no mark falls inside and the division below is not
        // reached.
        auto mark = std::upper_bound(marks.begin(), marks.end(), rest.time);
        for (; mark != marks.end() && *mark <= rest.last; ++mark) {
            // For a run from 1100 to 1500 with period 100 and one mark at 1250, this is 150 / 100
            // + 1 = 2: the piece covers 1100 and 1200, and the rest starts at 1300 with count 3. A
            // due time equal to the mark stays in the piece before it.
            const int64_t before = (*mark - rest.time) / rest.period + 1;  // due times up to the mark
            // The mark lies at the run's last due time, so there is nothing left to split off
            // behind it.
            if (before >= rest.count) continue;
            TimelineEvent piece = rest;
            piece.count = before;
            piece.last = rest.time + (before - 1) * rest.period;
            split.push_back(piece);
            rest.time += before * rest.period;
            rest.count -= before;
        }
        split.push_back(rest);
    }
    // Has to be stable: a missed due time and a sample can share a time, and then the count's own
    // order decides.
    std::stable_sort(split.begin(), split.end(),
                     [](const TimelineEvent& a, const TimelineEvent& b) { return a.time < b.time; });
    events.swap(split);
}

/* The row as item processing hands it to the count: its keys, and every
 * field from the counts on zero. */
ComplianceRow FreshRowCopy(const ComplianceRow& row) {
    ComplianceRow copy = row;
    // Relies on the order of the fields in ComplianceRow: what stands before takenCount survives
    // as input to the count, and takenCount and everything behind it is cleared.
    const size_t from = offsetof(ComplianceRow, takenCount);
    std::memset(reinterpret_cast<unsigned char*>(&copy) + from, 0, sizeof copy - from);
    return copy;
}

}  // namespace

RowExplanation ExplainRow(void* database, const ComplianceRow& row, int32_t windowStart, int32_t windowEnd) {
    RowExplanation explanation;
    explanation.row = row;
    // The length is a double, so its fraction is dropped, and the sum is made in 64 bits before it
    // is narrowed: start 1000 and length 3600.0 give 4600.
    explanation.intervalEnd = static_cast<int32_t>(static_cast<int64_t>(row.intervalStart) +
                                                   static_cast<int64_t>(row.intervalLength));
    TimelineBuilder builder;
    builder.period = row.samplingPeriod;
    builder.explanation = &explanation;
    // Holds the address of the local builder, which in turn points at `explanation`; both outlive
    // the calls below that use it.
    const CountObserver observer = {TimelineBuilder::Observe, &builder};

    SampleRecord sampleTemplate;
    // The three ids set below are the only fields of the template that are not zero.
    std::memset(&sampleTemplate, 0, sizeof sampleTemplate);
    sampleTemplate.scopeId = row.scopeId;
    sampleTemplate.itemId = row.itemId;
    sampleTemplate.characteristicId = row.characteristicId;
    // The count gets a copy to write to, so explanation.row keeps the module's figures for
    // CheckAgainstRow.
    ComplianceRow copy = FreshRowCopy(row);
    const int32_t counted = CountSamples(nullptr, database, sampleTemplate, row.intervalStart, explanation.intervalEnd);
    // A negative count is handled like an empty one. On this path the results are read from the
    // row copy, on the other from the returned count, and sampleCount stays 0.
    if (counted <= 0) {
        EstimateWithoutSamples(&copy, windowStart, windowEnd, &observer);
        explanation.taken = copy.takenCount;
        explanation.missed = copy.missedCount;
    } else {
        // As item processing sizes it: the samples and room for both bound records.
        std::vector<SampleRecord> samples(static_cast<size_t>(counted) + 1);
        std::memset(samples.data(), 0, samples.size() * sizeof(SampleRecord));
        const int32_t fetched = FetchSamples(nullptr, database, sampleTemplate, row.intervalStart,
                                             explanation.intervalEnd, samples.data(), counted);
        builder.samples = samples.data();
        explanation.sampleCount = fetched > 0 ? fetched : 0;
        const ComplianceCount count = CountCompliance(&copy, windowStart, windowEnd, explanation.intervalEnd,
                                                      samples.data(), fetched, &observer);
        explanation.taken = count.takenCount;
        explanation.missed = count.missedCount;
    }
    explanation.due = explanation.taken + explanation.missed;
    // Only after the count has finished, since the builder appends to this list throughout.
    PutInTimeOrder(explanation.events);
    return explanation;
}

// Works from the outside in: the totals against the row, the events against the totals, then the
// order of the events. The first mismatch ends the check, so a later one stays unreported.
std::string CheckAgainstRow(const RowExplanation& explanation) {
    const ComplianceRow& row = explanation.row;
    if (explanation.due != row.expectedCount || explanation.taken != row.takenCount ||
        explanation.missed != row.missedCount)
        return "due/taken/missed " + std::to_string(explanation.due) + "/" + std::to_string(explanation.taken) + "/" +
               std::to_string(explanation.missed) + " differ from the row's " + std::to_string(row.expectedCount) +
               "/" + std::to_string(row.takenCount) + "/" + std::to_string(row.missedCount);
    // A late sample counts as taken and as late, a missed run by its count, and a skipped sample
    // not at all. OnTime, Missed with count 3 and Late add up to taken 2, late 1, missed 3.
    int64_t taken = 0, late = 0, missed = 0;
    for (const TimelineEvent& event : explanation.events) {
        switch (event.kind) {
            case EventKind::FirstDueMet:
            case EventKind::OnTime: ++taken; break;
            case EventKind::Late: ++taken, ++late; break;
            case EventKind::FirstDueMissed: ++missed; break;
            case EventKind::Missed: missed += event.count; break;
            case EventKind::SameSubgroup: break;
        }
    }
    if (taken != explanation.taken || late != explanation.late || missed != explanation.missed)
        return "the events add up to taken/late/missed " + std::to_string(taken) + "/" + std::to_string(late) + "/" +
               std::to_string(missed);
    if (explanation.late > explanation.taken) return "more late samples than taken ones";
    for (size_t i = 1; i < explanation.events.size(); ++i)
        if (explanation.events[i].time < explanation.events[i - 1].time) return "the events are not in time order";
    return "";
}

// The switch has no default, so a compiler can warn about an enumerator without a name; the last
// return serves values outside the enum.
const char* EventKindName(EventKind kind) {
    switch (kind) {
        case EventKind::FirstDueMet: return "first_due_met";
        case EventKind::FirstDueMissed: return "first_due_missed";
        case EventKind::OnTime: return "on_time";
        case EventKind::Late: return "late";
        case EventKind::SameSubgroup: return "same_subgroup";
        case EventKind::Missed: return "missed";
    }
    return "missed";
}

const char* MissedCauseName(MissedCause cause) {
    switch (cause) {
        case MissedCause::BeforeLate: return "before_late";
        case MissedCause::Tail: return "tail";
        case MissedCause::NoSamples: return "no_samples";
    }
    return "tail";
}

std::string TimelineTime(int64_t time) {
    // The ISO formatter is given an int32_t, while a due time computed in 64 bits can lie past it:
    // 2147483648 comes out as digits, 2147483647 still as a date.
    if (time < INT32_MIN || time > INT32_MAX) return std::to_string(time);
    return refhost::FormatIsoTime(static_cast<int32_t>(time));
}

}  // namespace sreq
