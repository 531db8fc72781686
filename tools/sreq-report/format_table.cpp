/* The aligned table: a short header naming the window, then one line per
 * row, summary rows first and marked with their kind. */
#include <algorithm>
#include <string>
#include <vector>

#include "number_format.h"
#include "reference_host.h"
#include "report_output.h"

namespace sreq {

namespace {

struct Column {
    const char* title;
    bool alignLeft;
};

const Column kColumns[] = {
    {"kind", true},      {"item", false},       {"scope", false},  {"char", false},    {"req", false},
    {"interval start", true}, {"hours", false}, {"period", false}, {"due", false},     {"taken", false},
    {"missed", false},   {"compliance", false}, {"values", false}, {"mean", false},    {"std dev", false},
    {"Cp", false},       {"Cpk", false},        {"out of spec ppm", false},
};
const size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

/* "2026-01-19T06:00:00Z" -> "2026-01-19 06:00". */
std::string ShortTime(int32_t time) {
    std::string text = refhost::FormatIsoTime(time);
    if (text.size() == 20 && text[10] == 'T') return text.substr(0, 10) + " " + text.substr(11, 5);
    return text;
}

std::string KeyText(bool shown, int32_t id) { return shown ? std::to_string(id) : ""; }

std::vector<std::string> Cells(const ComplianceRow& row, RowKind kind) {
    const bool detail = kind == RowKind::Detail;
    const bool hasValues = row.valueCount > 0;
    std::vector<std::string> cells;
    cells.push_back(RowKindName(kind));
    cells.push_back(KeyText(detail || kind == RowKind::Item, row.itemId));
    cells.push_back(KeyText(detail || kind == RowKind::Scope, row.scopeId));
    cells.push_back(KeyText(detail || kind == RowKind::Characteristic, row.characteristicId));
    cells.push_back(KeyText(detail, row.requirementId));
    cells.push_back(detail ? ShortTime(row.intervalStart) : "");
    cells.push_back(Fixed(row.intervalLength / 3600.0, 1));
    cells.push_back(detail ? Duration(row.samplingPeriod) : "");
    cells.push_back(std::to_string(row.expectedCount));
    cells.push_back(std::to_string(row.takenCount));
    cells.push_back(std::to_string(row.missedCount));
    cells.push_back(Percent(row.complianceRatio));
    cells.push_back(std::to_string(row.valueCount));
    cells.push_back(detail && hasValues ? Fixed(row.meanValue, 3) : "");
    cells.push_back(detail && row.valueCount > 1 ? Fixed(row.stdDev, 3) : "");
    cells.push_back(detail && hasValues ? Fixed(row.capabilityA, 2) : "");
    cells.push_back(detail && hasValues ? Fixed(row.capabilityB, 2) : "");
    cells.push_back(hasValues ? PartsPerMillion(row.outOfSpecFraction) : "");
    return cells;
}

std::string Pad(const std::string& text, size_t width, bool alignLeft) {
    const std::string padding(width > text.size() ? width - text.size() : 0, ' ');
    return alignLeft ? text + padding : padding + text;
}

void WriteLine(std::ostream& out, const std::vector<std::string>& cells, const std::vector<size_t>& widths) {
    std::string line;
    for (size_t c = 0; c < kColumnCount; ++c) {
        if (c > 0) line += "  ";
        line += Pad(cells[c], widths[c], kColumns[c].alignLeft);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
}

void WriteHeader(std::ostream& out, const Report& report) {
    const KindCounts counts = CountKinds(report.kinds);
    out << "Sampling compliance report\n";
    out << "  window  " << refhost::FormatIsoTime(report.windowStart) << " to "
        << refhost::FormatIsoTime(report.windowEnd);
    if (EffectiveWindowEnd(report) != report.windowEnd)
        out << " (cut back to the clock: " << refhost::FormatIsoTime(EffectiveWindowEnd(report)) << ")";
    out << "\n";
    out << "  clock   " << refhost::FormatIsoTime(report.clockTime) << (report.clockPinned ? " (pinned)" : "")
        << "\n";
    out << "  rows    " << report.rows.size() << ": " << counts.total << " total, " << counts.characteristic
        << " characteristic, " << counts.scope << " scope, " << counts.item << " item, " << counts.detail
        << " detail\n";
    for (const std::string& reason : IncompleteReasons(report)) out << "  INCOMPLETE: " << reason << "\n";
}

}  // namespace

void WriteTable(std::ostream& out, const Report& report) {
    WriteHeader(out, report);
    out << "\n";
    if (report.rows.empty()) {
        out << "No rows: no sample was due in the window for the selection.\n";
        return;
    }
    std::vector<std::vector<std::string>> lines;
    std::vector<size_t> widths(kColumnCount, 0);
    std::vector<std::string> titles;
    for (const Column& column : kColumns) titles.push_back(column.title);
    lines.push_back(titles);
    for (size_t i = 0; i < report.rows.size(); ++i) lines.push_back(Cells(report.rows[i], report.kinds[i]));
    for (const std::vector<std::string>& cells : lines)
        for (size_t c = 0; c < kColumnCount; ++c) widths[c] = std::max(widths[c], cells[c].size());
    for (const std::vector<std::string>& cells : lines) WriteLine(out, cells, widths);
    for (const std::string& reason : IncompleteReasons(report)) out << "\nINCOMPLETE: " << reason << ".\n";
}

}  // namespace sreq
