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
#include <map>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "gzip_base64.h"
#include "html_assets.h"
#include "number_format.h"
#include "reference_host.h"
#include "report_output.h"
#include "report_columns.h"
#include "timeline_svg.h"

namespace sreq {

namespace {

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

NamedId NamedIdOf(RowKind kind) {
    switch (kind) {
        case RowKind::Scope: return NamedId::Scope;
        case RowKind::Characteristic: return NamedId::Characteristic;
        default: return NamedId::Item;
    }
}

/* "item 7 Press 4" where the store names the group, "item 7" where not. */
std::string GroupLabel(const Report& report, RowKind kind, int32_t id) {
    return std::string(RowKindName(kind)) + " " + report.names.IdWithName(NamedIdOf(kind), id);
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

const int kChartWidth = 460, kLabelWidth = 230, kBarArea = 160, kBarHeight = 14, kRowStep = 18;

/* Labels longer than the label area are cut; the bar's title holds them whole. */
std::string Shortened(const std::string& label) {
    const size_t most = 36;
    return label.size() <= most ? label : label.substr(0, most - 1) + "\xE2\x80\xA6";
}

/* A worst-first bar chart of the compliance of the groups of one kind: the
 * worst `worstCount`, and a note of how many more there are. */
void WriteWorstChart(std::ostream& out, const Report& report, const std::string& title, RowKind kind,
                     const HtmlOptions& options) {
    std::vector<Group> groups = GroupsOf(report, kind);
    const std::string kindName = RowKindName(kind);
    out << "<figure class=\"chart\" id=\"chart-" << kindName << "\">\n<figcaption>" << HtmlText(title)
        << "</figcaption>\n";
    if (groups.empty()) {
        out << "<p class=\"meta\">No " << kindName << " summary rows.</p>\n</figure>\n";
        return;
    }
    SortWorstFirst(groups);
    const size_t shown = std::min(groups.size(), static_cast<size_t>(std::max(options.worstCount, 1)));
    const int height = static_cast<int>(shown) * kRowStep + 4;
    out << "<svg viewBox=\"0 0 " << kChartWidth << " " << height << "\" width=\"100%\" role=\"img\" aria-label=\""
        << HtmlText(title) << "\">\n";
    for (size_t i = 0; i < shown; ++i) {
        const Group& group = groups[i];
        const double ratio = group.row->complianceRatio;
        const std::string label = GroupLabel(report, kind, group.id);
        const int y = static_cast<int>(i) * kRowStep + 2;
        const double fraction = std::isfinite(ratio) ? std::min(1.0, std::max(0.0, ratio)) : 0.0;
        out << "<g class=\"bar " << ComplianceClass(ratio, options) << "\" data-id=\"" << group.id << "\"><title>"
            << HtmlText(label) << ": " << Percent(ratio) << ", " << group.row->missedCount << " of "
            << group.row->expectedCount << " due missed</title>"
            << "<text x=\"" << kLabelWidth - 6 << "\" y=\"" << y + 11 << "\" text-anchor=\"end\">"
            << HtmlText(Shortened(label)) << "</text>"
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

/* What the report is of: the store, the window, the clock, every selection
 * option and filter, and the rows. */
void WriteAuditHeader(std::ostream& out, const Report& report) {
    const KindCounts counts = CountKinds(report.kinds);
    std::vector<std::pair<std::string, std::string>> lines = DescriptionLines(report);
    lines.emplace_back("rows", std::to_string(report.rows.size()) + " (" + std::to_string(counts.item) +
                                   " items, " + std::to_string(counts.scope) + " scopes, " +
                                   std::to_string(counts.characteristic) + " characteristics, " +
                                   std::to_string(counts.detail) + " detail rows)");
    out << "<dl class=\"audit\" id=\"audit\">";
    for (const auto& line : lines) out << "<dt>" << HtmlText(line.first) << "</dt><dd>" << HtmlText(line.second) << "</dd>";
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
        out << "<div class=\"tile\"><span class=\"figure\" id=\"" << tile.id << "\">" << HtmlText(tile.figure)
            << "</span><span class=\"caption\">" << tile.caption << "</span></div>";
    out << "</div>\n";
    const std::string note = CountedSpanNote(report);
    if (!note.empty())
        out << "<p class=\"counted-span\" id=\"counted-span\"><span class=\"before-window\">&#9664;</span> "
            << HtmlText(note) << ". Such rows are marked &#9664; in the detail table and the drill-down.</p>\n";
}

/* ---- the rows as JSON for the tables' script ---- */

/* Text as a JSON string that cannot end the script element it stands in:
 * "<" is written as \u003c. */
std::string ScriptJsonString(const std::string& text) {
    std::string quoted;
    for (char c : JsonString(text)) {
        if (c == '<') quoted += "\\u003c";
        else quoted += c;
    }
    return quoted;
}

/* The store's names of the groups of one kind that the rows hold, by id. */
void WriteNames(std::ostream& out, const Report& report, NamedId kind) {
    std::map<int32_t, std::string> names;
    for (const ComplianceRow& row : report.rows) {
        const int32_t id = kind == NamedId::Item             ? row.itemId
                           : kind == NamedId::Scope          ? row.scopeId
                           : kind == NamedId::Characteristic ? row.characteristicId
                                                             : row.requirementSetId;
        const std::string& name = report.names.Name(kind, id);
        if (!name.empty()) names.emplace(id, name);
    }
    out << "{";
    bool first = true;
    for (const auto& name : names) {
        out << (first ? "" : ",") << "\"" << name.first << "\":" << ScriptJsonString(name.second);
        first = false;
    }
    out << "}";
}

/* A number as the page shows it, rounded to `decimals` (in exponent form
 * where a fixed form would be a long run of digits); null when it is not
 * finite. */
void AppendPageNumber(std::string& out, double value, int decimals) {
    if (std::isfinite(value)) AppendFixed(out, value, decimals);
    else out += "null";
}

/* The distinct interval starts of the detail rows, in time order, written
 * once in the plant zone: a row names its start by index, so that rows sort
 * by start as by index. */
class IntervalStarts {
public:
    explicit IntervalStarts(const Report& report) {
        for (size_t i = 0; i < report.rows.size(); ++i)
            if (report.kinds[i] == RowKind::Detail) times_.push_back(report.rows[i].intervalStart);
        std::sort(times_.begin(), times_.end());
        times_.erase(std::unique(times_.begin(), times_.end()), times_.end());
        before_ = static_cast<size_t>(std::lower_bound(times_.begin(), times_.end(), report.windowStart) -
                                      times_.begin());
    }
    int64_t IndexOf(int32_t time) const {
        return std::lower_bound(times_.begin(), times_.end(), time) - times_.begin();
    }
    /* "intervalStarts": [...], "startsBeforeWindow": n (the first n lie before the window). */
    void Write(std::ostream& out) const {
        out << "\"intervalStarts\":[";
        for (size_t i = 0; i < times_.size(); ++i) out << (i == 0 ? "\"" : ",\"") << refhost::FormatIsoTime(times_[i]) << "\"";
        out << "],\"startsBeforeWindow\":" << before_;
    }

private:
    std::vector<int32_t> times_;
    size_t before_ = 0;
};

/* A value as the page's data holds it, rounded as the page shows it;
 * interval starts by their index into `starts`; null where the row does not
 * carry or define the value. */
void AppendPageValue(std::string& out, const ReportColumn& column, const ComplianceRow& row, RowKind kind,
                     const IntervalStarts& starts) {
    if (!Carries(column, row, kind) || !ShowsValue(column, row, kind)) {
        out += "null";
        return;
    }
    const RowField& field = column.field;
    switch (column.shown) {
        case Shown::Kind: break;  // the page's tables are each of one kind
        case Shown::Id:
        case Shown::Count:
        case Shown::Span: AppendInteger(out, FieldInt32(row, field)); break;
        case Shown::Time: AppendInteger(out, starts.IndexOf(FieldInt32(row, field))); break;
        case Shown::Hours: AppendPageNumber(out, FieldDouble(row, field) / 3600.0, 1); break;
        case Shown::Percent: AppendPageNumber(out, FieldDouble(row, field) * 100.0, 1); break;
        case Shown::Fixed: AppendPageNumber(out, FieldDouble(row, field), column.decimals); break;
        case Shown::PartsPerMillion: AppendPageNumber(out, FieldDouble(row, field) * 1e6, 0); break;
    }
}

/* A row as an array of its page columns' values; a summary row starts with
 * its group's id. */
void AppendRowData(std::string& out, const ComplianceRow& row, RowKind kind, const IntervalStarts& starts) {
    const bool detail = kind == RowKind::Detail;
    out += '[';
    if (!detail) {
        AppendInteger(out, GroupId(row, kind));
        out += ',';
    }
    for (const ReportColumn* column : detail ? PageDetailColumns() : PageSummaryColumns()) {
        AppendPageValue(out, *column, row, kind, starts);
        out += ',';
    }
    out.back() = ']';  // the last comma
}

/* The page columns of one table, for the script: [{"title", "type"}] or,
 * for ids, [{"title", "group"}], with the decimals of a fixed number. */
const char* PageType(Shown shown) {
    switch (shown) {
        case Shown::Kind: return "kind";
        case Shown::Id: return "group";
        case Shown::Count: return "int";
        case Shown::Time: return "time";
        case Shown::Span: return "period";
        case Shown::Hours: return "hours";
        case Shown::Percent: return "pct";
        case Shown::Fixed: return "fixed";
        case Shown::PartsPerMillion: return "ppm";
    }
    return "";
}

void WriteColumnData(std::ostream& out, const std::vector<const ReportColumn*>& columns) {
    out << "[";
    for (size_t c = 0; c < columns.size(); ++c) {
        const ReportColumn& column = *columns[c];
        out << (c == 0 ? "" : ",") << "{\"title\":" << ScriptJsonString(column.words);
        if (column.shown == Shown::Id) out << ",\"group\":" << ScriptJsonString(column.words);
        else out << ",\"type\":\"" << PageType(column.shown) << "\"";
        if (column.shown == Shown::Fixed) out << ",\"decimals\":" << column.decimals;
        out << "}";
    }
    out << "]";
}

void WriteRowList(std::ostream& out, const Report& report, RowKind kind, const IntervalStarts& starts) {
    out << "[";
    bool first = true;
    std::string text;  // rows are built here and go out a block at a time
    for (size_t i = 0; i < report.rows.size(); ++i) {
        if (report.kinds[i] != kind) continue;
        text += first ? "\n" : ",\n";
        AppendRowData(text, report.rows[i], kind, starts);
        PassOnWhenFull(out, text);
        first = false;
    }
    PassOn(out, text);
    out << "]";
}

/* The rows and names the page's script lays out: {"good", "warn",
 * "windowStart", "intervalStarts", "startsBeforeWindow", "names": {kind:
 * {id: name}}, "columns": {"summary", "detail"}, "item", "scope",
 * "characteristic", "detail"}. */
void WriteRowData(std::ostream& out, const Report& report, const HtmlOptions& options) {
    out << "{\"good\":" << ShortestDouble(options.good * 100.0) << ",\"warn\":" << ShortestDouble(options.warn * 100.0)
        << ",\"windowStart\":\"" << refhost::FormatIsoTime(report.windowStart) << "\",";
    const IntervalStarts starts(report);
    starts.Write(out);
    out << ",\"names\":{";
    const std::pair<const char*, NamedId> named[] = {{"item", NamedId::Item},
                                                     {"scope", NamedId::Scope},
                                                     {"characteristic", NamedId::Characteristic},
                                                     {"requirement set", NamedId::RequirementSet}};
    for (const auto& kind : named) {
        out << (kind.second == NamedId::Item ? "\"" : ",\"") << kind.first << "\":";
        WriteNames(out, report, kind.second);
    }
    out << "},\"columns\":{\"summary\":";
    WriteColumnData(out, PageSummaryColumns());
    out << ",\"detail\":";
    WriteColumnData(out, PageDetailColumns());
    out << "}";
    for (RowKind kind : {RowKind::Item, RowKind::Scope, RowKind::Characteristic, RowKind::Detail}) {
        out << ",\n\"" << RowKindName(kind) << "\":";
        WriteRowList(out, report, kind, starts);
    }
    out << "}";
}

/* Row data up to this size stands in the page as JSON; larger data is
 * packed, so that a plant of many thousand rows stays a small page. */
const size_t kPackAbove = 256 * 1024;

/* A stream that writes into a string the caller owns: the page data is
 * made once, without the copy that a string stream hands out. */
class StringSink : public std::streambuf {
public:
    explicit StringSink(std::string& text) : text_(text) {}

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) text_ += traits_type::to_char_type(c);
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        text_.append(s, static_cast<size_t>(n));
        return n;
    }

private:
    std::string& text_;
};

void WritePageData(std::ostream& out, const Report& report, const HtmlOptions& options) {
    std::string data;
    {
        StringSink sink(data);
        std::ostream json(&sink);
        WriteRowData(json, report, options);
    }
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
    const std::vector<std::string> reasons = IncompleteReasons(report);
    if (!reasons.empty()) {
        out << "<div id=\"incomplete\">\n";
        for (const std::string& reason : reasons)
            out << "<p class=\"incomplete\">Incomplete: " << HtmlText(reason) << ".</p>\n";
        out << "</div>\n";
    }
    WriteAuditHeader(out, report);
    WriteTotals(out, report, options);
    WriteLegend(out, options);
    out << report.pageTrend;
    out << "<div class=\"charts\">\n";
    WriteWorstChart(out, report, "Worst compliance per item", RowKind::Item, options);
    WriteWorstChart(out, report, "Worst compliance per scope", RowKind::Scope, options);
    WriteWorstChart(out, report, "Worst compliance per characteristic", RowKind::Characteristic, options);
    out << "</div>\n</header>\n";
    WriteTablePlaces(out);
    WriteDrillDown(out, report.drillDown, report.names, report.windowStart);
    WritePageData(out, report, options);
    out << "<script>" << kHtmlScript << "</script>\n</body>\n</html>\n";
}

}  // namespace sreq
