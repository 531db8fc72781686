/* Writing explanations: the same events in three formats, every time in
 * ISO-8601 UTC and every span in seconds (the table shows spans as 1h30m). */
#include "explanation_output.h"

#include <algorithm>
#include <string>
#include <utility>

#include "display_text.h"
#include "number_format.h"
#include "report_columns.h"

namespace sreq {

namespace {

/* Missed runs of more due times than this show their first and last few. */
const int64_t kMissedShownInFull = 6;
// Twice this must stay below kMissedShownInFull, or the count of hidden due times could reach zero
// or less. A run of 7, the shortest that is cut, shows 2, hides 3 and shows 2.
const int64_t kMissedShownAtEnds = 2;

std::string SampleText(const SampleMark& sample) {
    return TimelineTime(sample.time) + " (subgroup " + std::to_string(sample.subgroup) + ")";
}

// Returns text that starts with its own separator, or nothing at all, so callers append it without
// a test.
std::string PassedOverText(const std::vector<SampleMark>& samples) {
    if (samples.empty()) return "";
    std::string text = "; used up with it:";  // samples up to the same due time count once
    for (const SampleMark& sample : samples) text += " " + SampleText(sample);
    return text;
}

// The switch has no default, which lets a compiler warn about a cause left out; the empty text
// after it serves only a value outside the enum.
const char* CauseText(MissedCause cause) {
    switch (cause) {
        case MissedCause::BeforeLate: return "passed before the late sample";
        case MissedCause::Tail: return "after the last sample, up to the interval end";
        case MissedCause::NoSamples: return "no sample in the interval";
    }
    return "";
}

// Writes one event as time, label and text. The resize pads the label to 18 characters but would
// also cut a longer one; the longest in use, "first due missed", has 16 and so keeps two blanks
// before the text.
void Line(std::ostream& out, int64_t time, const char* what, const std::string& text) {
    std::string label = what;
    label.resize(18, ' ');
    out << "  " << TimelineTime(time) << "  " << label << text << "\n";
}

// Writes a line for each due time of the run, the k-th at the event's time plus k periods, with
// the middle of a long run folded into one line. A count of zero writes nothing.
void WriteMissedLines(std::ostream& out, const TimelineEvent& event) {
    for (int64_t k = 0; k < event.count; ++k) {
        if (event.count > kMissedShownInFull && k == kMissedShownAtEnds) {
            const int64_t hidden = event.count - 2 * kMissedShownAtEnds;
            // The blanks take the place of the time that Line writes, which keeps this line under
            // the others.
            out << "  " << std::string(20, ' ') << "  ... " << hidden << " more due times missed, one every "
                << Duration(event.period) << "\n";
            // Stops one short of the first due time to show next, because `continue` still runs
            // the loop's ++k. With 10 missed, k = 0 and 1 are written, k = 2 reports 6 hidden and
            // sets k to 7, and the loop goes on with 8 and 9.
            k = event.count - kMissedShownAtEnds - 1;
            continue;
        }
        Line(out, event.time + k * event.period, "missed", std::string("due time missed: ") + CauseText(event.cause));
    }
}

// Turns one event into its table text. A missed run is the one kind that can take several lines,
// so it goes to WriteMissedLines; the others take exactly one.
void WriteEventLine(std::ostream& out, const TimelineEvent& event) {
    const std::string subgroup = "subgroup " + std::to_string(event.sample.subgroup);
    switch (event.kind) {
        case EventKind::FirstDueMet:
            Line(out, event.time, "first due met",
                 subgroup + ", first due " + TimelineTime(event.bound) + PassedOverText(event.passedOver));
            break;
        case EventKind::FirstDueMissed:
            Line(out, event.time, "first due missed", "no sample by the first due");
            break;
        case EventKind::OnTime:
            Line(out, event.time, "on time",
                 subgroup + ", due from " + TimelineTime(event.referenceTime) + " by " + TimelineTime(event.bound) +
                     PassedOverText(event.passedOver));
            break;
        case EventKind::Late:
            Line(out, event.time, "late",
                 subgroup + ", " + Duration(event.lateness) + " after its due time " + TimelineTime(event.bound));
            break;
        case EventKind::SameSubgroup:
            Line(out, event.time, "same subgroup", subgroup + " skipped: same subgroup as the reference sample");
            break;
        case EventKind::Missed: WriteMissedLines(out, event); break;
    }
}

// Adds quotes without escaping, so it fits only times and the fixed names of kinds and causes.
// Names of items and the like go through JsonString instead.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

/* The columns of the report that say which row is explained, in the order
 * the explanation gives them, and those that say its interval's timing. */
const size_t kRowKeys[] = {offsetof(ComplianceRow, itemId), offsetof(ComplianceRow, scopeId),
                           offsetof(ComplianceRow, requirementId), offsetof(ComplianceRow, characteristicId),
                           offsetof(ComplianceRow, intervalStart)};
// Used by the JSON form only: the table words these two values itself, to show "none" for zero,
// and the CSV leaves them out.
const size_t kRowTiming[] = {offsetof(ComplianceRow, samplingPeriod), offsetof(ComplianceRow, firstDueOffset)};

/* A key's value: an id or a number in decimal, a time in ISO-8601 UTC. */
std::string KeyText(const ReportColumn& column, const ComplianceRow& row) {
    // Reads the field by its place in the row, so one function serves ids, times and spans; the
    // column's `shown` decides between a time and a plain number.
    const int32_t value = FieldInt32(row, column.field);
    return column.shown == Shown::Time ? TimelineTime(value) : std::to_string(value);
}

/* A CSV field, quoted as the report's CSV quotes it. */
std::string CsvText(const std::string& text) {
    std::string field;
    AppendCsvField(field, text);
    return field;
}

// Writes an array in every case, "[]" when there are no samples, so a reader need not test for a
// missing list.
void WriteJsonSamples(std::ostream& out, const std::vector<SampleMark>& samples) {
    out << "[";
    for (size_t i = 0; i < samples.size(); ++i)
        out << (i == 0 ? "" : ", ") << "{\"time\": " << Quoted(TimelineTime(samples[i].time))
            << ", \"subgroup\": " << samples[i].subgroup << "}";
    out << "]";
}

// Kind and time are common to all events; the further members depend on the kind, and a member
// that does not apply is left out, not written as null.
void WriteJsonEvent(std::ostream& out, const TimelineEvent& event) {
    out << "{\"kind\": " << Quoted(EventKindName(event.kind)) << ", \"time\": " << Quoted(TimelineTime(event.time));
    switch (event.kind) {
        case EventKind::FirstDueMet:
        case EventKind::OnTime:
        case EventKind::Late:
        case EventKind::SameSubgroup:
            out << ", \"subgroup\": " << event.sample.subgroup;
            // A first due is met against the interval's own first due time, not against an earlier
            // sample, so it has no reference and its bound goes under the name "first_due".
            if (event.kind != EventKind::FirstDueMet)
                out << ", \"reference\": " << Quoted(TimelineTime(event.referenceTime));
            out << ", \"" << (event.kind == EventKind::FirstDueMet ? "first_due" : "bound")
                << "\": " << Quoted(TimelineTime(event.bound));
            if (event.kind == EventKind::Late) out << ", \"lateness_seconds\": " << event.lateness;
            if (event.kind == EventKind::FirstDueMet || event.kind == EventKind::OnTime) {
                out << ", \"passed_over\": ";
                WriteJsonSamples(out, event.passedOver);
            }
            break;
        case EventKind::FirstDueMissed: break;
        case EventKind::Missed:
            // A run stays one object however long it is: the table's folding does not apply here,
            // and a reader can rebuild each due time from the time, the period and the count.
            out << ", \"last\": " << Quoted(TimelineTime(event.last)) << ", \"count\": " << event.count
                << ", \"period_seconds\": " << event.period << ", \"cause\": " << Quoted(MissedCauseName(event.cause));
            break;
    }
    out << "}";
}

// Writes the row as one object: its keys with their names, the interval's end and timing, the
// totals, then the events.
void WriteJsonRow(std::ostream& out, const NameLookup& names, const RowExplanation& explanation) {
    const ComplianceRow& row = explanation.row;
    // The first key is preceded by the opening brace and later ones by a comma, so the loop needs
    // no test for the first.
    const char* separator = "{";
    for (size_t offset : kRowKeys) {
        const ReportColumn& column = ColumnAt(offset);
        const std::string value = KeyText(column, row);
        // A time needs quotes to be valid JSON, while an id stays a bare number.
        out << separator << "\"" << column.explainKey << "\": " << (column.shown == Shown::Time ? Quoted(value) : value);
        if (column.nameKey) {
            const std::string& name = names.Name(column.named, FieldInt32(row, column.field));
            out << ", \"" << column.nameKey << "\": " << JsonString(name);
        }
        separator = ", ";
    }
    out << ", \"interval_end\": " << Quoted(TimelineTime(explanation.intervalEnd));
    for (size_t offset : kRowTiming)
        out << ", \"" << ColumnAt(offset).explainKey << "\": " << KeyText(ColumnAt(offset), row);
    out << ", \"samples\": " << explanation.sampleCount << ", \"due\": " << explanation.due
        << ", \"taken\": " << explanation.taken << ", \"late\": " << explanation.late
        << ", \"missed\": " << explanation.missed << ",\n      \"events\": [";
    for (size_t i = 0; i < explanation.events.size(); ++i) {
        out << (i == 0 ? "\n        " : ",\n        ");
        WriteJsonEvent(out, explanation.events[i]);
    }
    // An empty list closes on the line where it opened; otherwise the bracket goes on a line of
    // its own, below the last event.
    out << (explanation.events.empty() ? "]}" : "\n      ]}");
}

// Packs a list into one CSV field as time/subgroup pairs parted by blanks. It holds no commas or
// quotes, so it is written without CsvText.
std::string CsvSamples(const std::vector<SampleMark>& samples) {
    std::string text;
    for (const SampleMark& sample : samples)
        text += (text.empty() ? "" : " ") + TimelineTime(sample.time) + "/" + std::to_string(sample.subgroup);
    return text;
}

}  // namespace

void WriteExplanationTable(std::ostream& out, const Report& report, const std::vector<RowExplanation>& explanations) {
    const std::vector<std::pair<std::string, std::string>> description = DescriptionLines(report);
    size_t width = 0;
    // The width is measured in terminal columns, not bytes, and over all labels before the first
    // is written, so that the values line up.
    for (const auto& line : description) width = std::max(width, DisplayWidth(KeyLabel(line.first)));
    out << "Timelines of the report's detail rows\n";
    for (const auto& line : description)
        out << "  " << PadToWidth(KeyLabel(line.first), width, true) << "  " << OneLine(line.second) << "\n";
    for (const RowExplanation& explanation : explanations) {
        const ComplianceRow& row = explanation.row;
        // The line before has already ended, so this newline leaves an empty line ahead of each
        // row's block.
        const char* separator = "\n";
        for (size_t offset : kRowKeys) {
            const ReportColumn& column = ColumnAt(offset);
            if (column.shown == Shown::Time) continue;  // the interval line below starts with it
            out << separator << column.words << " "
                << (column.nameKey ? report.names.IdWithName(column.named, FieldInt32(row, column.field))
                                   : KeyText(column, row));
            separator = "  ";
        }
        out << "\n";
        // A period or offset of zero or less is shown as "none" rather than as an empty span.
        out << "  interval " << TimelineTime(row.intervalStart) << " .. " << TimelineTime(explanation.intervalEnd)
            << "  period " << (row.samplingPeriod > 0 ? Duration(row.samplingPeriod) : "none")
            << "  first due offset " << (row.firstDueOffset > 0 ? Duration(row.firstDueOffset) : "none")
            << "  samples " << explanation.sampleCount << "\n";
        for (const TimelineEvent& event : explanation.events) WriteEventLine(out, event);
        // The counts come from the explanation but the compliance from the report's row, so this
        // line sets the timeline beside the figure the report gave.
        out << "  due " << explanation.due << "  taken " << explanation.taken << "  late " << explanation.late
            << "  missed " << explanation.missed << "  compliance " << Percent(row.complianceRatio) << "\n";
    }
}

// The description's members go straight into the object opened here, with "rows" as its last
// member; without explanations that is an empty array.
void WriteExplanationJson(std::ostream& out, const Report& report, const std::vector<RowExplanation>& explanations) {
    out << "{";
    WriteDescriptionJson(out, report, ", ");
    out << ",\n  \"rows\": [";
    for (size_t i = 0; i < explanations.size(); ++i) {
        out << (i == 0 ? "\n    " : ",\n    ");
        WriteJsonRow(out, report.names, explanations[i]);
    }
    out << (explanations.empty() ? "]}\n" : "\n  ]}\n");
}

void WriteExplanationCsv(std::ostream& out, const Report& report, const std::vector<RowExplanation>& explanations) {
    out << "# Timelines of the report's detail rows\n";
    // A line break inside a value would start a line without the "#" and be read as data, hence
    // OneLine.
    for (const auto& line : DescriptionLines(report)) out << "# " << line.first << ": " << OneLine(line.second) << "\n";
    // The heading and the rows below walk the same kRowKeys with the same test of nameKey, which
    // keeps them in step. A change to one loop must be made in the other.
    for (size_t offset : kRowKeys) {
        const ReportColumn& column = ColumnAt(offset);
        out << column.explainKey << ",";
        if (column.nameKey) out << column.nameKey << ",";
    }
    // These fifteen columns follow the keys. Both kinds of line below must fill them in this
    // order, with a bare comma for each value that does not apply.
    out << "kind,time,subgroup,reference,bound,"
           "lateness_seconds,last,count,period_seconds,cause,passed_over,due,taken,late,missed\n";
    for (const RowExplanation& explanation : explanations) {
        const ComplianceRow& row = explanation.row;
        std::string key;  // the row's keys, as the line of every event starts
        for (size_t offset : kRowKeys) {
            const ReportColumn& column = ColumnAt(offset);
            key += KeyText(column, row) + ",";
            if (column.nameKey) key += CsvText(report.names.Name(column.named, FieldInt32(row, column.field))) + ",";
        }
        for (const TimelineEvent& event : explanation.events) {
            // These flags pick the columns an event fills. A late event gets subgroup, reference,
            // bound and lateness; a first due met gets subgroup and bound; a missed run gets last,
            // count, period and cause; a first due missed gets none of them.
            const bool sampleEvent = event.kind != EventKind::Missed && event.kind != EventKind::FirstDueMissed;
            const bool dueStep = event.kind == EventKind::OnTime || event.kind == EventKind::Late ||
                                 event.kind == EventKind::SameSubgroup;
            const bool missed = event.kind == EventKind::Missed;
            // The line ends with four empty fields for due, taken, late and missed, so that it has
            // as many columns as the totals line.
            out << key << EventKindName(event.kind) << "," << TimelineTime(event.time) << ","
                << (sampleEvent ? std::to_string(event.sample.subgroup) : "") << ","
                << (dueStep ? TimelineTime(event.referenceTime) : "") << ","
                << (dueStep || event.kind == EventKind::FirstDueMet ? TimelineTime(event.bound) : "") << ","
                << (event.kind == EventKind::Late ? std::to_string(event.lateness) : "") << ","
                << (missed ? TimelineTime(event.last) : "") << "," << (missed ? std::to_string(event.count) : "")
                << "," << (missed ? std::to_string(event.period) : "") << ","
                << (missed ? MissedCauseName(event.cause) : "") << "," << CsvSamples(event.passedOver) << ",,,,\n";
        }
        // Each row's events end with its totals, in the last four columns.
        out << key << "totals,,,,,,,,,,," << explanation.due << "," << explanation.taken << "," << explanation.late
            << "," << explanation.missed << "\n";
    }
}

void WriteExplanations(std::ostream& out, const Report& report, const std::vector<RowExplanation>& explanations,
                       OutputFormat format) {
    // Every format is named: a new one does not compile until it is placed here.
    switch (format) {
        case OutputFormat::Json: WriteExplanationJson(out, report, explanations); break;
        case OutputFormat::Csv: WriteExplanationCsv(out, report, explanations); break;
        case OutputFormat::Table:
        // HTML has no form of its own here and gets the plain text table.
        case OutputFormat::Html: WriteExplanationTable(out, report, explanations); break;
    }
}

}  // namespace sreq
