/* Writing a trend: an aligned table per group, CSV and JSON, every period
 * with its start and end in ISO-8601 with the plant zone's offset; and the
 * points the HTML page draws. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "number_format.h"
#include "reference_host.h"
#include "report_output.h"
#include "html_assets.h"
#include "time_zone.h"
#include "trend.h"

namespace sreq {

namespace {

// Turns a finished trend into text, and draws its in-window part as an SVG chart. WriteTrend hands
// the trend to one of three writers, which walk trend.entries in the order BuildTrend left them
// and share the helpers for times and partial periods, so the formats agree on which sides are
// open. WriteTrendChart first regroups the entries into one ChartLine per group, then scales the
// points to the plot. The table and the chart rely on a group's entries standing together, and the
// chart also on in-window entries following the order of trend.spans.
NamedId NamedOf(RowKind kind) {
    switch (kind) {
        case RowKind::Scope: return NamedId::Scope;
        case RowKind::Characteristic: return NamedId::Characteristic;
        default: return NamedId::Item;
    }
}

// Gives HH:MM from seconds after midnight: 23400 / 3600 is 6 and 23400 / 60 % 60 is 30, so
// "06:30". Seconds are dropped, and % 24 keeps the hour within the two digits built here.
std::string ShiftText(int32_t start) {
    const int hours = start / 3600 % 24, minutes = start / 60 % 60;  // a start within the day
    return std::string{static_cast<char>('0' + hours / 10), static_cast<char>('0' + hours % 10), ':',
                       static_cast<char>('0' + minutes / 10), static_cast<char>('0' + minutes % 10)};
}

// The separator goes before each start but the first, so 21600 and 50400 with ", " give "06:00,
// 14:00", and no starts give an empty text.
std::string ShiftList(const TrendSettings& settings, const char* separator) {
    std::string text;
    for (int32_t start : settings.shiftStarts) text += (text.empty() ? "" : separator) + ShiftText(start);
    return text;
}

/* The entry's start and end; empty for the open side of the entries before
 * and after the window. */
std::string StartText(const Trend& trend, const TrendEntry& entry) {
    // The place must be tested before spans is indexed: BuildTrend gives the entry after the
    // window a span equal to spans.size(), one past the last period.
    if (entry.place == TrendPlace::BeforeWindow) return "";
    if (entry.place == TrendPlace::AfterWindow) return TimelineTime(trend.windowEnd);
    return TimelineTime(trend.spans[entry.span].start);
}
// Mirrors StartText: the entry before the window ends where the window starts, and the one after
// it has no end. Both return before the span index is used.
std::string EndText(const Trend& trend, const TrendEntry& entry) {
    if (entry.place == TrendPlace::AfterWindow) return "";
    if (entry.place == TrendPlace::BeforeWindow) return TimelineTime(trend.windowStart);
    return TimelineTime(trend.spans[entry.span].end);
}
bool Partial(const Trend& trend, const TrendEntry& entry) {
    // The place test comes first because only in-window entries hold a valid index into spans;
    // entries outside the window are not partial.
    return entry.place == TrendPlace::InWindow && trend.spans[entry.span].partial;
}

// The total has no id or name to look up, so it returns before NamedOf, which would map it to
// Item.
std::string GroupTitle(const Report& report, const TrendEntry& entry) {
    if (entry.group == RowKind::Total) return "total";
    return std::string(RowKindName(entry.group)) + " " + report.names.IdWithName(NamedOf(entry.group), entry.id);
}

std::string PeriodText(const Trend& trend, const TrendEntry& entry) {
    switch (entry.place) {
        case TrendPlace::BeforeWindow: return "before the window (intervals that began earlier)";
        case TrendPlace::AfterWindow: return "after the window (due after its end)";
        case TrendPlace::InWindow: break;
    }
    return StartText(trend, entry) + " .. " + EndText(trend, entry) + (Partial(trend, entry) ? " (partial)" : "");
}

// TrendCompliance returns -1.0 when nothing was due, so the count is tested here to keep a
// negative percentage out of the table.
std::string ComplianceText(const TrendCounts& counts) {
    return counts.due > 0 ? Percent(TrendCompliance(counts)) : "n/a";
}

// Widths are measured over all lines and entries before anything is padded, so the whole trend is
// passed over twice: once to measure, once to print.
void WriteTable(std::ostream& out, const Report& report, const Trend& trend) {
    std::vector<std::pair<std::string, std::string>> lines = DescriptionLines(report);
    lines.emplace_back("per", std::string(TrendPeriodName(trend.settings.per)) +
                                  (trend.settings.per == TrendPeriod::Shift
                                       ? " (shifts from " + ShiftList(trend.settings, ", ") + ")"
                                       : trend.settings.per == TrendPeriod::Week ? " (from Monday)" : ""));
    size_t width = 0;
    for (const auto& line : lines) width = std::max(width, KeyLabel(line.first).size());
    out << "Sampling compliance per " << TrendPeriodName(trend.settings.per) << "\n";
    for (const auto& line : lines) {
        std::string label = KeyLabel(line.first);
        // width is the longest label's size, so this resize only adds blanks and does not cut a
        // label.
        label.resize(width, ' ');
        out << "  " << label << "  " << OneLine(line.second) << "\n";
    }
    for (const std::string& reason : IncompleteReasons(report)) out << "  INCOMPLETE: " << reason << "\n";
    // Starts at 6, the length of the heading "period", so the heading fits even if there are no
    // entries to widen the column.
    size_t periodWidth = 6;
    for (const TrendEntry& entry : trend.entries) periodWidth = std::max(periodWidth, PeriodText(trend, entry).size());
    // `left` puts the text on the left and the blanks after it, as for periods; numbers get their
    // blanks in front. The size test keeps the unsigned subtraction from wrapping when the text is
    // longer than the column, which then simply grows.
    const auto padded = [](std::string text, size_t to, bool left) {
        const std::string padding(to > text.size() ? to - text.size() : 0, ' ');
        return left ? text + padding : padding + text;
    };
    // A new heading is due whenever the title changes. This works because the entries are sorted
    // by group and id, so one group's periods are not split up.
    std::string previous;
    for (const TrendEntry& entry : trend.entries) {
        const std::string title = GroupTitle(report, entry);
        if (title != previous) {
            // The spacing of this heading matches the rows below: two blanks plus a width of 6 for
            // the four counts, and two blanks plus 10 for the compliance. Change both together.
            out << "\n" << title << "\n  " << padded("period", periodWidth, true)
                << "     due   taken    late  missed  compliance\n";
            previous = title;
        }
        const TrendCounts& c = entry.counts;
        out << "  " << padded(PeriodText(trend, entry), periodWidth, true) << "  "
            << padded(std::to_string(c.due), 6, false) << "  " << padded(std::to_string(c.taken), 6, false) << "  "
            << padded(std::to_string(c.late), 6, false) << "  " << padded(std::to_string(c.missed), 6, false) << "  "
            << padded(ComplianceText(c), 10, false) << "\n";
    }
    if (trend.entries.empty()) out << "\nNo rows: no sample was due in the window for the selection.\n";
}

// Open sides arrive as an empty text and become null. The text is quoted without escaping, so pass
// only times that need none.
std::string JsonTime(const std::string& text) { return text.empty() ? "null" : "\"" + text + "\""; }

void WriteJson(std::ostream& out, const Report& report, const Trend& trend) {
    out << "{\n  ";
    WriteDescriptionJson(out, report, ",\n  ");
    out << ",\n  \"complete\": " << (report.complete ? "true" : "false") << ",\n  \"per\": \""
        << TrendPeriodName(trend.settings.per) << "\",\n  \"shifts\": [";
    for (size_t i = 0; i < trend.settings.shiftStarts.size(); ++i)
        out << (i == 0 ? "\"" : ", \"") << ShiftText(trend.settings.shiftStarts[i]) << "\"";
    out << "],\n  \"periods\": [";
    // Entries are gathered here and handed on in pieces, while the parts before and after the
    // array go straight to `out`.
    std::string text;
    for (size_t i = 0; i < trend.entries.size(); ++i) {
        const TrendEntry& entry = trend.entries[i];
        const TrendCounts& c = entry.counts;
        const bool total = entry.group == RowKind::Total;
        // One branch makes a temporary, so the conditional yields a temporary string, and binding
        // it to this reference keeps it alive for the rest of the loop body.
        const std::string& name = total ? std::string() : report.names.Name(NamedOf(entry.group), entry.id);
        // The index decides on the comma, not text.empty(), since earlier entries may already have
        // been handed on.
        text += i == 0 ? "\n    " : ",\n    ";
        // The total's id is written as null although the entry holds 0, so it cannot be taken for
        // a group whose id is 0. Compliance is null when nothing was due, which keeps the -1.0
        // marker out of the output.
        text += "{\"group\": \"" + std::string(total ? "total" : RowKindName(entry.group)) + "\", \"id\": " +
                (total ? std::string("null") : std::to_string(entry.id)) +
                ", \"name\": " + (name.empty() ? std::string("null") : JsonString(name)) +
                ", \"start\": " + JsonTime(StartText(trend, entry)) + ", \"end\": " + JsonTime(EndText(trend, entry)) +
                ", \"before_window\": " + (entry.place == TrendPlace::BeforeWindow ? "true" : "false") +
                ", \"after_window\": " + (entry.place == TrendPlace::AfterWindow ? "true" : "false") +
                ", \"partial\": " + (Partial(trend, entry) ? "true" : "false") + ", \"due\": " + std::to_string(c.due) +
                ", \"taken\": " + std::to_string(c.taken) + ", \"late\": " + std::to_string(c.late) +
                ", \"missed\": " + std::to_string(c.missed) +
                ", \"compliance\": " + (c.due > 0 ? ShortestDouble(TrendCompliance(c)) : std::string("null")) + "}";
        PassOnWhenFull(out, text);
    }
    // The rest of the text must go out before the closing brackets, which are written directly to
    // `out`.
    PassOn(out, text);
    out << (trend.entries.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

// The description, shifts and incomplete reasons come first as lines starting with #, then the
// column names. A total with 8 due, 7 taken, 1 of them late, and 1 missed ends in 8,7,1,1,0.875.
void WriteCsv(std::ostream& out, const Report& report, const Trend& trend) {
    out << "# Sampling compliance per " << TrendPeriodName(trend.settings.per) << "\n";
    for (const auto& line : DescriptionLines(report)) out << "# " << line.first << ": " << OneLine(line.second) << "\n";
    if (trend.settings.per == TrendPeriod::Shift) out << "# shifts: " << ShiftList(trend.settings, " ") << "\n";
    for (const std::string& reason : IncompleteReasons(report)) out << "# incomplete: " << reason << "\n";
    out << "group,id,name,start,end,before_window,after_window,partial,due,taken,late,missed,compliance\n";
    std::string text;
    for (const TrendEntry& entry : trend.entries) {
        const TrendCounts& c = entry.counts;
        const bool total = entry.group == RowKind::Total;
        // The comma inside "total," closes the group column and leaves the id empty. With the
        // comma added next and no name, a total row begins "total,,," just before its start, which
        // keeps it in step with the header.
        text += total ? "total," : std::string(RowKindName(entry.group)) + "," + std::to_string(entry.id);
        text += ',';
        if (!total) AppendCsvField(text, report.names.Name(NamedOf(entry.group), entry.id));
        // An open start or end leaves its column empty, as does the compliance when nothing was
        // due; the commas are still written, so the column count stays the same.
        text += "," + StartText(trend, entry) + "," + EndText(trend, entry) + "," +
                (entry.place == TrendPlace::BeforeWindow ? "true" : "false") + "," +
                (entry.place == TrendPlace::AfterWindow ? "true" : "false") + "," +
                (Partial(trend, entry) ? "true" : "false") + "," + std::to_string(c.due) + "," +
                std::to_string(c.taken) + "," + std::to_string(c.late) + "," + std::to_string(c.missed) + "," +
                (c.due > 0 ? ShortestDouble(TrendCompliance(c)) : std::string()) + "\n";
        PassOnWhenFull(out, text);
    }
    PassOn(out, text);
}

}  // namespace

// Any format other than Json and Csv falls to the table.
void WriteTrend(std::ostream& out, const Report& report, const Trend& trend, OutputFormat format) {
    switch (format) {
        case OutputFormat::Json: WriteJson(out, report, trend); break;
        case OutputFormat::Csv: WriteCsv(out, report, trend); break;
        default: WriteTable(out, report, trend); break;
    }
}

namespace {

// In viewBox units. The margins leave a plot of 900 - 44 - 12 = 844 by 190 - 10 - 30 = 150.
const int kTrendWidth = 900, kTrendHeight = 190, kTrendLeft = 44, kTrendRight = 12, kTrendTop = 10,
          kTrendBottom = 30;
const char* const kLineColours[] = {"#1f5fa8", "#c0652b", "#6a3d9a", "#2b8a8a", "#a83263", "#6b8e23", "#8c6d31"};

/* One line of the chart: its group and its points (negative: nothing due). */
struct ChartLine {
    RowKind group;
    int32_t id;
    std::string label;
    // Point i belongs to trend.spans[i]. That holds because BuildTrend adds an in-window entry for
    // each span of a group, even when nothing was due in it.
    std::vector<double> points;
};

std::vector<ChartLine> ChartLines(const Report& report, const Trend& trend) {
    std::vector<ChartLine> lines;
    for (const TrendEntry& entry : trend.entries) {
        if (entry.place != TrendPlace::InWindow || (entry.group != RowKind::Total && entry.group != RowKind::Scope))
            continue;
        if (lines.empty() || lines.back().group != entry.group || lines.back().id != entry.id)
            lines.push_back({entry.group, entry.id, GroupTitle(report, entry), {}});
        lines.back().points.push_back(TrendCompliance(entry.counts));
    }
    return lines;
}

}  // namespace

// Fixes the lower end of the scale first, since the bands, axis labels and points are all placed
// by y, which depends on it. The bands are written before the lines because SVG paints later
// elements on top.
void WriteTrendChart(std::ostream& out, const Report& report, const Trend& trend, const HtmlOptions& options) {
    const std::vector<ChartLine> lines = ChartLines(report, trend);
    // Starting a tenth below the warn threshold keeps some room under it in view, and the 0.9 cap
    // keeps 1.0 - floor at a tenth or more, so y does not divide by zero.
    double lowest = std::min(options.warn - 0.1, 0.9);
    for (const ChartLine& line : lines)
        for (double point : line.points)
            if (point >= 0) lowest = std::min(lowest, point);
    // Rounds down to a whole tenth, not below 0: with warn at 0.8 and a lowest point of 0.63 the
    // axis starts at 0.6.
    const double floor = std::max(0.0, std::floor(lowest * 10.0) / 10.0);
    const double plotWidth = kTrendWidth - kTrendLeft - kTrendRight, plotHeight = kTrendHeight - kTrendTop - kTrendBottom;
    const size_t count = trend.spans.size();
    // The first span lies on the left edge and the last on the right: three spans fall at 44, 466
    // and 888. A single span stays at 44, which also avoids dividing by count - 1 = 0.
    const auto x = [&](size_t span) {
        return kTrendLeft + (count > 1 ? plotWidth * static_cast<double>(span) / static_cast<double>(count - 1) : 0.0);
    };
    // SVG's y grows downwards, so the ratio is inverted: with floor 0.6, 1.0 is at 10, 0.8 at 85
    // and 0.6 at 160.
    const auto y = [&](double ratio) { return kTrendTop + plotHeight * (1.0 - (ratio - floor) / (1.0 - floor)); };
    const std::string per = TrendPeriodName(trend.settings.per);
    out << "<figure class=\"trend\" id=\"trend\" data-per=\"" << per << "\">\n<figcaption>Compliance per " << per
        << " in the window: the total and each scope</figcaption>\n<svg viewBox=\"0 0 " << kTrendWidth << " "
        << kTrendHeight << "\" width=\"100%\" role=\"img\" aria-label=\"compliance per " << per << "\">\n";
    // The bands of the thresholds behind the lines.
    const double bands[][2] = {{options.good, 1.0}, {options.warn, options.good}, {floor, options.warn}};
    const char* const bandClasses[] = {"good", "warn", "bad"};
    for (int b = 0; b < 3; ++b) {
        // `top` holds the band's lower ratio and `bottom` its upper one, so y(bottom) is the
        // rectangle's upper edge. With floor 0.6 and warn 0.8 the "bad" band starts at y 85 and is
        // 75 high. A band that is empty after the cut at floor is skipped.
        const double top = std::max(bands[b][0], floor), bottom = std::max(bands[b][1], floor);
        if (bottom <= top) continue;
        out << "<rect class=\"band " << bandClasses[b] << "\" x=\"" << kTrendLeft << "\" y=\"" << Fixed(y(bottom), 1)
            << "\" width=\"" << plotWidth << "\" height=\"" << Fixed(y(top) - y(bottom), 1) << "\"/>\n";
    }
    // Five labels at equal steps from floor to 1.0: a floor of 0.6 gives 60, 70, 80, 90 and 100%.
    for (int step = 0; step <= 4; ++step) {
        const double ratio = floor + (1.0 - floor) * step / 4.0;
        out << "<text class=\"axis\" x=\"" << kTrendLeft - 4 << "\" y=\"" << Fixed(y(ratio) + 4, 1)
            << "\" text-anchor=\"end\">" << Fixed(ratio * 100.0, 0) << "%</text>\n";
    }
    if (count > 0) {
        // The right label is the start of the last span, not its end, because points are placed by
        // their period's start.
        out << "<text class=\"axis\" x=\"" << kTrendLeft << "\" y=\"" << kTrendHeight - 8 << "\">"
            << TimelineTime(trend.spans.front().start) << "</text><text class=\"axis\" x=\"" << kTrendWidth - kTrendRight
            << "\" y=\"" << kTrendHeight - 8 << "\" text-anchor=\"end\">" << TimelineTime(trend.spans.back().start)
            << "</text>\n";
    }
    for (size_t l = 0; l < lines.size(); ++l) {
        const ChartLine& line = lines[l];
        const bool total = line.group == RowKind::Total;
        const char* colour = total ? "#222" : kLineColours[(l - 1) % (sizeof kLineColours / sizeof kLineColours[0])];
        const std::string group = total ? "total" : "scope";
        out << "<g class=\"trend-line\" data-group=\"" << group << "\" data-id=\"" << (total ? 0 : line.id)
            << "\" stroke=\"" << colour << "\" fill=\"" << colour << "\"><title>" << HtmlText(line.label) << "</title>";
        std::string path;  // a gap where nothing was due
        bool drawing = false;
        for (size_t i = 0; i < line.points.size(); ++i) {
            if (line.points[i] < 0) {
                drawing = false;
                continue;
            }
            // M starts a new stretch and L continues one: points 0.9, 0.8, -1, 0.85 give M, L,
            // then M. A stretch of one point draws no line, so only its circle shows it.
            path += (drawing ? "L" : "M") + Fixed(x(i), 1) + " " + Fixed(y(line.points[i]), 1);
            drawing = true;
        }
        if (!path.empty())
            out << "<path fill=\"none\" stroke-width=\"" << (total ? 2.5 : 1.5) << "\" d=\"" << path << "\"/>";
        for (size_t i = 0; i < line.points.size(); ++i) {
            if (line.points[i] < 0) continue;
            out << "<circle class=\"point\" r=\"" << (total ? 3 : 2.2) << "\" cx=\"" << Fixed(x(i), 1) << "\" cy=\""
                << Fixed(y(line.points[i]), 1) << "\" data-start=\"" << TimelineTime(trend.spans[i].start)
                << "\" data-compliance=\"" << ShortestDouble(line.points[i]) << "\"><title>" << HtmlText(line.label)
                << ", " << TimelineTime(trend.spans[i].start) << ": " << Percent(line.points[i]) << "</title></circle>";
        }
        out << "</g>\n";
    }
    out << "</svg>\n<ul class=\"legend trend-legend\">";
    // Uses the same order and colour rule as the lines above; a change to one must be made in the
    // other, or the swatches no longer match.
    for (size_t l = 0; l < lines.size(); ++l) {
        const bool total = lines[l].group == RowKind::Total;
        const char* colour = total ? "#222" : kLineColours[(l - 1) % (sizeof kLineColours / sizeof kLineColours[0])];
        out << "<li><span class=\"swatch\" style=\"background:" << colour << "\"></span>" << HtmlText(lines[l].label)
            << "</li>";
    }
    out << "</ul>\n<p class=\"more\">Each point counts the due times of its " << per
        << " (sreq-report trend gives the figures); due times before the window, of intervals that began earlier, "
           "are not drawn.</p>\n</figure>\n";
}

}  // namespace sreq
