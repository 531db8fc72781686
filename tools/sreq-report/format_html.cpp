/* HTML: one self-contained page with the summary tables, the detail rows and
 * two charts drawn as inline SVG (compliance per item, out-of-specification
 * share per characteristic). No scripts, fonts or other external resources. */
#include <algorithm>
#include <string>
#include <vector>

#include "number_format.h"
#include "reference_host.h"
#include "report_output.h"
#include "timeline_svg.h"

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
tr.total td{font-weight:bold}svg text{font-size:12px;font-family:sans-serif}
.drill p{margin:.8em 0 .2em}.legend{margin-right:1em;white-space:nowrap}
.dot{display:inline-block;width:8px;height:8px;border-radius:50%;box-sizing:border-box})";

struct Bar {
    int32_t key;  // bars stand in the order of their item or characteristic id
    std::string label;
    double value;       // position of the bar's end on the scale
    std::string shown;  // the value as printed beside the bar
    const char* colour;
};

const int kLabelWidth = 150, kBarArea = 420, kBarHeight = 18, kRowStep = 24;

/* A horizontal bar chart; `scale` is the value that fills the bar area. */
void WriteBarChart(std::ostream& out, const std::string& title, std::vector<Bar> bars, double scale) {
    std::stable_sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) { return a.key < b.key; });
    if (bars.empty()) {
        out << "<p class=\"meta\">No summary rows to chart.</p>\n";
        return;
    }
    const int height = static_cast<int>(bars.size()) * kRowStep + 10;
    const int width = kLabelWidth + kBarArea + 90;
    out << "<svg width=\"" << width << "\" height=\"" << height
        << "\" role=\"img\"><title>" << Escape(title) << "</title>\n";
    for (size_t i = 0; i < bars.size(); ++i) {
        const int y = static_cast<int>(i) * kRowStep + 5;
        const double fraction = scale > 0 ? std::min(1.0, std::max(0.0, bars[i].value / scale)) : 0.0;
        const std::string length = Fixed(fraction * kBarArea, 1);
        out << "<text x=\"" << kLabelWidth - 8 << "\" y=\"" << y + 13 << "\" text-anchor=\"end\">"
            << Escape(bars[i].label) << "</text>";
        out << "<rect x=\"" << kLabelWidth << "\" y=\"" << y << "\" width=\"" << kBarArea << "\" height=\""
            << kBarHeight << "\" fill=\"#eee\"/>";
        out << "<rect x=\"" << kLabelWidth << "\" y=\"" << y << "\" width=\"" << length << "\" height=\""
            << kBarHeight << "\" fill=\"" << bars[i].colour << "\"/>";
        out << "<text x=\"" << kLabelWidth + kBarArea + 6 << "\" y=\"" << y + 13 << "\">" << Escape(bars[i].shown)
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
        bars.push_back({row.itemId, "item " + std::to_string(row.itemId), row.complianceRatio,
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
        bars.push_back({row.characteristicId, "characteristic " + std::to_string(row.characteristicId), share,
                        PartsPerMillion(share) + " ppm", "#c9452f"});
    }
    WriteBarChart(out, "Out-of-specification share per characteristic", bars, largest > 0 ? largest : 1.0);
}

std::string Cell(const std::string& text, bool numeric = true) {
    return std::string(numeric ? "<td class=\"n\">" : "<td>") + Escape(text) + "</td>";
}

std::string SummaryKey(const ComplianceRow& row, RowKind kind) {
    switch (kind) {
        case RowKind::Item: return "item " + std::to_string(row.itemId);
        case RowKind::Scope: return "scope " + std::to_string(row.scopeId);
        case RowKind::Characteristic: return "characteristic " + std::to_string(row.characteristicId);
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
            << Cell(SummaryKey(row, kind), false) << Cell(Fixed(row.intervalLength / 3600.0, 1))
            << Cell(std::to_string(row.expectedCount)) << Cell(std::to_string(row.takenCount))
            << Cell(std::to_string(row.missedCount)) << Cell(Percent(row.complianceRatio))
            << Cell(std::to_string(row.valueCount))
            << Cell(row.valueCount > 0 ? PartsPerMillion(row.outOfSpecFraction) : "") << "</tr>\n";
    }
    out << "</table>\n";
}

void WriteDetailTable(std::ostream& out, const Report& report) {
    out << "<table>\n<tr><th>item</th><th>scope</th><th>characteristic</th><th>requirement</th>"
           "<th>interval start</th><th>hours</th><th>period</th><th>due</th><th>taken</th><th>missed</th>"
           "<th>compliance</th><th>values</th><th>min</th><th>max</th><th>mean</th><th>std dev</th><th>Cp</th>"
           "<th>Cpk</th><th>out of spec ppm</th></tr>\n";
    for (size_t i = 0; i < report.rows.size(); ++i) {
        if (report.kinds[i] != RowKind::Detail) continue;
        const ComplianceRow& row = report.rows[i];
        const bool values = row.valueCount > 0;
        out << "<tr>" << Cell(std::to_string(row.itemId)) << Cell(std::to_string(row.scopeId))
            << Cell(std::to_string(row.characteristicId)) << Cell(std::to_string(row.requirementId))
            << Cell(refhost::FormatIsoTime(row.intervalStart), false) << Cell(Fixed(row.intervalLength / 3600.0, 1))
            << Cell(Duration(row.samplingPeriod)) << Cell(std::to_string(row.expectedCount))
            << Cell(std::to_string(row.takenCount)) << Cell(std::to_string(row.missedCount))
            << Cell(Percent(row.complianceRatio)) << Cell(std::to_string(row.valueCount))
            << Cell(values ? Fixed(row.minValue, 3) : "") << Cell(values ? Fixed(row.maxValue, 3) : "")
            << Cell(values ? Fixed(row.meanValue, 3) : "") << Cell(row.valueCount > 1 ? Fixed(row.stdDev, 3) : "")
            << Cell(values ? Fixed(row.capabilityA, 2) : "") << Cell(values ? Fixed(row.capabilityB, 2) : "")
            << Cell(values ? PartsPerMillion(row.outOfSpecFraction) : "") << "</tr>\n";
    }
    out << "</table>\n";
}

}  // namespace

void WriteHtml(std::ostream& out, const Report& report) {
    const KindCounts counts = CountKinds(report.kinds);
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>Sampling compliance report</title>\n<style>"
        << kStyle << "</style>\n</head>\n<body>\n<h1>Sampling compliance report</h1>\n";
    out << "<p class=\"meta\">Window " << Escape(refhost::FormatIsoTime(report.windowStart)) << " to "
        << Escape(refhost::FormatIsoTime(EffectiveWindowEnd(report))) << "; clock "
        << Escape(refhost::FormatIsoTime(report.clockTime)) << (report.clockPinned ? " (pinned)" : "") << "; "
        << report.rows.size() << " rows (" << counts.detail << " detail rows)</p>\n";
    for (const std::string& reason : IncompleteReasons(report))
        out << "<p class=\"incomplete\">Incomplete: " << Escape(reason) << ".</p>\n";
    out << "<h2>Compliance per item</h2>\n";
    WriteItemChart(out, report);
    out << "<h2>Out-of-specification share per characteristic</h2>\n";
    WriteCharacteristicChart(out, report);
    out << "<h2>Summary</h2>\n";
    WriteSummaryTable(out, report);
    WriteDrillDown(out, report.drillDown);
    out << "<h2>Detail rows</h2>\n";
    WriteDetailTable(out, report);
    out << "</body>\n</html>\n";
}

}  // namespace sreq
