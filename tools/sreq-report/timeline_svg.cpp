/* Timelines as inline SVG: the interval runs from left to right; ticks above
 * the line are the due steps' bounds, dots on it the samples, red crosses the
 * missed due times. Runs of more missed due times than can be told apart are
 * drawn as one red band. */
#include "timeline_svg.h"

#include <algorithm>
#include <string>

#include "number_format.h"

namespace sreq {

namespace {

const int kWidth = 760, kHeight = 64, kLeft = 10, kRight = 10, kAxisY = 30;
const int64_t kMostCrossesPerRun = 200;

const char* const kOnTimeColour = "#3a9d4a";
const char* const kLateColour = "#e0a526";
const char* const kUsedUpColour = "#7da7d9";
const char* const kSkippedColour = "#999";
const char* const kMissedColour = "#c9452f";

/* Maps times of the interval onto the drawing's x range. */
struct Scale {
    int64_t start = 0, end = 1;
    double Position(int64_t time) const {
        const double span = static_cast<double>(end - start);
        double fraction = span > 0 ? static_cast<double>(time - start) / span : 0.0;
        fraction = std::min(1.0, std::max(0.0, fraction));
        return kLeft + fraction * (kWidth - kLeft - kRight);
    }
    std::string X(int64_t time) const { return Fixed(Position(time), 1); }
};

void Dot(std::ostream& out, const Scale& scale, int64_t time, const char* colour, bool hollow, const char* title) {
    out << "<circle cx=\"" << scale.X(time) << "\" cy=\"" << kAxisY << "\" r=\"4\" "
        << (hollow ? "fill=\"white\" stroke=\"" : "fill=\"") << colour << "\"><title>" << title << " "
        << TimelineTime(time) << "</title></circle>";
}

void Tick(std::ostream& out, const Scale& scale, int64_t time) {
    const std::string x = scale.X(time);
    out << "<line x1=\"" << x << "\" y1=\"" << kAxisY - 14 << "\" x2=\"" << x << "\" y2=\"" << kAxisY - 6
        << "\" stroke=\"#555\"><title>due by " << TimelineTime(time) << "</title></line>";
}

void Cross(std::ostream& out, const Scale& scale, int64_t time) {
    out << "<text x=\"" << scale.X(time) << "\" y=\"" << kAxisY + 18 << "\" text-anchor=\"middle\" fill=\""
        << kMissedColour << "\">&#215;<title>missed " << TimelineTime(time) << "</title></text>";
}

void MissedRun(std::ostream& out, const Scale& scale, const TimelineEvent& event) {
    if (event.count > kMostCrossesPerRun) {
        const double width = scale.Position(event.last) - scale.Position(event.time);
        out << "<rect x=\"" << scale.X(event.time) << "\" y=\"" << kAxisY + 9 << "\" width=\""
            << Fixed(std::max(1.0, width), 1) << "\" height=\"6\" fill=\"" << kMissedColour
            << "\"><title>" << event.count << " due times missed, " << TimelineTime(event.time) << " to "
            << TimelineTime(event.last) << "</title></rect>";
        return;
    }
    for (int64_t k = 0; k < event.count; ++k) Cross(out, scale, event.time + k * event.period);
}

void WriteEvent(std::ostream& out, const Scale& scale, const TimelineEvent& event) {
    switch (event.kind) {
        case EventKind::FirstDueMet:
        case EventKind::OnTime:
            Tick(out, scale, event.bound);
            for (const SampleMark& sample : event.passedOver)
                Dot(out, scale, sample.time, kUsedUpColour, false, "used up");
            Dot(out, scale, event.sample.time, kOnTimeColour, false, "on time");
            break;
        case EventKind::Late:
            Tick(out, scale, event.bound);
            Dot(out, scale, event.sample.time, kLateColour, false, "late");
            break;
        case EventKind::SameSubgroup: Dot(out, scale, event.sample.time, kSkippedColour, true, "same subgroup"); break;
        case EventKind::FirstDueMissed:
            Tick(out, scale, event.time);
            Cross(out, scale, event.time);
            break;
        case EventKind::Missed: MissedRun(out, scale, event); break;
    }
}

void LegendDot(std::ostream& out, const char* colour, bool hollow, const char* label) {
    out << "<span class=\"legend\"><svg width=\"12\" height=\"12\"><circle cx=\"6\" cy=\"6\" r=\"4\" "
        << (hollow ? "fill=\"white\" stroke=\"" : "fill=\"") << colour << "\"/></svg> " << label << "</span>\n";
}

}  // namespace

void WriteTimelineSvg(std::ostream& out, const RowExplanation& explanation) {
    const ComplianceRow& row = explanation.row;
    Scale scale;
    scale.start = row.intervalStart;
    scale.end = explanation.intervalEnd;
    for (const TimelineEvent& event : explanation.events) {  // a first due may lie past the interval end
        scale.start = std::min(scale.start, event.time);
        scale.end = std::max(scale.end, event.kind == EventKind::Missed ? event.last : event.time);
    }
    out << "<svg class=\"timeline\" width=\"" << kWidth << "\" height=\"" << kHeight << "\" role=\"img\"><title>item "
        << row.itemId << ", characteristic " << row.characteristicId << ", requirement " << row.requirementId
        << ": due " << explanation.due << ", taken " << explanation.taken << ", late " << explanation.late
        << ", missed " << explanation.missed << "</title>\n";
    out << "<line x1=\"" << kLeft << "\" y1=\"" << kAxisY << "\" x2=\"" << kWidth - kRight << "\" y2=\"" << kAxisY
        << "\" stroke=\"#bbb\"/>\n";
    for (const TimelineEvent& event : explanation.events) WriteEvent(out, scale, event);
    out << "\n<text x=\"" << kLeft << "\" y=\"" << kHeight - 4 << "\">" << TimelineTime(scale.start)
        << "</text><text x=\"" << kWidth - kRight << "\" y=\"" << kHeight - 4 << "\" text-anchor=\"end\">"
        << TimelineTime(scale.end) << "</text>\n</svg>\n";
}

void WriteDrillDown(std::ostream& out, const std::vector<RowExplanation>& rows) {
    if (rows.empty()) return;
    out << "<h2 id=\"drill-down\">Drill-down: the " << rows.size() << " rows of lowest compliance</h2>\n";
    out << "<p class=\"meta\">Ticks above the line: due by; ";
    LegendDot(out, kOnTimeColour, false, "taken on time");
    LegendDot(out, kUsedUpColour, false, "used up with the sample on time");
    LegendDot(out, kLateColour, false, "late");
    LegendDot(out, kSkippedColour, true, "skipped (same subgroup)");
    out << "<span class=\"legend\" style=\"color:" << kMissedColour << "\">&#215; missed due time</span></p>\n";
    for (const RowExplanation& explanation : rows) {
        const ComplianceRow& row = explanation.row;
        out << "<div class=\"drill\"><p><b>item " << row.itemId << ", scope " << row.scopeId << ", characteristic "
            << row.characteristicId << ", requirement " << row.requirementId << "</b>, interval from "
            << TimelineTime(row.intervalStart) << ": due " << explanation.due << ", taken " << explanation.taken
            << ", late " << explanation.late << ", missed " << explanation.missed << " ("
            << Percent(row.complianceRatio) << ")</p>\n";
        WriteTimelineSvg(out, explanation);
        out << "</div>\n";
    }
}

}  // namespace sreq
