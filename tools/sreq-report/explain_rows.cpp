/* Choosing and explaining detail rows of a finished report. */
#include "explain_rows.h"

#include <algorithm>

#include "reference_host.h"

namespace sreq {

namespace {

// Gives the three functions below one time range: each row is explained from the report's window
// start to its effective end, not to an end they work out themselves.
RowExplanation Explain(void* database, const Report& report, const ComplianceRow& row) {
    return ExplainRow(database, row, report.windowStart, EffectiveWindowEnd(report));
}

}  // namespace

// Copies the command line's settings first, so `settings` is overwritten even when the result is
// false. An empty item list passes, as it restricts nothing. With items 3 and 5 selected, item 5
// leaves just 5, while item 4 returns false with both still listed.
bool ExplainSettings(const CommandLine& line, ReportSettings& settings) {
    settings = line.report;
    std::vector<int32_t>& items = settings.selection.items;
    if (!items.empty() && std::find(items.begin(), items.end(), line.explain.item) == items.end()) return false;
    items.assign(1, line.explain.item);
    return true;
}

// The item must always match; each other key counts only when its `has` flag is set, so a target
// with the item alone matches all its detail rows.
bool RowMatches(const ComplianceRow& row, const ExplainTarget& target) {
    return row.isSummary == 0 && row.itemId == target.item &&
           (!target.hasRequirement || row.requirementId == target.requirement) &&
           (!target.hasCharacteristic || row.characteristicId == target.characteristic) &&
           (!target.hasIntervalStart || row.intervalStart == target.intervalStart);
}

std::vector<RowExplanation> ExplainMatchingRows(void* database, const Report& report, const ExplainTarget& target) {
    std::vector<RowExplanation> explanations;
    // `kinds` and `rows` run in parallel: entry i of one describes entry i of the other.
    for (size_t i = 0; i < report.rows.size(); ++i)
        if (report.kinds[i] == RowKind::Detail && RowMatches(report.rows[i], target))
            explanations.push_back(Explain(database, report, report.rows[i]));
    return explanations;
}

std::vector<RowExplanation> ExplainAllRows(void* database, const Report& report) {
    std::vector<RowExplanation> explanations;
    for (size_t i = 0; i < report.rows.size(); ++i)
        if (report.kinds[i] == RowKind::Detail) explanations.push_back(Explain(database, report, report.rows[i]));
    return explanations;
}

// Sorts row indexes, not rows, so the report stays untouched, and cuts the list before explaining,
// so only the chosen rows cost a call to ExplainRow.
std::vector<RowExplanation> ExplainWorstRows(void* database, const Report& report, int32_t count) {
    std::vector<size_t> details;
    for (size_t i = 0; i < report.rows.size(); ++i)
        if (report.kinds[i] == RowKind::Detail) details.push_back(i);
    std::stable_sort(details.begin(), details.end(), [&report](size_t a, size_t b) {
        const double ratioA = report.rows[a].complianceRatio, ratioB = report.rows[b].complianceRatio;
        return ratioA < ratioB;
    });
    // A negative count becomes 0 before the cast; -1 cast directly would be a huge size_t and keep
    // every row.
    const size_t wanted = static_cast<size_t>(std::max(count, 0));
    if (details.size() > wanted) details.resize(wanted);
    std::vector<RowExplanation> explanations;
    for (size_t index : details) explanations.push_back(Explain(database, report, report.rows[index]));
    return explanations;
}

// Names just the keys that the target gave, in the order RowMatches tests them.
std::string NoRowMessage(const ExplainTarget& target) {
    std::string message = "no detail row of item " + std::to_string(target.item);
    if (target.hasRequirement) message += " with requirement " + std::to_string(target.requirement);
    if (target.hasCharacteristic) message += " with characteristic " + std::to_string(target.characteristic);
    if (target.hasIntervalStart)
        message += " with an interval starting at " + refhost::FormatIsoTime(target.intervalStart);
    return message + " in the window";
}

}  // namespace sreq
