/* Writing a trend: an aligned table per group, CSV and JSON, every period
 * with its start and end in ISO-8601 with the plant zone's offset; and the
 * points the HTML page draws. */
#include <algorithm>
#include <cstdio>
#include <string>

#include "number_format.h"
#include "reference_host.h"
#include "report_output.h"
#include "time_zone.h"
#include "trend.h"

namespace sreq {

namespace {

NamedId NamedOf(RowKind kind) {
    switch (kind) {
        case RowKind::Scope: return NamedId::Scope;
        case RowKind::Characteristic: return NamedId::Characteristic;
        default: return NamedId::Item;
    }
}

std::string ShiftText(int32_t start) {
    const int hours = start / 3600 % 24, minutes = start / 60 % 60;  // a start within the day
    return std::string{static_cast<char>('0' + hours / 10), static_cast<char>('0' + hours % 10), ':',
                       static_cast<char>('0' + minutes / 10), static_cast<char>('0' + minutes % 10)};
}

std::string ShiftList(const TrendSettings& settings, const char* separator) {
    std::string text;
    for (int32_t start : settings.shiftStarts) text += (text.empty() ? "" : separator) + ShiftText(start);
    return text;
}

/* The entry's start and end; empty for the open side of the entries before
 * and after the window. */
std::string StartText(const Trend& trend, const TrendEntry& entry) {
    if (entry.place == TrendPlace::BeforeWindow) return "";
    if (entry.place == TrendPlace::AfterWindow) return TimelineTime(trend.windowEnd);
    return TimelineTime(trend.spans[entry.span].start);
}
std::string EndText(const Trend& trend, const TrendEntry& entry) {
    if (entry.place == TrendPlace::AfterWindow) return "";
    if (entry.place == TrendPlace::BeforeWindow) return TimelineTime(trend.windowStart);
    return TimelineTime(trend.spans[entry.span].end);
}
bool Partial(const Trend& trend, const TrendEntry& entry) {
    return entry.place == TrendPlace::InWindow && trend.spans[entry.span].partial;
}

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

std::string ComplianceText(const TrendCounts& counts) {
    return counts.due > 0 ? Percent(TrendCompliance(counts)) : "n/a";
}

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
        label.resize(width, ' ');
        out << "  " << label << "  " << OneLine(line.second) << "\n";
    }
    for (const std::string& reason : IncompleteReasons(report)) out << "  INCOMPLETE: " << reason << "\n";
    size_t periodWidth = 6;
    for (const TrendEntry& entry : trend.entries) periodWidth = std::max(periodWidth, PeriodText(trend, entry).size());
    const auto padded = [](std::string text, size_t to, bool left) {
        const std::string padding(to > text.size() ? to - text.size() : 0, ' ');
        return left ? text + padding : padding + text;
    };
    std::string previous;
    for (const TrendEntry& entry : trend.entries) {
        const std::string title = GroupTitle(report, entry);
        if (title != previous) {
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

std::string JsonTime(const std::string& text) { return text.empty() ? "null" : "\"" + text + "\""; }

void WriteJson(std::ostream& out, const Report& report, const Trend& trend) {
    out << "{\n  ";
    WriteDescriptionJson(out, report, ",\n  ");
    out << ",\n  \"complete\": " << (report.complete ? "true" : "false") << ",\n  \"per\": \""
        << TrendPeriodName(trend.settings.per) << "\",\n  \"shifts\": [";
    for (size_t i = 0; i < trend.settings.shiftStarts.size(); ++i)
        out << (i == 0 ? "\"" : ", \"") << ShiftText(trend.settings.shiftStarts[i]) << "\"";
    out << "],\n  \"periods\": [";
    std::string text;
    for (size_t i = 0; i < trend.entries.size(); ++i) {
        const TrendEntry& entry = trend.entries[i];
        const TrendCounts& c = entry.counts;
        const bool total = entry.group == RowKind::Total;
        const std::string& name = total ? std::string() : report.names.Name(NamedOf(entry.group), entry.id);
        text += i == 0 ? "\n    " : ",\n    ";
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
    PassOn(out, text);
    out << (trend.entries.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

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
        text += total ? "total," : std::string(RowKindName(entry.group)) + "," + std::to_string(entry.id);
        text += ',';
        if (!total) AppendCsvField(text, report.names.Name(NamedOf(entry.group), entry.id));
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

void WriteTrend(std::ostream& out, const Report& report, const Trend& trend, OutputFormat format) {
    switch (format) {
        case OutputFormat::Json: WriteJson(out, report, trend); break;
        case OutputFormat::Csv: WriteCsv(out, report, trend); break;
        default: WriteTable(out, report, trend); break;
    }
}

/* Text as a JSON string that cannot end the script element it stands in. */
std::string ScriptString(const std::string& text) {
    std::string quoted;
    for (char c : JsonString(text)) {
        if (c == '<') quoted += "\\u003c";
        else quoted += c;
    }
    return quoted;
}

void WriteTrendPageData(std::ostream& out, const Report& report, const Trend& trend) {
    out << "{\"per\":\"" << TrendPeriodName(trend.settings.per) << "\",\"spans\":[";
    for (size_t i = 0; i < trend.spans.size(); ++i)
        out << (i == 0 ? "" : ",") << "[\"" << TimelineTime(trend.spans[i].start) << "\",\""
            << TimelineTime(trend.spans[i].end) << "\"," << (trend.spans[i].partial ? "true" : "false") << "]";
    out << "],\"lines\":[";
    bool first = true;
    for (const TrendEntry& entry : trend.entries) {
        if (entry.place != TrendPlace::InWindow || (entry.group != RowKind::Total && entry.group != RowKind::Scope))
            continue;
        if (entry.span == 0) {
            const bool total = entry.group == RowKind::Total;
            out << (first ? "" : "]},") << "{\"group\":\"" << (total ? "total" : "scope")
                << "\",\"id\":" << (total ? std::string("null") : std::to_string(entry.id)) << ",\"label\":"
                << ScriptString(OneLine(GroupTitle(report, entry))) << ",\"points\":[";
            first = false;
        } else {
            out << ",";
        }
        const TrendCounts& c = entry.counts;
        out << (c.due > 0 ? Fixed(TrendCompliance(c) * 100.0, 3) : std::string("null"));
    }
    out << (first ? "]}" : "]}]}");
}

}  // namespace sreq
