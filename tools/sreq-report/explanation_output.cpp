/* Writing explanations: the same events in three formats, every time in
 * ISO-8601 UTC and every span in seconds (the table shows spans as 1h30m). */
#include "explanation_output.h"

#include <algorithm>
#include <string>
#include <utility>

#include "display_text.h"
#include "number_format.h"

namespace sreq {

namespace {

/* Missed runs of more due times than this show their first and last few. */
const int64_t kMissedShownInFull = 6;
const int64_t kMissedShownAtEnds = 2;

std::string SampleText(const SampleMark& sample) {
    return TimelineTime(sample.time) + " (subgroup " + std::to_string(sample.subgroup) + ")";
}

std::string PassedOverText(const std::vector<SampleMark>& samples) {
    if (samples.empty()) return "";
    std::string text = "; used up with it:";  // samples up to the same due time count once
    for (const SampleMark& sample : samples) text += " " + SampleText(sample);
    return text;
}

const char* CauseText(MissedCause cause) {
    switch (cause) {
        case MissedCause::BeforeLate: return "passed before the late sample";
        case MissedCause::Tail: return "after the last sample, up to the interval end";
        case MissedCause::NoSamples: return "no sample in the interval";
    }
    return "";
}

void Line(std::ostream& out, int64_t time, const char* what, const std::string& text) {
    std::string label = what;
    label.resize(18, ' ');
    out << "  " << TimelineTime(time) << "  " << label << text << "\n";
}

void WriteMissedLines(std::ostream& out, const TimelineEvent& event) {
    for (int64_t k = 0; k < event.count; ++k) {
        if (event.count > kMissedShownInFull && k == kMissedShownAtEnds) {
            const int64_t hidden = event.count - 2 * kMissedShownAtEnds;
            out << "  " << std::string(20, ' ') << "  ... " << hidden << " more due times missed, one every "
                << Duration(event.period) << "\n";
            k = event.count - kMissedShownAtEnds - 1;
            continue;
        }
        Line(out, event.time + k * event.period, "missed", std::string("due time missed: ") + CauseText(event.cause));
    }
}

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

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

/* A CSV field, quoted as the report's CSV quotes it. */
std::string CsvText(const std::string& text) {
    std::string field;
    AppendCsvField(field, text);
    return field;
}

void WriteJsonSamples(std::ostream& out, const std::vector<SampleMark>& samples) {
    out << "[";
    for (size_t i = 0; i < samples.size(); ++i)
        out << (i == 0 ? "" : ", ") << "{\"time\": " << Quoted(TimelineTime(samples[i].time))
            << ", \"subgroup\": " << samples[i].subgroup << "}";
    out << "]";
}

void WriteJsonEvent(std::ostream& out, const TimelineEvent& event) {
    out << "{\"kind\": " << Quoted(EventKindName(event.kind)) << ", \"time\": " << Quoted(TimelineTime(event.time));
    switch (event.kind) {
        case EventKind::FirstDueMet:
        case EventKind::OnTime:
        case EventKind::Late:
        case EventKind::SameSubgroup:
            out << ", \"subgroup\": " << event.sample.subgroup;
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
            out << ", \"last\": " << Quoted(TimelineTime(event.last)) << ", \"count\": " << event.count
                << ", \"period_seconds\": " << event.period << ", \"cause\": " << Quoted(MissedCauseName(event.cause));
            break;
    }
    out << "}";
}

void WriteJsonRow(std::ostream& out, const NameLookup& names, const RowExplanation& explanation) {
    const ComplianceRow& row = explanation.row;
    out << "{\"item\": " << row.itemId << ", \"item_name\": " << JsonString(names.Name(NamedId::Item, row.itemId))
        << ", \"scope\": " << row.scopeId << ", \"scope_name\": " << JsonString(names.Name(NamedId::Scope, row.scopeId))
        << ", \"requirement\": " << row.requirementId << ", \"characteristic\": " << row.characteristicId
        << ", \"characteristic_name\": " << JsonString(names.Name(NamedId::Characteristic, row.characteristicId))
        << ", \"interval_start\": " << Quoted(TimelineTime(row.intervalStart))
        << ", \"interval_end\": " << Quoted(TimelineTime(explanation.intervalEnd))
        << ", \"sampling_period_seconds\": " << row.samplingPeriod
        << ", \"first_due_offset_seconds\": " << row.firstDueOffset << ", \"samples\": " << explanation.sampleCount
        << ", \"due\": " << explanation.due << ", \"taken\": " << explanation.taken
        << ", \"late\": " << explanation.late << ", \"missed\": " << explanation.missed << ",\n      \"events\": [";
    for (size_t i = 0; i < explanation.events.size(); ++i) {
        out << (i == 0 ? "\n        " : ",\n        ");
        WriteJsonEvent(out, explanation.events[i]);
    }
    out << (explanation.events.empty() ? "]}" : "\n      ]}");
}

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
    for (const auto& line : description) width = std::max(width, DisplayWidth(KeyLabel(line.first)));
    out << "Timelines of the report's detail rows\n";
    for (const auto& line : description)
        out << "  " << PadToWidth(KeyLabel(line.first), width, true) << "  " << OneLine(line.second) << "\n";
    for (const RowExplanation& explanation : explanations) {
        const ComplianceRow& row = explanation.row;
        out << "\nitem " << report.names.IdWithName(NamedId::Item, row.itemId) << "  scope "
            << report.names.IdWithName(NamedId::Scope, row.scopeId) << "  requirement " << row.requirementId
            << "  characteristic " << report.names.IdWithName(NamedId::Characteristic, row.characteristicId) << "\n";
        out << "  interval " << TimelineTime(row.intervalStart) << " .. " << TimelineTime(explanation.intervalEnd)
            << "  period " << (row.samplingPeriod > 0 ? Duration(row.samplingPeriod) : "none")
            << "  first due offset " << (row.firstDueOffset > 0 ? Duration(row.firstDueOffset) : "none")
            << "  samples " << explanation.sampleCount << "\n";
        for (const TimelineEvent& event : explanation.events) WriteEventLine(out, event);
        out << "  due " << explanation.due << "  taken " << explanation.taken << "  late " << explanation.late
            << "  missed " << explanation.missed << "  compliance " << Percent(row.complianceRatio) << "\n";
    }
}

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
    for (const auto& line : DescriptionLines(report)) out << "# " << line.first << ": " << OneLine(line.second) << "\n";
    out << "item,item_name,scope,scope_name,requirement,characteristic,characteristic_name,interval_start,kind,time,"
           "subgroup,reference,bound,"
           "lateness_seconds,last,count,period_seconds,cause,passed_over,due,taken,late,missed\n";
    for (const RowExplanation& explanation : explanations) {
        const ComplianceRow& row = explanation.row;
        const NameLookup& names = report.names;
        const std::string key =
            std::to_string(row.itemId) + "," + CsvText(names.Name(NamedId::Item, row.itemId)) + "," +
            std::to_string(row.scopeId) + "," + CsvText(names.Name(NamedId::Scope, row.scopeId)) + "," +
            std::to_string(row.requirementId) + "," + std::to_string(row.characteristicId) + "," +
            CsvText(names.Name(NamedId::Characteristic, row.characteristicId)) + "," + TimelineTime(row.intervalStart) +
            ",";
        for (const TimelineEvent& event : explanation.events) {
            const bool sampleEvent = event.kind != EventKind::Missed && event.kind != EventKind::FirstDueMissed;
            const bool dueStep = event.kind == EventKind::OnTime || event.kind == EventKind::Late ||
                                 event.kind == EventKind::SameSubgroup;
            const bool missed = event.kind == EventKind::Missed;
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
    switch (format) {
        case OutputFormat::Json: WriteExplanationJson(out, report, explanations); break;
        case OutputFormat::Csv: WriteExplanationCsv(out, report, explanations); break;
        default: WriteExplanationTable(out, report, explanations); break;
    }
}

}  // namespace sreq
