/* The aligned table: a header naming the store, the window, the clock and
 * every selection option and filter, then one line per row, summary rows
 * first and marked with their kind, ids with the store's names beside them. */
#include <algorithm>
#include <string>
#include <vector>

#include "number_format.h"
#include "reference_host.h"
#include "report_output.h"
#include "row_fields.h"

namespace sreq {

namespace {

struct Column {
    const char* title;
    bool alignLeft;
};

const Column kColumns[] = {
    {"kind", true},      {"item", true},        {"scope", true},   {"char", true},     {"set", true},
    {"req", false},      {"interval start", true}, {"hours", false}, {"period", false}, {"due", false},
    {"taken", false},    {"missed", false},     {"compliance", false}, {"values", false}, {"mean", false},
    {"std dev", false},  {"Cp", false},         {"Cpk", false},    {"out of spec ppm", false},
};
const size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

/* An id with the store's name beside it, in the rows that show that key. */
std::string KeyText(const Report& report, bool shown, NamedId kind, int32_t id) {
    return shown ? report.names.IdWithName(kind, id) : "";
}

/* A statistic of a detail row: its value, or n/a when the row does not
 * define it; summary rows carry none. */
std::string Statistic(const ComplianceRow& row, RowKind kind, Defined defined, double value, int decimals) {
    if (kind != RowKind::Detail) return "";
    return OrNotApplicable(IsDefined(row, kind, defined), Fixed(value, decimals));
}

std::vector<std::string> Cells(const Report& report, size_t index) {
    const ComplianceRow& row = report.rows[index];
    const RowKind kind = report.kinds[index];
    const bool detail = kind == RowKind::Detail;
    const bool hasValues = row.valueCount > 0;
    std::vector<std::string> cells;
    cells.push_back(RowKindName(kind));
    cells.push_back(KeyText(report, detail || kind == RowKind::Item, NamedId::Item, row.itemId));
    cells.push_back(KeyText(report, detail || kind == RowKind::Scope, NamedId::Scope, row.scopeId));
    cells.push_back(
        KeyText(report, detail || kind == RowKind::Characteristic, NamedId::Characteristic, row.characteristicId));
    cells.push_back(KeyText(report, detail, NamedId::RequirementSet, row.requirementSetId));
    cells.push_back(detail ? std::to_string(row.requirementId) : "");
    cells.push_back(detail ? refhost::FormatIsoTime(row.intervalStart) : "");
    cells.push_back(Fixed(row.intervalLength / 3600.0, 1));
    cells.push_back(detail ? Duration(row.samplingPeriod) : "");
    cells.push_back(std::to_string(row.expectedCount));
    cells.push_back(std::to_string(row.takenCount));
    cells.push_back(std::to_string(row.missedCount));
    cells.push_back(Percent(row.complianceRatio));
    cells.push_back(std::to_string(row.valueCount));
    cells.push_back(Statistic(row, kind, Defined::WithValues, row.meanValue, 3));
    cells.push_back(Statistic(row, kind, Defined::WithSpread, row.stdDev, 3));
    cells.push_back(Statistic(row, kind, Defined::WithBothLimits, row.capabilityA, 2));
    cells.push_back(Statistic(row, kind, Defined::WithALimit, row.capabilityB, 2));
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

/* "max_items" -> "max items". */
std::string Label(const std::string& key) {
    std::string label = key;
    for (char& c : label)
        if (c == '_') c = ' ';
    return label;
}

void WriteHeader(std::ostream& out, const Report& report) {
    const KindCounts counts = CountKinds(report.kinds);
    std::vector<std::pair<std::string, std::string>> lines = {
        {"store", report.run.store}, {"window", WindowText(report)}, {"clock", ClockText(report)}};
    for (const RunSetting& setting : report.run.settings) lines.push_back({Label(setting.key), setting.text});
    lines.push_back({"rows", std::to_string(report.rows.size()) + ": " + std::to_string(counts.total) + " total, " +
                                 std::to_string(counts.characteristic) + " characteristic, " +
                                 std::to_string(counts.scope) + " scope, " + std::to_string(counts.item) +
                                 " item, " + std::to_string(counts.detail) + " detail"});
    size_t width = 0;
    for (const auto& line : lines) width = std::max(width, line.first.size());
    out << "Sampling compliance report\n";
    for (const auto& line : lines) out << "  " << Pad(line.first, width, true) << "  " << line.second << "\n";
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
    for (size_t i = 0; i < report.rows.size(); ++i) lines.push_back(Cells(report, i));
    for (const std::vector<std::string>& cells : lines)
        for (size_t c = 0; c < kColumnCount; ++c) widths[c] = std::max(widths[c], cells[c].size());
    for (const std::vector<std::string>& cells : lines) WriteLine(out, cells, widths);
    for (const std::string& reason : IncompleteReasons(report)) out << "\nINCOMPLETE: " << reason << ".\n";
}

}  // namespace sreq
