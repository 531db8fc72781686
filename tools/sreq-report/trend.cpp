/* Compliance per period from the explanations of a report's detail rows. */
#include "trend.h"

#include <algorithm>
#include <map>
#include <utility>

#include "time_zone.h"

namespace sreq {

namespace {

const int64_t kHour = 3600, kDay = 86400;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

/* Local wall-clock times of the plant zone and back; a local boundary the
 * clocks skip begins at the change itself. */
int64_t LocalOf(int64_t time) { return time + refhost::PlantTimeZone().OffsetAt(time); }
int64_t TimeOfLocal(int64_t local) {
    const refhost::TimeZone& zone = refhost::PlantTimeZone();
    int64_t time = 0;
    if (zone.FromLocal(local, time) == refhost::TimeZone::Local::Skipped) time = local - zone.OffsetAt(local - kDay);
    return time;
}

/* The local start of the period that holds the local time `local`. */
int64_t PeriodStartAt(int64_t local, const TrendSettings& settings) {
    const int64_t midnight = FloorDiv(local, kDay) * kDay;
    switch (settings.per) {
        case TrendPeriod::Hour: return FloorDiv(local, kHour) * kHour;
        case TrendPeriod::Week: {
            const int64_t day = midnight / kDay;  // 2000-01-01, day 0, was a Saturday
            const int64_t sinceMonday = ((day + 5) % 7 + 7) % 7;
            return midnight - sinceMonday * kDay;
        }
        case TrendPeriod::Shift: {
            int64_t start = midnight - kDay + settings.shiftStarts.back();  // the last shift of the day before
            for (int32_t shift : settings.shiftStarts)
                if (midnight + shift <= local) start = midnight + shift;
            return start;
        }
        case TrendPeriod::Day:
        case TrendPeriod::None: break;
    }
    return midnight;
}

/* The local start of the period after the one starting at `local`. */
int64_t NextPeriodStart(int64_t local, const TrendSettings& settings) {
    switch (settings.per) {
        case TrendPeriod::Hour: return local + kHour;
        case TrendPeriod::Week: return local + 7 * kDay;
        case TrendPeriod::Shift: {
            const int64_t midnight = FloorDiv(local, kDay) * kDay;
            for (int32_t shift : settings.shiftStarts)
                if (midnight + shift > local) return midnight + shift;
            return midnight + kDay + settings.shiftStarts.front();
        }
        case TrendPeriod::Day:
        case TrendPeriod::None: break;
    }
    return local + kDay;
}

/* Counts by group, each a row of slots: before the window, one per span,
 * after the window. */
class GroupCounts {
public:
    GroupCounts(const Trend& trend) : trend_(trend) {}

    std::vector<TrendCounts>& Of(RowKind kind, int32_t id) {
        std::vector<TrendCounts>& slots = groups_[{Order(kind), id}];
        if (slots.empty()) slots.resize(trend_.spans.size() + 2);
        return slots;
    }
    /* The slot of a due time. */
    size_t SlotOf(int64_t time) const {
        if (time < trend_.windowStart) return 0;
        if (time >= trend_.windowEnd || trend_.spans.empty()) return trend_.spans.size() + 1;
        const auto after = std::upper_bound(trend_.spans.begin(), trend_.spans.end(), time,
                                            [](int64_t t, const TrendSpan& span) { return t < span.start; });
        return static_cast<size_t>(after - trend_.spans.begin());
    }
    /* The slots' first times: the window start, then each span's end. */
    int64_t SlotEnd(size_t slot) const {
        if (slot == 0) return trend_.windowStart;
        if (slot > trend_.spans.size()) return INT64_MAX;
        return trend_.spans[slot - 1].end;
    }
    const std::map<std::pair<int, int32_t>, std::vector<TrendCounts>>& groups() const { return groups_; }

    static int Order(RowKind kind) {
        switch (kind) {
            case RowKind::Total: return 0;
            case RowKind::Scope: return 1;
            case RowKind::Characteristic: return 2;
            default: return 3;
        }
    }

private:
    const Trend& trend_;
    std::map<std::pair<int, int32_t>, std::vector<TrendCounts>> groups_;
};

/* The rows of the groups a detail row counts in. */
std::vector<std::vector<TrendCounts>*> GroupsOfRow(GroupCounts& counts, const ComplianceRow& row, unsigned groups) {
    std::vector<std::vector<TrendCounts>*> rows;
    if (groups & TREND_TOTAL) rows.push_back(&counts.Of(RowKind::Total, 0));
    if (groups & TREND_SCOPE) rows.push_back(&counts.Of(RowKind::Scope, row.scopeId));
    if (groups & TREND_CHARACTERISTIC) rows.push_back(&counts.Of(RowKind::Characteristic, row.characteristicId));
    if (groups & TREND_ITEM) rows.push_back(&counts.Of(RowKind::Item, row.itemId));
    return rows;
}

/* One due time of a detail row, taken (on time or late) or missed. */
struct Due {
    int64_t taken = 0, late = 0, missed = 0;
};

void AddAt(std::vector<std::vector<TrendCounts>*>& rows, size_t slot, const Due& due, int64_t times) {
    for (std::vector<TrendCounts>* row : rows) {
        TrendCounts& counts = (*row)[slot];
        counts.taken += due.taken * times;
        counts.late += due.late * times;
        counts.missed += due.missed * times;
        counts.due += (due.taken + due.missed) * times;
    }
}

/* A run of `count` missed due times, `period` apart from `first`: each slot
 * gets those of them it holds. */
void AddMissedRun(const GroupCounts& counts, std::vector<std::vector<TrendCounts>*>& rows, int64_t first,
                  int64_t count, int64_t period) {
    Due missed;
    missed.missed = 1;
    if (period <= 0) {
        AddAt(rows, counts.SlotOf(first), missed, count);
        return;
    }
    int64_t taken = 0;  // due times of the run given to a slot so far
    for (size_t slot = counts.SlotOf(first); taken < count; ++slot) {
        const int64_t end = counts.SlotEnd(slot);  // the first time past the slot
        const int64_t upTo = end == INT64_MAX ? count : std::min(count, std::max<int64_t>(0, CeilDiv(end - first, period)));
        if (upTo > taken) AddAt(rows, slot, missed, upTo - taken);
        taken = std::max(taken, upTo);
    }
}

void AddExplanation(GroupCounts& counts, const RowExplanation& explanation, unsigned groups) {
    std::vector<std::vector<TrendCounts>*> rows = GroupsOfRow(counts, explanation.row, groups);
    for (const TimelineEvent& event : explanation.events) {
        Due due;
        int64_t time = event.bound;  // a sample's due time: the first due, or the step's bound
        switch (event.kind) {
            case EventKind::FirstDueMet:
            case EventKind::OnTime: due.taken = 1; break;
            case EventKind::Late: due.taken = due.late = 1; break;
            case EventKind::FirstDueMissed:
                due.missed = 1;
                time = event.time;
                break;
            case EventKind::Missed: AddMissedRun(counts, rows, event.time, event.count, event.period); continue;
            case EventKind::SameSubgroup: continue;
        }
        AddAt(rows, counts.SlotOf(time), due, 1);
    }
}

}  // namespace

std::vector<TrendSpan> TrendSpans(int64_t windowStart, int64_t windowEnd, const TrendSettings& settings) {
    std::vector<TrendSpan> spans;
    if (settings.per == TrendPeriod::None || windowEnd <= windowStart) return spans;
    int64_t local = PeriodStartAt(LocalOf(windowStart), settings);
    int64_t start = TimeOfLocal(local);
    while (start < windowEnd && spans.size() <= kMostTrendSpans) {
        local = NextPeriodStart(local, settings);
        const int64_t end = TimeOfLocal(local);
        if (end <= start) continue;  // a local period the clocks skipped whole
        if (end > windowStart) {
            TrendSpan span;
            span.start = std::max(start, windowStart);
            span.end = std::min(end, windowEnd);
            span.partial = span.start != start || span.end != end;
            spans.push_back(span);
        }
        start = end;
    }
    return spans;
}

bool BuildTrend(const Report& report, const std::vector<RowExplanation>& explanations,
                const TrendSettings& settings, Trend& trend, std::string& error) {
    trend = Trend();
    trend.settings = settings;
    trend.windowStart = report.windowStart;
    trend.windowEnd = EffectiveWindowEnd(report);
    trend.spans = TrendSpans(trend.windowStart, trend.windowEnd, settings);
    if (trend.spans.size() > kMostTrendSpans) {
        error = "the window holds more than " + std::to_string(kMostTrendSpans) + " periods of a " +
                TrendPeriodName(settings.per) + ": choose a longer period or a shorter window";
        return false;
    }
    GroupCounts counts(trend);
    for (const RowExplanation& explanation : explanations) AddExplanation(counts, explanation, settings.groups);
    const RowKind kinds[] = {RowKind::Total, RowKind::Scope, RowKind::Characteristic, RowKind::Item};
    for (const auto& group : counts.groups()) {
        const std::vector<TrendCounts>& slots = group.second;
        for (size_t slot = 0; slot < slots.size(); ++slot) {
            const bool edge = slot == 0 || slot == slots.size() - 1;
            if (edge && slots[slot].due == 0) continue;  // before or after the window: only when it holds dues
            TrendEntry entry;
            entry.group = kinds[group.first.first];
            entry.id = group.first.second;
            entry.place = slot == 0 ? TrendPlace::BeforeWindow
                          : slot == slots.size() - 1 ? TrendPlace::AfterWindow
                                                     : TrendPlace::InWindow;
            entry.span = slot == 0 ? 0 : slot - 1;
            entry.counts = slots[slot];
            trend.entries.push_back(entry);
        }
    }
    return true;
}

double TrendCompliance(const TrendCounts& counts) {
    return counts.due > 0 ? static_cast<double>(counts.taken) / static_cast<double>(counts.due) : -1.0;
}

const char* TrendPeriodName(TrendPeriod per) {
    switch (per) {
        case TrendPeriod::Hour: return "hour";
        case TrendPeriod::Shift: return "shift";
        case TrendPeriod::Day: return "day";
        case TrendPeriod::Week: return "week";
        case TrendPeriod::None: return "none";
    }
    return "none";
}

}  // namespace sreq
