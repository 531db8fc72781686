/* The aligned table: a header naming the store, the window, the clock and
 * every selection option and filter, then one line per row, summary rows
 * first and marked with their kind, ids with the store's names beside them. */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "number_format.h"
#include "reference_host.h"
#include "report_output.h"
#include "row_fields.h"

namespace sreq {

namespace {

/* After the interval start of a detail row that counts from before the window. */
const char* const kBeforeWindowMark = " *";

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

/* Writes the cells of one row into `line`, cell by cell. */
class CellText {
public:
    CellText(LineCells& line, const NameLookup& names) : line_(line), names_(names) { line_.text.clear(); }
    void Text(const char* text) { Next(line_.text += text); }
    void Empty() { Next(line_.text); }
    void Key(NamedId kind, int32_t id) {
        names_.AppendIdWithName(line_.text, kind, id);
        Next(line_.text);
    }
    void Integer(int64_t value) {
        AppendInteger(line_.text, value);
        Next(line_.text);
    }
    /* A time, marked when it lies before the window. */
    void Time(int32_t time, bool marked) {
        refhost::AppendIsoTime(line_.text, time);
        if (marked) line_.text += kBeforeWindowMark;
        Next(line_.text);
    }
    void Span(int64_t seconds) {
        AppendDuration(line_.text, seconds);
        Next(line_.text);
    }
    void Number(double value, int decimals) {
        AppendFixed(line_.text, value, decimals);
        Next(line_.text);
    }
    void Percent(double ratio) {
        AppendPercent(line_.text, ratio);
        Next(line_.text);
    }
    void PartsPerMillion(double share) {
        AppendPartsPerMillion(line_.text, share);
        Next(line_.text);
    }

private:
    void Next(const std::string& text) { line_.end[cell_++] = text.size(); }
    LineCells& line_;
    const NameLookup& names_;
    size_t cell_ = 0;
};

/* Widens `widths` to the cells of one row, computing each cell's length
 * without writing it where that is exact (ids, names, counts, most
 * numbers), and writing it aside where not. */
class CellWidths {
public:
    CellWidths(std::vector<size_t>& widths, const NameLookup& names) : widths_(widths), names_(names) {}
    void Text(const char* text) { Widen(std::strlen(text)); }
    void Empty() { Widen(0); }
    void Key(NamedId kind, int32_t id) {
        const std::string& name = names_.Name(kind, id);
        Widen(IntegerWidth(id) + (name.empty() ? 0 : 1 + name.size()));
    }
    void Integer(int64_t value) { Widen(IntegerWidth(value)); }
    void Time(int32_t time, bool marked) {
        aside_.clear();
        refhost::AppendIsoTime(aside_, time);
        Widen(aside_.size() + (marked ? std::strlen(kBeforeWindowMark) : 0));
    }
    void Span(int64_t seconds) {
        aside_.clear();
        AppendDuration(aside_, seconds);
        Widen(aside_.size());
    }
    void Number(double value, int decimals) { Widen(FixedWidth(value, decimals)); }
    void Percent(double ratio) { Widen(FixedWidth(ratio * 100.0, 1) + 1); }
    void PartsPerMillion(double share) { Widen(FixedWidth(share * 1e6, 0)); }

private:
    void Widen(size_t width) {
        widths_[cell_] = std::max(widths_[cell_], width);
        ++cell_;
    }
    std::vector<size_t>& widths_;
    const NameLookup& names_;
    std::string aside_;  // a cell written out where its length cannot be worked out
    size_t cell_ = 0;
};

/* The cells of one row, in column order, given to `cells` (a CellText or a
 * CellWidths: the one description of a line serves both passes). Keys show
 * in the rows they belong to; statistics only in detail rows, as n/a where
 * the row does not define them. */
template <class Cells>
void RowCells(const Report& report, size_t index, Cells& cells) {
    const ComplianceRow& row = report.rows[index];
    const RowKind kind = report.kinds[index];
    const bool detail = kind == RowKind::Detail;
    const auto key = [&cells](bool shown, NamedId named, int32_t id) {
        if (shown) cells.Key(named, id);
        else cells.Empty();
    };
    const auto statistic = [&](Defined defined, double value, int decimals) {
        if (!detail) cells.Empty();
        else if (IsDefined(row, kind, defined) && std::isfinite(value)) cells.Number(value, decimals);
        else cells.Text("n/a");
    };
    cells.Text(RowKindName(kind));
    key(detail || kind == RowKind::Item, NamedId::Item, row.itemId);
    key(detail || kind == RowKind::Scope, NamedId::Scope, row.scopeId);
    key(detail || kind == RowKind::Characteristic, NamedId::Characteristic, row.characteristicId);
    key(detail, NamedId::RequirementSet, row.requirementSetId);
    if (detail) {
        cells.Integer(row.requirementId);
        cells.Time(row.intervalStart, CountsFromBeforeWindow(report, row));
        cells.Number(row.intervalLength / 3600.0, 1);
    } else {
        // A summary's interval lengths add up by a rule of their own, not to hours of production: not shown.
        cells.Empty();
        cells.Empty();
        cells.Empty();
    }
    if (detail) cells.Span(row.samplingPeriod);
    else cells.Empty();
    cells.Integer(row.expectedCount);
    cells.Integer(row.takenCount);
    cells.Integer(row.missedCount);
    cells.Percent(row.complianceRatio);
    cells.Integer(row.valueCount);
    statistic(Defined::WithValues, row.meanValue, 3);
    statistic(Defined::WithSpread, row.stdDev, 3);
    statistic(Defined::WithBothLimits, row.capabilityA, 2);
    statistic(Defined::WithALimit, row.capabilityB, 2);
    if (row.valueCount > 0) cells.PartsPerMillion(row.outOfSpecFraction);
    else cells.Empty();
}

void FillCells(const Report& report, size_t index, LineCells& line) {
    CellText cells(line, report.names);
    RowCells(report, index, cells);
}

void FillTitles(LineCells& line) {
    static const NameLookup kNoNames;
    CellText cells(line, kNoNames);
    for (const Column& column : kColumns) cells.Text(column.title);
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

void WriteHeader(std::ostream& out, const Report& report) {
    const KindCounts counts = CountKinds(report.kinds);
    std::vector<std::pair<std::string, std::string>> lines = DescriptionLines(report);
    for (auto& line : lines) line.first = KeyLabel(line.first);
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
        CellWidths cells(widths, report.names);
        RowCells(report, i, cells);
    }
    std::string text;
    FillTitles(line);
    AppendLine(text, line, widths);
    for (size_t i = 0; i < report.rows.size(); ++i) {
        FillCells(report, i, line);
        AppendLine(text, line, widths);
        PassOnWhenFull(out, text);
    }
    PassOn(out, text);
    const std::string note = CountedSpanNote(report);
    if (!note.empty()) out << "\n" << (kBeforeWindowMark + 1) << " " << note << ".\n";
    for (const std::string& reason : IncompleteReasons(report)) out << "\nINCOMPLETE: " << reason << ".\n";
}

}  // namespace sreq
