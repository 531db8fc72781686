/* Row kinds of a report. */
#include "report.h"

#include <set>

#include "reference_host.h"
#include "time_zone.h"

namespace sreq {

const char* RowKindName(RowKind kind) {
    switch (kind) {
        case RowKind::Total: return "total";
        case RowKind::Characteristic: return "characteristic";
        case RowKind::Scope: return "scope";
        case RowKind::Item: return "item";
        case RowKind::Detail: return "detail";
    }
    // Reached only if `kind` holds a value outside the enumerators. The switch has no default, so
    // this keeps a return on that path.
    return "detail";
}

// The smaller of the two times: an end of 200 with the clock at 150 gives 150, with the clock at
// 300 it stays 200. The start is not looked at, so for a window wholly after the clock the result
// lies before windowStart.
int32_t EffectiveWindowEnd(const Report& report) {
    return report.windowEnd > report.clockTime ? report.clockTime : report.windowEnd;
}

std::string WindowText(const Report& report) {
    std::string text = refhost::FormatIsoTime(report.windowStart) + " to " + refhost::FormatIsoTime(report.windowEnd);
    if (EffectiveWindowEnd(report) != report.windowEnd)
        text += " (cut back to the clock: " + refhost::FormatIsoTime(EffectiveWindowEnd(report)) + ")";
    return text;
}

std::string ClockText(const Report& report) {
    return refhost::FormatIsoTime(report.clockTime) + (report.clockPinned ? " (pinned)" : "");
}

size_t RowsCountedFromBeforeWindow(const Report& report) {
    size_t rows = 0;
    // `kinds` is read by the index of `rows`, so it must hold one entry per row, as ClassifyRows
    // returns it. The kind is tested here because CountsFromBeforeWindow compares only the times
    // and would also accept a summary row.
    for (size_t i = 0; i < report.rows.size(); ++i)
        rows += report.kinds[i] == RowKind::Detail && CountsFromBeforeWindow(report, report.rows[i]);
    return rows;
}

bool CountsFromBeforeWindow(const Report& report, const ComplianceRow& row) {
    // Strict: an interval that starts exactly at the window start does not count as before it.
    return row.intervalStart < report.windowStart;
}

std::string CountedSpanNote(const Report& report) {
    const size_t rows = RowsCountedFromBeforeWindow(report);
    if (rows == 0) return "";
    const bool one = rows == 1;
    return std::to_string(rows) + (one ? " detail row counts from its" : " detail rows count from their") +
           " interval start, before the window start " + refhost::FormatIsoTime(report.windowStart) +
           ": the interval in force at the window start is counted whole, so " + (one ? "its" : "their") +
           " due, taken and missed (and the summaries over " + (one ? "it" : "them") +
           ") include the samples due since that start";
}

std::vector<std::pair<std::string, std::string>> DescriptionLines(const Report& report) {
    std::vector<std::pair<std::string, std::string>> lines = {{"store", report.run.store},
                                                              {"window", WindowText(report)},
                                                              {"clock", ClockText(report)},
                                                              {"time_zone", refhost::PlantTimeZone().name()}};
    for (const RunSetting& setting : report.run.settings) lines.emplace_back(setting.key, setting.text);
    return lines;
}

// Keys and each setting's `json` are written as they stand, so a key must need no escaping and
// `json` must already be a valid JSON value; the store and time zone names go through JsonString.
// No comma or newline follows the closing brace, which leaves the caller free to add members or
// end the object.
void WriteDescriptionJson(std::ostream& out, const Report& report, const char* separator) {
    out << "\"store\": " << JsonString(report.run.store) << separator << "\"window_start\": \""
        << refhost::FormatIsoTime(report.windowStart) << "\"" << separator << "\"window_end\": \""
        << refhost::FormatIsoTime(report.windowEnd) << "\"" << separator << "\"effective_window_end\": \""
        << refhost::FormatIsoTime(EffectiveWindowEnd(report)) << "\"" << separator << "\"clock\": \""
        << refhost::FormatIsoTime(report.clockTime) << "\"" << separator
        << "\"clock_pinned\": " << (report.clockPinned ? "true" : "false") << separator << "\"time_zone\": "
        << JsonString(refhost::PlantTimeZone().name()) << separator
        << "\"detail_rows_counted_from_before_window\": " << RowsCountedFromBeforeWindow(report)
        << ",\n  \"selection\": {";
    for (size_t i = 0; i < report.run.settings.size(); ++i)
        out << (i == 0 ? "" : ", ") << "\"" << report.run.settings[i].key << "\": " << report.run.settings[i].json;
    out << "}";
}

bool ItemsCut(const Report& report) { return report.itemsTaken < report.itemsAvailable; }

std::vector<std::string> IncompleteReasons(const Report& report) {
    std::vector<std::string> reasons;
    if (report.complete) return reasons;
    const bool cut = ItemsCut(report);
    if (cut)
        reasons.push_back("report covers " + std::to_string(report.itemsTaken) + " of " +
                          std::to_string(report.itemsAvailable) + " items (--max-items " +
                          std::to_string(report.itemsTaken) + ")");
    // A run both cut and cancelled gives two reasons, the item limit first. With neither sign
    // present the cancel is still named, so an incomplete report never gets an empty list.
    if (report.cancelled || !cut) reasons.push_back("the run was cancelled; these are the rows stored before the cancel");
    return reasons;
}

namespace {

// Tested from the narrowest key to the widest, so a summary row with several keys set takes the
// narrowest: item 7 in scope 2 is an Item. Zero means the key is not set.
RowKind KindByKeys(const ComplianceRow& row) {
    if (row.isSummary != 1) return RowKind::Detail;
    if (row.itemId != 0) return RowKind::Item;
    if (row.scopeId != 0) return RowKind::Scope;
    if (row.characteristicId != 0) return RowKind::Characteristic;
    return RowKind::Total;
}

}  // namespace

std::vector<RowKind> ClassifyRows(const std::vector<ComplianceRow>& rows) {
    size_t leadingSummaries = 0;
    while (leadingSummaries < rows.size() && rows[leadingSummaries].isSummary == 1) ++leadingSummaries;

    std::set<int32_t> items, scopes, characteristics;
    bool detailsOnlyAfterSummaries = true;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].isSummary == 1) {
            // The leading run stops at the first row that is not a summary, so a summary at or
            // past its end stands after a detail row and the order cannot be relied on.
            if (i >= leadingSummaries) detailsOnlyAfterSummaries = false;
            continue;
        }
        items.insert(rows[i].itemId);
        scopes.insert(rows[i].scopeId);
        characteristics.insert(rows[i].characteristicId);
    }

    std::vector<RowKind> kinds(rows.size(), RowKind::Detail);
    // One total plus one summary per distinct id among the detail rows. With 2 characteristics, 3
    // scopes and 4 items, 10 leading summaries are expected: index 0 is the total, 1-2
    // characteristics, 3-5 scopes, 6-9 items. Without rows 1 is expected and 0 found, so kinds[0]
    // is not touched on an empty vector.
    const size_t expected = 1 + characteristics.size() + scopes.size() + items.size();
    if (leadingSummaries == expected && detailsOnlyAfterSummaries) {
        size_t i = 0;
        kinds[i++] = RowKind::Total;
        for (size_t n = 0; n < characteristics.size(); ++n) kinds[i++] = RowKind::Characteristic;
        for (size_t n = 0; n < scopes.size(); ++n) kinds[i++] = RowKind::Scope;
        for (size_t n = 0; n < items.size(); ++n) kinds[i++] = RowKind::Item;
        return kinds;
    }
    for (size_t i = 0; i < rows.size(); ++i) kinds[i] = KindByKeys(rows[i]);
    return kinds;
}

KindCounts CountKinds(const std::vector<RowKind>& kinds) {
    KindCounts counts;
    for (RowKind kind : kinds) {
        switch (kind) {
            case RowKind::Total: ++counts.total; break;
            case RowKind::Characteristic: ++counts.characteristic; break;
            case RowKind::Scope: ++counts.scope; break;
            case RowKind::Item: ++counts.item; break;
            case RowKind::Detail: ++counts.detail; break;
        }
    }
    return counts;
}

}  // namespace sreq
