/* HTML: one self-contained page that answers "how are we doing and where is
 * it worst" on its first screen: what the report ran on and with, the grand
 * total, a legend of the colour thresholds and worst-first charts of the
 * compliance per item, scope and characteristic, drawn as inline SVG. Below
 * it, the summary and detail tables are laid out page by page by a small
 * inline script from the rows embedded as JSON, so that a plant of many
 * thousand items stays a small, quick page. No fonts, links or other
 * external resources: the page works offline and from a file. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "gzip_base64.h"
#include "html_assets.h"
#include "number_format.h"
#include "reference_host.h"
#include "report_output.h"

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

/* A group summarised by the report: its kind, id and summary row. */
struct Group {
    RowKind kind;
    int32_t id;
    const ComplianceRow* row;
};

int32_t GroupId(const ComplianceRow& row, RowKind kind) {
    switch (kind) {
        case RowKind::Item: return row.itemId;
        case RowKind::Scope: return row.scopeId;
        case RowKind::Characteristic: return row.characteristicId;
        default: return 0;
    }
}

const std::map<int32_t, std::string>* NamesOf(RowKind kind, const HtmlOptions& options) {
    switch (kind) {
        case RowKind::Item: return &options.itemNames;
        case RowKind::Scope: return &options.scopeNames;
        case RowKind::Characteristic: return &options.characteristicNames;
        default: return nullptr;
    }
}

/* "Press 4 (7)" when the store names the group, "item 7" when it does not. */
std::string GroupLabel(RowKind kind, int32_t id, const HtmlOptions& options) {
    const std::map<int32_t, std::string>* names = NamesOf(kind, options);
    if (names != nullptr) {
        const auto found = names->find(id);
        if (found != names->end() && !found->second.empty()) return found->second + " (" + std::to_string(id) + ")";
    }
    return std::string(RowKindName(kind)) + " " + std::to_string(id);
}

std::vector<Group> GroupsOf(const Report& report, RowKind kind) {
    std::vector<Group> groups;
    for (size_t i = 0; i < report.rows.size(); ++i)
        if (report.kinds[i] == kind) groups.push_back({kind, GroupId(report.rows[i], kind), &report.rows[i]});
    return groups;
}

/* Worst first: the lowest compliance, then the most samples missed, then
 * the lowest id, so that the order is the same on every run. */
void SortWorstFirst(std::vector<Group>& groups) {
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        const double ratioA = a.row->complianceRatio, ratioB = b.row->complianceRatio;
        if (ratioA != ratioB) return ratioA < ratioB;
        if (a.row->missedCount != b.row->missedCount) return a.row->missedCount > b.row->missedCount;
        return a.id < b.id;
    });
}

const char* ComplianceClass(double ratio, const HtmlOptions& options) {
    if (ratio >= options.good) return "good";
    if (ratio >= options.warn) return "warn";
    return "bad";
}

const int kChartWidth = 400, kLabelWidth = 170, kBarArea = 160, kBarHeight = 14, kRowStep = 18;

/* Labels longer than the label area are cut; the bar's title holds them whole. */
std::string Shortened(const std::string& label) {
    const size_t most = 26;
    return label.size() <= most ? label : label.substr(0, most - 1) + "\xE2\x80\xA6";
}

/* A worst-first bar chart of the compliance of the groups of one kind: the
 * worst `worstCount`, and a note of how many more there are. */
void WriteWorstChart(std::ostream& out, const std::string& title, RowKind kind, std::vector<Group> groups,
                     const HtmlOptions& options) {
    const std::string kindName = RowKindName(kind);
    out << "<figure class=\"chart\" id=\"chart-" << kindName << "\">\n<figcaption>" << Escape(title)
        << "</figcaption>\n";
    if (groups.empty()) {
        out << "<p class=\"meta\">No " << kindName << " summary rows.</p>\n</figure>\n";
        return;
    }
    SortWorstFirst(groups);
    const size_t shown = std::min(groups.size(), static_cast<size_t>(std::max(options.worstCount, 1)));
    const int height = static_cast<int>(shown) * kRowStep + 4;
    out << "<svg viewBox=\"0 0 " << kChartWidth << " " << height << "\" width=\"100%\" role=\"img\" aria-label=\""
        << Escape(title) << "\">\n";
    for (size_t i = 0; i < shown; ++i) {
        const Group& group = groups[i];
        const double ratio = group.row->complianceRatio;
        const std::string label = GroupLabel(kind, group.id, options);
        const int y = static_cast<int>(i) * kRowStep + 2;
        const double fraction = std::isfinite(ratio) ? std::min(1.0, std::max(0.0, ratio)) : 0.0;
        out << "<g class=\"bar " << ComplianceClass(ratio, options) << "\" data-id=\"" << group.id << "\"><title>"
            << Escape(label) << ": " << Percent(ratio) << ", " << group.row->missedCount << " of "
            << group.row->expectedCount << " due missed</title>"
            << "<text x=\"" << kLabelWidth - 6 << "\" y=\"" << y + 11 << "\" text-anchor=\"end\">"
            << Escape(Shortened(label)) << "</text>"
            << "<rect class=\"track\" x=\"" << kLabelWidth << "\" y=\"" << y << "\" width=\"" << kBarArea
            << "\" height=\"" << kBarHeight << "\"/>"
            << "<rect x=\"" << kLabelWidth << "\" y=\"" << y << "\" width=\"" << Fixed(fraction * kBarArea, 1)
            << "\" height=\"" << kBarHeight << "\"/>"
            << "<text x=\"" << kLabelWidth + kBarArea + 6 << "\" y=\"" << y + 11 << "\">" << Percent(ratio)
            << "</text></g>\n";
    }
    out << "</svg>\n";
    const size_t more = groups.size() - shown;
    out << "<p class=\"more\">";
    if (more > 0)
        out << "The worst " << shown << " of " << groups.size() << "; " << more << " more in the table below.";
    else
        out << "All " << groups.size() << " shown.";
    out << "</p>\n</figure>\n";
}

void WriteLegend(std::ostream& out, const HtmlOptions& options) {
    out << "<ul class=\"legend\" id=\"legend\"><li><span class=\"swatch good\"></span>compliance at least "
        << Percent(options.good) << "</li><li><span class=\"swatch warn\"></span>at least " << Percent(options.warn)
        << ", below " << Percent(options.good) << "</li><li><span class=\"swatch bad\"></span>below "
        << Percent(options.warn) << "</li></ul>\n";
}

void WriteAuditHeader(std::ostream& out, const Report& report, const HtmlOptions& options) {
    const KindCounts counts = CountKinds(report.kinds);
    std::vector<std::pair<std::string, std::string>> lines;
    if (!options.store.empty()) lines.emplace_back("store", options.store);
    lines.emplace_back("window", refhost::FormatIsoTime(report.windowStart) + " to " +
                                     refhost::FormatIsoTime(EffectiveWindowEnd(report)));
    lines.emplace_back("clock", refhost::FormatIsoTime(report.clockTime) + (report.clockPinned ? " (pinned)" : ""));
    lines.insert(lines.end(), options.settings.begin(), options.settings.end());
    lines.emplace_back("rows", std::to_string(report.rows.size()) + " (" + std::to_string(counts.item) +
                                   " items, " + std::to_string(counts.scope) + " scopes, " +
                                   std::to_string(counts.characteristic) + " characteristics, " +
                                   std::to_string(counts.detail) + " detail rows)");
    out << "<dl class=\"audit\" id=\"audit\">";
    for (const auto& line : lines) out << "<dt>" << Escape(line.first) << "</dt><dd>" << Escape(line.second) << "</dd>";
    out << "</dl>\n";
}

/* The grand total as figures, each with an id the page's tests read. */
void WriteTotals(std::ostream& out, const Report& report, const HtmlOptions& options) {
    const ComplianceRow* total = nullptr;
    for (size_t i = 0; i < report.rows.size() && total == nullptr; ++i)
        if (report.kinds[i] == RowKind::Total) total = &report.rows[i];
    if (total == nullptr) {
        out << "<p class=\"meta\" id=\"totals\">No grand total: the report holds no rows.</p>\n";
        return;
    }
    const struct {
        const char* id;
        const char* caption;
        std::string figure;
    } tiles[] = {
        {"total-due", "due", std::to_string(total->expectedCount)},
        {"total-taken", "taken", std::to_string(total->takenCount)},
        {"total-missed", "missed", std::to_string(total->missedCount)},
        {"total-compliance", "compliance", Percent(total->complianceRatio)},
        {"total-ppm", "out of specification, ppm", total->valueCount > 0 ? PartsPerMillion(total->outOfSpecFraction)
                                                                         : "n/a"},
    };
    out << "<div class=\"totals " << ComplianceClass(total->complianceRatio, options) << "\" id=\"totals\">";
    for (const auto& tile : tiles)
        out << "<div class=\"tile\"><span class=\"figure\" id=\"" << tile.id << "\">" << Escape(tile.figure)
            << "</span><span class=\"caption\">" << tile.caption << "</span></div>";
    out << "</div>\n";
}

/* ---- the rows as JSON for the tables' script ---- */

/* A number as the page shows it, rounded to `decimals`; null when it is
 * not finite, and in exponent form when it is too large to print in full. */
std::string PageNumber(double value, int decimals) {
    if (!std::isfinite(value)) return "null";
    if (std::fabs(value) >= 1e9) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", value);
        return text;
    }
    return Fixed(value, decimals);
}

/* Closes no script element: "</" never appears inside the JSON. */
std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') quoted += std::string("\\") + c;
        else if (c == '<') quoted += "\\u003c";
        else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            quoted += escaped;
        } else quoted += c;
    }
    return quoted + "\"";
}

void WriteNames(std::ostream& out, const std::map<int32_t, std::string>& names) {
    out << "{";
    bool first = true;
    for (const auto& name : names) {
        out << (first ? "" : ",") << "\"" << name.first << "\":" << JsonString(name.second);
        first = false;
    }
    out << "}";
}

/* A summary row: id, hours, due, taken, missed, compliance %, values, ppm. */
void WriteSummaryData(std::ostream& out, const ComplianceRow& row, RowKind kind) {
    const bool values = row.valueCount > 0;
    out << "[" << GroupId(row, kind) << "," << PageNumber(row.intervalLength / 3600.0, 1) << "," << row.expectedCount
        << "," << row.takenCount << "," << row.missedCount << "," << PageNumber(row.complianceRatio * 100.0, 1) << ","
        << row.valueCount << "," << (values ? PageNumber(row.outOfSpecFraction * 1e6, 0) : "null") << "]";
}

/* A detail row: item, scope, characteristic, requirement, interval start
 * (seconds after the window start), hours, period (seconds), due, taken,
 * missed, compliance %, values, min, max, mean, std dev, Cp, Cpk, ppm. */
void WriteDetailData(std::ostream& out, const ComplianceRow& row, int32_t windowStart) {
    const bool values = row.valueCount > 0;
    const auto statistic = [values](double value, int decimals) {
        return values ? PageNumber(value, decimals) : std::string("null");
    };
    out << "[" << row.itemId << "," << row.scopeId << "," << row.characteristicId << "," << row.requirementId << ","
        << static_cast<int64_t>(row.intervalStart) - windowStart << "," << PageNumber(row.intervalLength / 3600.0, 1)
        << "," << row.samplingPeriod << "," << row.expectedCount << "," << row.takenCount << "," << row.missedCount
        << "," << PageNumber(row.complianceRatio * 100.0, 1) << "," << row.valueCount << ","
        << statistic(row.minValue, 3) << "," << statistic(row.maxValue, 3) << "," << statistic(row.meanValue, 3)
        << "," << (row.valueCount > 1 ? PageNumber(row.stdDev, 3) : "null") << "," << statistic(row.capabilityA, 2)
        << "," << statistic(row.capabilityB, 2) << "," << statistic(row.outOfSpecFraction * 1e6, 0) << "]";
}

void WriteRowList(std::ostream& out, const Report& report, RowKind kind) {
    out << "[";
    bool first = true;
    for (size_t i = 0; i < report.rows.size(); ++i) {
        if (report.kinds[i] != kind) continue;
        out << (first ? "\n" : ",\n");
        if (kind == RowKind::Detail) WriteDetailData(out, report.rows[i], report.windowStart);
        else WriteSummaryData(out, report.rows[i], kind);
        first = false;
    }
    out << "]";
}

void WriteRowData(std::ostream& out, const Report& report, const HtmlOptions& options) {
    out << "{\"good\":" << ShortestDouble(options.good * 100.0) << ",\"warn\":" << ShortestDouble(options.warn * 100.0)
        << ",\"windowStart\":" << report.windowStart << ",\"names\":{\"item\":";
    WriteNames(out, options.itemNames);
    out << ",\"scope\":";
    WriteNames(out, options.scopeNames);
    out << ",\"characteristic\":";
    WriteNames(out, options.characteristicNames);
    out << "},\n\"item\":";
    WriteRowList(out, report, RowKind::Item);
    out << ",\n\"scope\":";
    WriteRowList(out, report, RowKind::Scope);
    out << ",\n\"characteristic\":";
    WriteRowList(out, report, RowKind::Characteristic);
    out << ",\n\"detail\":";
    WriteRowList(out, report, RowKind::Detail);
    out << "}";
}

/* Row data up to this size stands in the page as JSON; larger data is
 * packed, so that a plant of many thousand rows stays a small page. */
const size_t kPackAbove = 256 * 1024;

void WritePageData(std::ostream& out, const Report& report, const HtmlOptions& options) {
    std::ostringstream json;
    WriteRowData(json, report, options);
    const std::string data = json.str();
    std::string packed;
    if (data.size() > kPackAbove && GzipBase64(data, packed))
        out << "<script type=\"application/octet-stream\" id=\"report-data\" data-encoding=\"gzip-base64\">"
            << packed << "</script>\n";
    else
        out << "<script type=\"application/json\" id=\"report-data\" data-encoding=\"json\">" << data
            << "</script>\n";
}

/* The tables' places: the script fills each with its table and pager. */
void WriteTablePlaces(std::ostream& out) {
    out << "<section class=\"tables\" id=\"tables\">\n<h2>Summary</h2>\n"
           "<form class=\"filters\" id=\"filters\" role=\"search\" onsubmit=\"return false\">"
           "<label>item <input id=\"filter-item\" type=\"search\" placeholder=\"id or name\"></label>"
           "<label>scope <input id=\"filter-scope\" type=\"search\" placeholder=\"id or name\"></label>"
           "<label>characteristic <input id=\"filter-characteristic\" type=\"search\" placeholder=\"id or name\">"
           "</label><button type=\"button\" id=\"filter-clear\">clear</button>"
           "<span class=\"meta\">a number matches that id; text matches names</span></form>\n"
           "<noscript><p class=\"meta\">The tables are laid out by the page's script; the CSV and JSON outputs "
           "hold every row.</p></noscript>\n";
    for (const char* kind : {"item", "scope", "characteristic"})
        out << "<h3>Per " << kind << "</h3>\n<div class=\"table-place\" id=\"table-" << kind << "\"></div>\n";
    out << "</section>\n<section class=\"details\" id=\"details\">\n<h2>Detail rows</h2>\n"
           "<div class=\"table-place\" id=\"table-detail\"></div>\n</section>\n";
}

}  // namespace

void WriteHtml(std::ostream& out, const Report& report, const HtmlOptions& options) {
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>Sampling compliance report</title>\n<style>"
        << kHtmlStyle << "</style>\n</head>\n<body>\n<header class=\"first-screen\">\n"
        << "<h1>Sampling compliance report</h1>\n";
    if (!report.complete)
        out << "<p class=\"incomplete\" id=\"incomplete\">Incomplete: the run was cancelled; these are the rows "
               "stored before the cancel.</p>\n";
    WriteAuditHeader(out, report, options);
    WriteTotals(out, report, options);
    WriteLegend(out, options);
    out << "<div class=\"charts\">\n";
    WriteWorstChart(out, "Worst compliance per item", RowKind::Item, GroupsOf(report, RowKind::Item), options);
    WriteWorstChart(out, "Worst compliance per scope", RowKind::Scope, GroupsOf(report, RowKind::Scope), options);
    WriteWorstChart(out, "Worst compliance per characteristic", RowKind::Characteristic,
                    GroupsOf(report, RowKind::Characteristic), options);
    out << "</div>\n</header>\n";
    WriteTablePlaces(out);
    WritePageData(out, report, options);
    out << "<script>" << kHtmlScript << "</script>\n</body>\n</html>\n";
}

}  // namespace sreq
