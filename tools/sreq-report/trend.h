/* Compliance per period: every due time that the module counted for a
 * detail row (from the engine's own count, as `explain` shows it) falls into
 * the one period that holds it, so the periods of a group add up to the
 * group's summary row. Periods are the plant zone's hours, shifts, days or
 * weeks (from Monday), cut to the window; due times before the window start
 * (of intervals that began before it) and after its end (on-time samples
 * whose due time lies past it) go into one entry each per group. */
#ifndef SREQ_REPORT_TREND_H
#define SREQ_REPORT_TREND_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "report_output.h"
#include "report.h"
#include "row_explanation.h"

namespace sreq {

/* One period of the window: [start, end) in store time. */
struct TrendSpan {
    int64_t start = 0, end = 0;
    bool partial = false;  // the window cuts it
};

/* The periods of `per` that meet [windowStart, windowEnd), cut to it, in the
 * plant zone (refhost::PlantTimeZone). Empty for TrendPeriod::None. */
std::vector<TrendSpan> TrendSpans(int64_t windowStart, int64_t windowEnd, const TrendSettings& settings);

/* Where a due time stands. */
enum class TrendPlace { BeforeWindow, InWindow, AfterWindow };

struct TrendCounts {
    int64_t due = 0, taken = 0, late = 0, missed = 0;
};

/* One group's counts in one period (or before or after the window). */
struct TrendEntry {
    RowKind group = RowKind::Total;  // Total, Scope, Characteristic or Item
    int32_t id = 0;                  // 0 for the total
    TrendPlace place = TrendPlace::InWindow;
    size_t span = 0;                 // in-window entries: the index into spans
    TrendCounts counts;
};

struct Trend {
    TrendSettings settings;
    std::vector<TrendSpan> spans;
    int64_t windowStart = 0, windowEnd = 0;  // the window as the module used it
    /* Per group in the order total, scopes, characteristics, items (each by
     * id): the entry before the window (when it holds a due time), one per
     * span, the entry after the window (when it holds one). */
    std::vector<TrendEntry> entries;
};

/* Most periods a trend lays out; a longer one is refused. */
const size_t kMostTrendSpans = 100000;

/* The trend of `report` from the explanations of its detail rows (each
 * checked against its row). False with `error` set when the window holds
 * more than kMostTrendSpans periods. */
bool BuildTrend(const Report& report, const std::vector<RowExplanation>& explanations,
                const TrendSettings& settings, Trend& trend, std::string& error);

/* taken / due, or null (a negative value) when nothing was due. */
double TrendCompliance(const TrendCounts& counts);

/* "hour", "shift", "day", "week" or "none". */
const char* TrendPeriodName(TrendPeriod per);

void WriteTrend(std::ostream& out, const Report& report, const Trend& trend, OutputFormat format);

/* The HTML page's chart of the in-window compliance of the total and every
 * scope, one line each, the thresholds' bands behind them; every point a
 * circle with its period's start and compliance in data attributes. */
void WriteTrendChart(std::ostream& out, const Report& report, const Trend& trend, const HtmlOptions& options);

}  // namespace sreq

#endif
