/* HTML: one self-contained page with the summary tables, the detail rows and
 * two charts drawn as inline SVG (compliance per item, out-of-specification
 * share per characteristic). No scripts, fonts or other external resources. */
#include <algorithm>
#include <string>
#include <vector>

#include "number_format.h"
#include "reference_host.h"
#include "report_output.h"
#include "row_fields.h"

namespace sreq {

namespace {

std::string Escape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

const char* const kStyle = R"(body{font-family:sans-serif;margin:2em;color:#222}
h1{font-size:1.5em}h2{font-size:1.15em;margin-top:2em}
.meta{color:#555}.incomplete{background:#fde2e2;border:1px solid #c33;padding:.5em;font-weight:bold}
table{border-collapse:collapse;font-size:.85em}th,td{padding:.2em .6em;border-bottom:1px solid #ddd}
th{background:#f0f0f0;text-align:left}td.n{text-align:right;font-variant-numeric:tabular-nums}
tr.total td{font-weight:bold}svg text{font-size:12px;font-family:sans-serif})";

struct Bar {
    int32_t key;  // bars stand in the order of their item or characteristic id
    std::string label;
    double value;       // position of the bar's end on the scale
    std::string shown;  // the value as printed beside the bar
    const char* colour;
};

const int kLabelWidth = 150, kBarArea = 420, kBarHeight = 18, kRowStep = 24;
const int kLabelCharWidth = 7;  // about one character of the 12px labels: names beside ids may be long

/* A horizontal bar chart; `scale` is the value that fills the bar area. */
void WriteBarChart(std::ostream& out, const std::string& title, std::vector<Bar> bars, double scale) {
    std::stable_sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) { return a.key < b.key; });
    if (bars.empty()) {
        out << "<p class=\"meta\">No summary rows to chart.</p>\n";
        return;
    }
    const int height = static_cast<int>(bars.size()) * kRowStep + 10;
    size_t longest = 0;
    for (const Bar& bar : bars) longest = std::max(longest, bar.label.size());
    const int labelWidth =
        std::max(kLabelWidth, static_cast<int>(std::min<size_t>(longest, 80)) * kLabelCharWidth + 16);
    const int width = labelWidth + kBarArea + 90;
    out << "<svg width=\"" << width << "\" height=\"" << height
        << "\" role=\"img\"><title>" << Escape(title) << "</title>\n";
    for (size_t i = 0; i < bars.size(); ++i) {
        const int y = static_cast<int>(i) * kRowStep + 5;
        const double fraction = scale > 0 ? std::min(1.0, std::max(0.0, bars[i].value / scale)) : 0.0;
        const std::string length = Fixed(fraction * kBarArea, 1);
        out << "<text x=\"" << labelWidth - 8 << "\" y=\"" << y + 13 << "\" text-anchor=\"end\">"
            << Escape(bars[i].label) << "</text>";
        out << "<rect x=\"" << labelWidth << "\" y=\"" << y << "\" width=\"" << kBarArea << "\" height=\""
            << kBarHeight << "\" fill=\"#eee\"/>";
        out << "<rect x=\"" << labelWidth << "\" y=\"" << y << "\" width=\"" << length << "\" height=\""
            << kBarHeight << "\" fill=\"" << bars[i].colour << "\"/>";
        out << "<text x=\"" << labelWidth + kBarArea + 6 << "\" y=\"" << y + 13 << "\">" << Escape(bars[i].shown)
            << "</text>\n";
    }
    out << "</svg>\n";
}

const char* ComplianceColour(double ratio) {
    if (ratio >= 0.95) return "#3a9d4a";
    if (ratio >= 0.80) return "#e0a526";
    return "#c9452f";
}

void WriteItemChart(std::ostream& out, const Report& report) {
    std::vector<Bar> bars;
    for (size_t i = 0; i < report.rows.size(); ++i) {
        if (report.kinds[i] != RowKind::Item) continue;
        const ComplianceRow& row = report.rows[i];
        bars.push_back({row.itemId, "item " + report.names.IdWithName(NamedId::Item, row.itemId), row.complianceRatio,
                        Percent(row.complianceRatio), ComplianceColour(row.complianceRatio)});
    }
    WriteBarChart(out, "Compliance per item", bars, 1.0);
}

void WriteCharacteristicChart(std::ostream& out, const Report& report) {
    std::vector<Bar> bars;
    double largest = 0.0;
    for (size_t i = 0; i < report.rows.size(); ++i) {
        if (report.kinds[i] != RowKind::Characteristic) continue;
        const ComplianceRow& row = report.rows[i];
        const double share = row.outOfSpecFraction;  // a copy: the packed field is not aligned
        largest = std::max(largest, share);
        const std::string label =
            "characteristic " + report.names.IdWithName(NamedId::Characteristic, row.characteristicId);
        bars.push_back({row.characteristicId, label, share, PartsPerMillion(share) + " ppm", "#c9452f"});
    }
    WriteBarChart(out, "Out-of-specification share per characteristic", bars, largest > 0 ? largest : 1.0);
}

std::string Cell(const std::string& text, bool numeric = true) {
    return std::string(numeric ? "<td class=\"n\">" : "<td>") + Escape(text) + "</td>";
}

std::string SummaryKey(const Report& report, const ComplianceRow& row, RowKind kind) {
    switch (kind) {
        case RowKind::Item: return "item " + report.names.IdWithName(NamedId::Item, row.itemId);
        case RowKind::Scope: return "scope " + report.names.IdWithName(NamedId::Scope, row.scopeId);
        case RowKind::Characteristic:
            return "characteristic " + report.names.IdWithName(NamedId::Characteristic, row.characteristicId);
        default: return "all rows";
    }
}

void WriteSummaryTable(std::ostream& out, const Report& report) {
    out << "<table>\n<tr><th>kind</th><th>group</th><th>hours</th><th>due</th><th>taken</th><th>missed</th>"
           "<th>compliance</th><th>values</th><th>out of spec ppm</th></tr>\n";
    for (size_t i = 0; i < report.rows.size(); ++i) {
        const RowKind kind = report.kinds[i];
        if (kind == RowKind::Detail) continue;
        const ComplianceRow& row = report.rows[i];
        out << "<tr class=\"" << RowKindName(kind) << "\">" << Cell(RowKindName(kind), false)
            << Cell(SummaryKey(report, row, kind), false) << Cell(Fixed(row.intervalLength / 3600.0, 1))
            << Cell(std::to_string(row.expectedCount)) << Cell(std::to_string(row.takenCount))
            << Cell(std::to_string(row.missedCount)) << Cell(Percent(row.complianceRatio))
            << Cell(std::to_string(row.valueCount))
            << Cell(row.valueCount > 0 ? PartsPerMillion(row.outOfSpecFraction) : "") << "</tr>\n";
    }
    out << "</table>\n";
}

/* Appends `text` with the characters HTML gives a meaning escaped. */
void AppendEscaped(std::string& out, const std::string& text) {
    if (text.find_first_of("&<>\"") == std::string::npos) {
        out += text;
        return;
    }
    out += Escape(text);
}

/* The cells of the detail table, appended to the page's text: numbers,
 * times and spans have no character to escape; names may. */
class DetailCells {
public:
    DetailCells(std::string& out, const NameLookup& names) : out_(out), names_(names) {}
    std::string& Numeric() {
        Close();
        out_ += "<td class=\"n\">";
        open_ = true;
        return out_;
    }
    std::string& Text() {
        Close();
        out_ += "<td>";
        open_ = true;
        return out_;
    }
    void Named(NamedId kind, int32_t id) {
        scratch_.clear();
        names_.AppendIdWithName(scratch_, kind, id);
        AppendEscaped(Text(), scratch_);
    }
    void Close() {
        if (open_) out_ += "</td>";
        open_ = false;
    }

private:
    std::string& out_;
    const NameLookup& names_;
    std::string scratch_;
    bool open_ = false;
};

void AppendStatistic(std::string& out, const ComplianceRow& row, Defined defined, double value, int decimals) {
    if (IsDefined(row, RowKind::Detail, defined)) AppendFixed(out, value, decimals);
    else out += "n/a";
}

void AppendDetailRow(std::string& out, const Report& report, const ComplianceRow& row) {
    DetailCells cells(out, report.names);
    out += "<tr>";
    cells.Named(NamedId::Item, row.itemId);
    cells.Named(NamedId::Scope, row.scopeId);
    cells.Named(NamedId::Characteristic, row.characteristicId);
    cells.Named(NamedId::RequirementSet, row.requirementSetId);
    AppendInteger(cells.Numeric(), row.requirementId);
    refhost::AppendIsoTime(cells.Text(), row.intervalStart);
    AppendFixed(cells.Numeric(), row.intervalLength / 3600.0, 1);
    AppendDuration(cells.Numeric(), row.samplingPeriod);
    AppendInteger(cells.Numeric(), row.expectedCount);
    AppendInteger(cells.Numeric(), row.takenCount);
    AppendInteger(cells.Numeric(), row.missedCount);
    AppendPercent(cells.Numeric(), row.complianceRatio);
    AppendInteger(cells.Numeric(), row.valueCount);
    AppendStatistic(cells.Numeric(), row, Defined::WithValues, row.minValue, 3);
    AppendStatistic(cells.Numeric(), row, Defined::WithValues, row.maxValue, 3);
    AppendStatistic(cells.Numeric(), row, Defined::WithValues, row.meanValue, 3);
    AppendStatistic(cells.Numeric(), row, Defined::WithSpread, row.stdDev, 3);
    AppendStatistic(cells.Numeric(), row, Defined::WithBothLimits, row.capabilityA, 2);
    AppendStatistic(cells.Numeric(), row, Defined::WithALimit, row.capabilityB, 2);
    std::string& share = cells.Numeric();
    if (row.valueCount > 0) AppendPartsPerMillion(share, row.outOfSpecFraction);
    cells.Close();
    out += "</tr>\n";
}

/* The detail rows are built in one text that goes out whenever it has grown
 * past a block. */
void WriteDetailTable(std::ostream& out, const Report& report) {
    out << "<table>\n<tr><th>item</th><th>scope</th><th>characteristic</th><th>requirement set</th><th>requirement</th>"
           "<th>interval start</th><th>hours</th><th>period</th><th>due</th><th>taken</th><th>missed</th>"
           "<th>compliance</th><th>values</th><th>min</th><th>max</th><th>mean</th><th>std dev</th><th>Cp</th>"
           "<th>Cpk</th><th>out of spec ppm</th></tr>\n";
    const size_t kFlushAt = 1 << 16;
    std::string text;
    for (size_t i = 0; i < report.rows.size(); ++i) {
        if (report.kinds[i] != RowKind::Detail) continue;
        AppendDetailRow(text, report, report.rows[i]);
        if (text.size() >= kFlushAt) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out << "</table>\n";
}

/* What the report is of: the store, the window, the clock, every selection
 * option and filter, and the rows. */
void WriteDescription(std::ostream& out, const Report& report, const KindCounts& counts) {
    out << "<table class=\"meta\">\n";
    const auto line = [&out](const std::string& label, const std::string& text) {
        out << "<tr><th>" << Escape(label) << "</th><td>" << Escape(text) << "</td></tr>\n";
    };
    line("store", report.run.store);
    line("window", WindowText(report));
    line("clock", ClockText(report));
    for (const RunSetting& setting : report.run.settings) line(setting.key, setting.text);
    line("rows", std::to_string(report.rows.size()) + " (" + std::to_string(counts.detail) + " detail rows)");
    out << "</table>\n";
}

}  // namespace

void WriteHtml(std::ostream& out, const Report& report) {
    const KindCounts counts = CountKinds(report.kinds);
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>Sampling compliance report</title>\n<style>"
        << kStyle << "</style>\n</head>\n<body>\n<h1>Sampling compliance report</h1>\n";
    WriteDescription(out, report, counts);
    for (const std::string& reason : IncompleteReasons(report))
        out << "<p class=\"incomplete\">Incomplete: " << Escape(reason) << ".</p>\n";
    out << "<h2>Compliance per item</h2>\n";
    WriteItemChart(out, report);
    out << "<h2>Out-of-specification share per characteristic</h2>\n";
    WriteCharacteristicChart(out, report);
    out << "<h2>Summary</h2>\n";
    WriteSummaryTable(out, report);
    out << "<h2>Detail rows</h2>\n";
    WriteDetailTable(out, report);
    out << "</body>\n</html>\n";
}

}  // namespace sreq
