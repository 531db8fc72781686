/* The aligned table: a header naming the store, the window, the clock and
 * every selection option and filter, then one line per row, summary rows
 * first and marked with their kind, ids with the store's names beside them. */
#include <algorithm>
#include <cstring>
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

/* The cells of one line, end to end in one text: cell c is
 * text[begin(c), end[c]). Refilled for every row, so that a table of any
 * length costs the memory of one line. */
struct LineCells {
    std::string text;
    size_t end[kColumnCount];
    size_t begin(size_t c) const { return c == 0 ? 0 : end[c - 1]; }
    size_t width(size_t c) const { return end[c] - begin(c); }
};

/* Builds the cells of one row into `line`, cell by cell. */
class CellBuilder {
public:
    explicit CellBuilder(LineCells& line) : line_(line) { line_.text.clear(); }
    std::string& text() { return line_.text; }
    void Next() { line_.end[cell_++] = line_.text.size(); }

private:
    LineCells& line_;
    size_t cell_ = 0;
};

/* An id with the store's name beside it, in the rows that show that key. */
void KeyCell(CellBuilder& cells, const Report& report, bool shown, NamedId kind, int32_t id) {
    if (shown) report.names.AppendIdWithName(cells.text(), kind, id);
    cells.Next();
}

void IntegerCell(CellBuilder& cells, bool shown, int64_t value) {
    if (shown) AppendInteger(cells.text(), value);
    cells.Next();
}

/* A statistic of a detail row: its value, or n/a when the row does not
 * define it; summary rows carry none. */
void StatisticCell(CellBuilder& cells, const ComplianceRow& row, RowKind kind, Defined defined, double value,
                   int decimals) {
    if (kind == RowKind::Detail) {
        if (IsDefined(row, kind, defined)) AppendFixed(cells.text(), value, decimals);
        else cells.text() += "n/a";
    }
    cells.Next();
}

void FillCells(const Report& report, size_t index, LineCells& line) {
    const ComplianceRow& row = report.rows[index];
    const RowKind kind = report.kinds[index];
    const bool detail = kind == RowKind::Detail;
    CellBuilder cells(line);
    cells.text() += RowKindName(kind);
    cells.Next();
    KeyCell(cells, report, detail || kind == RowKind::Item, NamedId::Item, row.itemId);
    KeyCell(cells, report, detail || kind == RowKind::Scope, NamedId::Scope, row.scopeId);
    KeyCell(cells, report, detail || kind == RowKind::Characteristic, NamedId::Characteristic, row.characteristicId);
    KeyCell(cells, report, detail, NamedId::RequirementSet, row.requirementSetId);
    IntegerCell(cells, detail, row.requirementId);
    if (detail) refhost::AppendIsoTime(cells.text(), row.intervalStart);
    cells.Next();
    AppendFixed(cells.text(), row.intervalLength / 3600.0, 1);
    cells.Next();
    if (detail) AppendDuration(cells.text(), row.samplingPeriod);
    cells.Next();
    IntegerCell(cells, true, row.expectedCount);
    IntegerCell(cells, true, row.takenCount);
    IntegerCell(cells, true, row.missedCount);
    AppendPercent(cells.text(), row.complianceRatio);
    cells.Next();
    IntegerCell(cells, true, row.valueCount);
    StatisticCell(cells, row, kind, Defined::WithValues, row.meanValue, 3);
    StatisticCell(cells, row, kind, Defined::WithSpread, row.stdDev, 3);
    StatisticCell(cells, row, kind, Defined::WithBothLimits, row.capabilityA, 2);
    StatisticCell(cells, row, kind, Defined::WithALimit, row.capabilityB, 2);
    if (row.valueCount > 0) AppendPartsPerMillion(cells.text(), row.outOfSpecFraction);
    cells.Next();
}

void FillTitles(LineCells& line) {
    CellBuilder cells(line);
    for (const Column& column : kColumns) {
        cells.text() += column.title;
        cells.Next();
    }
}

void WidenTo(std::vector<size_t>& widths, const LineCells& line) {
    for (size_t c = 0; c < kColumnCount; ++c) widths[c] = std::max(widths[c], line.width(c));
}

/* Appends the line of `cells` padded to `widths`, without trailing blanks. */
void AppendLine(std::string& out, const LineCells& line, const std::vector<size_t>& widths) {
    const size_t start = out.size();
    size_t length = 2 * (kColumnCount - 1);
    for (size_t c = 0; c < kColumnCount; ++c) length += std::max(widths[c], line.width(c));
    out.resize(start + length, ' ');
    char* at = &out[start];
    for (size_t c = 0; c < kColumnCount; ++c) {
        const size_t width = line.width(c), column = std::max(widths[c], width);
        std::memcpy(at + (kColumns[c].alignLeft ? 0 : column - width), line.text.data() + line.begin(c), width);
        at += column + 2;
    }
    while (length > 0 && out[start + length - 1] == ' ') --length;
    out.resize(start + length);
    out += '\n';
}

std::string Pad(const std::string& text, size_t width, bool alignLeft) {
    const std::string padding(width > text.size() ? width - text.size() : 0, ' ');
    return alignLeft ? text + padding : padding + text;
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

/* Two passes over the rows: the first finds the width of every column, the
 * second writes the lines; neither keeps more than one line's cells. */
void WriteTable(std::ostream& out, const Report& report) {
    WriteHeader(out, report);
    out << "\n";
    if (report.rows.empty()) {
        out << "No rows: no sample was due in the window for the selection.\n";
        return;
    }
    LineCells line;
    std::vector<size_t> widths(kColumnCount, 0);
    FillTitles(line);
    WidenTo(widths, line);
    for (size_t i = 0; i < report.rows.size(); ++i) {
        FillCells(report, i, line);
        WidenTo(widths, line);
    }
    const size_t kFlushAt = 1 << 16;
    std::string text;
    FillTitles(line);
    AppendLine(text, line, widths);
    for (size_t i = 0; i < report.rows.size(); ++i) {
        FillCells(report, i, line);
        AppendLine(text, line, widths);
        if (text.size() >= kFlushAt) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    for (const std::string& reason : IncompleteReasons(report)) out << "\nINCOMPLETE: " << reason << ".\n";
}

}  // namespace sreq
