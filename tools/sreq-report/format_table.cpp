/* The aligned table: a header naming the store, the window, the clock and
 * every selection option and filter, then one line per row, summary rows
 * first and marked with their kind, ids with the store's names beside them. */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "display_text.h"
#include "number_format.h"
#include "reference_host.h"
#include "report_output.h"
#include "report_columns.h"

namespace sreq {

namespace {

/* After the interval start of a detail row that counts from before the window. */
const char* const kBeforeWindowMark = " *";

bool AlignsLeft(const ReportColumn& column) {
    return column.shown == Shown::Kind || column.shown == Shown::Id || column.shown == Shown::Time;
}

/* The cells of one line, end to end in one text: cell c is
 * text[begin(c), end[c]). Refilled for every row, so that a table of any
 * length costs the memory of one line. */
struct LineCells {
    std::string text;
    std::vector<size_t> end = std::vector<size_t>(TableColumns().size());
    size_t begin(size_t c) const { return c == 0 ? 0 : end[c - 1]; }
    size_t bytes(size_t c) const { return end[c] - begin(c); }
    /* The columns cell c takes on a terminal. */
    size_t width(size_t c) const { return DisplayWidth(text.data() + begin(c), bytes(c)); }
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
    /* A time, marked when the row counts from it, before the window. */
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

/* Widens `widths` to the cells of one row, computing each cell's width
 * without writing it where that is exact (ids, counts, most numbers), and
 * writing it aside where not (names, by the columns a terminal gives them). */
class CellWidths {
public:
    CellWidths(std::vector<size_t>& widths, const NameLookup& names) : widths_(widths), names_(names) {}
    void Text(const char* text) { Widen(std::strlen(text)); }
    void Empty() { Widen(0); }
    void Key(NamedId kind, int32_t id) {
        if (names_.Name(kind, id).empty()) return Widen(IntegerWidth(id));
        aside_.clear();
        names_.AppendIdWithName(aside_, kind, id);
        Widen(DisplayWidth(aside_));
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

/* One cell's value, as its column shows it. */
template <class Cells>
void CellValue(const Report& report, const ReportColumn& column, const ComplianceRow& row, RowKind kind,
               Cells& cells) {
    const RowField& field = column.field;
    switch (column.shown) {
        case Shown::Kind: cells.Text(RowKindName(kind)); break;
        case Shown::Id: cells.Key(column.named, FieldInt32(row, field)); break;
        case Shown::Count: cells.Integer(FieldInt32(row, field)); break;
        case Shown::Time:
            cells.Time(FieldInt32(row, field), kind == RowKind::Detail && CountsFromBeforeWindow(report, row));
            break;
        case Shown::Span: cells.Span(FieldInt32(row, field)); break;
        case Shown::Hours: cells.Number(FieldDouble(row, field) / 3600.0, 1); break;
        case Shown::Percent: cells.Percent(FieldDouble(row, field)); break;
        case Shown::Fixed: cells.Number(FieldDouble(row, field), column.decimals); break;
        case Shown::PartsPerMillion: cells.PartsPerMillion(FieldDouble(row, field)); break;
    }
}

/* The cells of one row, in column order, given to `cells` (a CellText or a
 * CellWidths: the one description of a line serves both passes). A column
 * that the row does not carry leaves its cell empty; a statistic the row
 * does not define shows as n/a. */
template <class Cells>
void RowCells(const Report& report, size_t index, Cells& cells) {
    const ComplianceRow& row = report.rows[index];
    const RowKind kind = report.kinds[index];
    for (const ReportColumn* column : TableColumns()) {
        if (!Carries(*column, row, kind)) cells.Empty();
        else if (!ShowsValue(*column, row, kind)) cells.Text("n/a");
        else CellValue(report, *column, row, kind, cells);
    }
}

void FillCells(const Report& report, size_t index, LineCells& line) {
    CellText cells(line, report.names);
    RowCells(report, index, cells);
}

void FillTitles(LineCells& line) {
    static const NameLookup kNoNames;
    CellText cells(line, kNoNames);
    for (const ReportColumn* column : TableColumns()) cells.Text(column->heading);
}

void WidenTo(std::vector<size_t>& widths, const LineCells& line) {
    for (size_t c = 0; c < widths.size(); ++c) widths[c] = std::max(widths[c], line.width(c));
}

/* Appends the line of `cells` padded to `widths` (terminal columns), without
 * trailing blanks. */
void AppendLine(std::string& out, const LineCells& line, const std::vector<size_t>& widths) {
    const std::vector<const ReportColumn*>& columns = TableColumns();
    const size_t start = out.size();
    for (size_t c = 0; c < columns.size(); ++c) {
        const size_t width = line.width(c);
        const size_t padding = widths[c] > width ? widths[c] - width : 0;
        const bool left = AlignsLeft(*columns[c]);
        if (c != 0) out.append(2, ' ');
        if (!left) out.append(padding, ' ');
        out.append(line.text, line.begin(c), line.bytes(c));
        if (left) out.append(padding, ' ');
    }
    size_t length = out.size() - start;
    while (length > 0 && out[start + length - 1] == ' ') --length;
    out.resize(start + length);
    out += '\n';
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
    for (const auto& line : lines) width = std::max(width, DisplayWidth(line.first));
    out << "Sampling compliance report\n";
    for (const auto& line : lines) out << "  " << PadToWidth(line.first, width, true) << "  " << line.second << "\n";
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
    std::vector<size_t> widths(TableColumns().size(), 0);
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
