/* A finished (or cancelled) report as the host holds it: the rows copied out
 * of the module, what kind each row is, the window it covers, the names of
 * its ids and how it was asked for. */
#ifndef SREQ_REPORT_REPORT_H
#define SREQ_REPORT_REPORT_H

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "report_description.h"
#include "row_explanation.h"
#include "tovsreqcompliance.h"

namespace sreq {

/* Summary rows come first: the grand total, then per characteristic, per
 * scope and per item; detail rows follow. */
enum class RowKind { Total, Characteristic, Scope, Item, Detail };

const char* RowKindName(RowKind kind);

struct Report {
    std::vector<ComplianceRow> rows;
    std::vector<RowKind> kinds;  // one per row
    int32_t windowStart = 0;
    int32_t windowEnd = 0;       // as asked for
    int32_t clockTime = 0;       // the clock when the run started
    bool clockPinned = false;
    bool complete = true;        // false when the run was cancelled or cut short by an item limit
    bool cancelled = false;      // by Ctrl-C or a chosen cancel poll
    int64_t itemsTaken = 0;      // items the run was let take
    int64_t itemsAvailable = 0;  // items the selection or the store holds
    NameLookup names;            // the store's names of the ids in the rows
    RunDescription run;          // the store and the selection options and filters
    std::vector<RowExplanation> drillDown;  // timelines of the rows of lowest compliance, when asked for
    std::string pageTrend;  // the HTML page's trend chart (WriteTrendChart); empty: no trend drawn
};

/* The window end the module used: cut back to the clock. */
int32_t EffectiveWindowEnd(const Report& report);

/* "2026-01-19T00:00:00Z to 2026-01-26T00:00:00Z", with "(cut back to the
 * clock: ...)" when the clock cut the end. */
std::string WindowText(const Report& report);
/* "2026-01-26T08:00:00Z (pinned)" or the system clock's time. */
std::string ClockText(const Report& report);

/* What the report is of, as label and text: the store, the window, the
 * clock, then every selection option and filter under its key. */
std::vector<std::pair<std::string, std::string>> DescriptionLines(const Report& report);

/* The same as members of a JSON object, without its braces: the store, the
 * window as asked for and as used, the clock, the time zone, how many
 * detail rows count from before the window, then on a line of its own
 * "selection" with every option and filter. `separator` stands between the
 * members before the selection (", " or ",\n  "). */
void WriteDescriptionJson(std::ostream& out, const Report& report, const char* separator);

/* Whether a detail row's interval starts before the window: the module then
 * counts it from that start, and its counts include due times before the
 * window. */
bool CountsFromBeforeWindow(const Report& report, const ComplianceRow& row);
size_t RowsCountedFromBeforeWindow(const Report& report);
/* That said in words, for the note under a table or by the page's totals;
 * empty when no detail row starts before the window. */
std::string CountedSpanNote(const Report& report);

/* Whether an item limit left items of the selection or store out. */
bool ItemsCut(const Report& report);

/* Why an incomplete report is incomplete, one reason a line without a
 * final stop: "report covers 10 of 12 items (--max-items 10)", or the
 * cancel; empty for a complete report. An incomplete report that no item
 * limit cut was cancelled. */
std::vector<std::string> IncompleteReasons(const Report& report);

/* Works out the kind of every row. After a complete run the summary rows
 * stand in a known order whose group counts follow from the detail rows;
 * when that order does not hold (a summary row that could not be stored),
 * a row is classified by which of its keys is set. */
std::vector<RowKind> ClassifyRows(const std::vector<ComplianceRow>& rows);

/* Counts of the rows of each kind. */
struct KindCounts {
    int total = 0, characteristic = 0, scope = 0, item = 0, detail = 0;
};
KindCounts CountKinds(const std::vector<RowKind>& kinds);

}  // namespace sreq

#endif
