/* Timelines as inline SVG: the interval runs from left to right; ticks above
 * the line are the due steps' bounds, dots on it the samples, red crosses
 * below it the missed due times. Marks of one kind that fall on one pixel
 * column are drawn once, so a page of long intervals stays small. */
#include "timeline_svg.h"

#include <algorithm>
#include <set>
#include <string>

#include "html_assets.h"
#include "number_format.h"

namespace sreq {

namespace {

// The drawing area spans x = 10 to 750, which is 740 pixel steps. The other heights are offsets
// from kAxisY, so moving the axis moves ticks, dots and crosses together.
const int kWidth = 760, kHeight = 64, kLeft = 10, kRight = 10, kAxisY = 30;

// The drawing and the legend of the drill-down both take their colours from here, which keeps them
// in agreement.
const char* const kOnTimeColour = "#3a9d4a";
const char* const kLateColour = "#e0a526";
const char* const kUsedUpColour = "#7da7d9";
const char* const kSkippedColour = "#999";
const char* const kMissedColour = "#c9452f";

/* Maps times of the interval onto whole pixels of the drawing. */
struct Scale {
    int64_t start = 0, end = 1;
    // Rounds to the nearest column. With start 1000 and end 2480, time 1370 is a quarter of the
    // way: 0.25 * 740 = 185, plus kLeft gives 195.
    int Pixel(int64_t time) const {
        const double span = static_cast<double>(end - start);
        // An interval of no length would divide by zero; all its times go to the left edge
        // instead.
        double fraction = span > 0 ? static_cast<double>(time - start) / span : 0.0;
        // Times outside the scale are pinned to its edge. A due step's bound can be one, as the
        // scale is widened by event times and not by bounds.
        fraction = std::min(1.0, std::max(0.0, fraction));
        return kLeft + static_cast<int>(fraction * (kWidth - kLeft - kRight) + 0.5);
    }
};

/* The marks of one kind, one per pixel column: a long interval has far more
 * samples than the drawing has columns. */
class Marks {
public:
    // The set drops a repeated column and keeps the rest in ascending order, so a path holds at
    // most 741 marks however many samples there are.
    void Add(int pixel) { pixels_.insert(pixel); }
    bool empty() const { return pixels_.empty(); }
    const std::set<int>& pixels() const { return pixels_; }

private:
    std::set<int> pixels_;
};

// Kinds are kept apart so that different marks on the same column are all written, each with its
// own colour and title.
struct TimelineMarks {
    Marks onTime, usedUp, late, skipped, ticks, missed;
};

// Sorts one event into the marks by kind. The scale must already have its final start and end,
// since only pixels are kept and the times cannot be mapped again.
void AddEvent(TimelineMarks& marks, const Scale& scale, const TimelineEvent& event) {
    switch (event.kind) {
        case EventKind::FirstDueMet:
        case EventKind::OnTime:
            marks.ticks.Add(scale.Pixel(event.bound));
            // Samples used up along with the one on time get their own colour, and add no tick
            // because they share its due step.
            for (const SampleMark& sample : event.passedOver) marks.usedUp.Add(scale.Pixel(sample.time));
            marks.onTime.Add(scale.Pixel(event.sample.time));
            break;
        case EventKind::Late:
            marks.ticks.Add(scale.Pixel(event.bound));
            marks.late.Add(scale.Pixel(event.sample.time));
            break;
        case EventKind::SameSubgroup: marks.skipped.Add(scale.Pixel(event.sample.time)); break;
        case EventKind::FirstDueMissed:
            // The first-due time is both the bound and the missed due time, so it gets a tick
            // above the line and a cross below.
            marks.ticks.Add(scale.Pixel(event.time));
            marks.missed.Add(scale.Pixel(event.time));
            break;
        case EventKind::Missed: {
            // Consecutive due times closer than a pixel fall on one column.
            int previous = -1;
            for (int64_t k = 0; k < event.count; ++k) {
                // The product is computed in 64 bits, so a long run of due times does not overflow
                // the 32-bit period.
                const int pixel = scale.Pixel(event.time + k * event.period);
                if (pixel == previous) {
                    // Whole periods that fit in one pixel column. Over 740000 seconds with a
                    // period of 100 this is 740000 / 740 / 100 = 10.
                    const int64_t skip = (scale.end - scale.start) / (kWidth - kLeft - kRight) / event.period;
                    // The loop's own ++k supplies the last step, hence skip - 1. A jump covers at
                    // most one column's width, so it cannot leap over a column in the middle of
                    // the run, and the work follows the columns rather than the due times.
                    if (skip > 1) k += skip - 1;
                    continue;
                }
                marks.missed.Add(pixel);
                previous = pixel;
            }
            break;
        }
    }
}

/* Dots on the line, drawn as round caps of zero-length strokes. */
void WriteDots(std::ostream& out, const Marks& marks, const char* colour, const char* title, bool hollow) {
    if (marks.empty()) return;
    // A zero-length stroke with round caps shows as a disc as wide as the stroke. One path thus
    // carries all dots of a kind, at a few characters each; `hollow` makes them 5 wide instead of
    // 8.
    out << "<path fill=\"none\" stroke=\"" << colour << "\" stroke-linecap=\"round\" stroke-width=\""
        << (hollow ? 5 : 8) << "\" d=\"";
    for (int pixel : marks.pixels()) out << "M" << pixel << " " << kAxisY << "h0";
    out << "\"><title>" << title << "</title></path>\n";
}

void WriteTicks(std::ostream& out, const Marks& marks) {
    if (marks.empty()) return;
    out << "<path stroke=\"#555\" d=\"";
    // With the axis at 30 a tick runs from y = 16 to 24, clear of the dots on the line.
    for (int pixel : marks.pixels()) out << "M" << pixel << " " << kAxisY - 14 << "v8";
    out << "\"><title>due by</title></path>\n";
}

void WriteCrosses(std::ostream& out, const Marks& marks) {
    if (marks.empty()) return;
    out << "<path stroke=\"" << kMissedColour << "\" stroke-width=\"1.5\" d=\"";
    // Draws one diagonal down to the right, moves 6 up without drawing, then draws the other down
    // to the left. The cross is centred on the column and spans y = 39 to 45.
    for (int pixel : marks.pixels()) out << "M" << pixel - 3 << " " << kAxisY + 9 << "l6 6m0-6l-6 6";
    out << "\"><title>missed due time</title></path>\n";
}

void LegendDot(std::ostream& out, const char* colour, bool hollow, const char* label) {
    out << "<span class=\"mark-key\"><span class=\"dot\" style=\"" << (hollow ? "border:2px solid " : "background:")
        << colour << "\"></span> " << label << "</span>\n";
}

}  // namespace

// Names are put in as they are, so a caller writing HTML must pass the result through HtmlText, as
// both callers below do.
std::string RowKeyText(const ComplianceRow& row, const NameLookup& names) {
    std::string text = "item ";
    names.AppendIdWithName(text, NamedId::Item, row.itemId);
    text += ", scope ";
    names.AppendIdWithName(text, NamedId::Scope, row.scopeId);
    text += ", characteristic ";
    names.AppendIdWithName(text, NamedId::Characteristic, row.characteristicId);
    text += ", requirement set ";
    names.AppendIdWithName(text, NamedId::RequirementSet, row.requirementSetId);
    text += ", requirement ";
    AppendInteger(text, row.requirementId);
    return text;
}

// Works in two passes over the events: the first widens the scale, the second places the marks on
// it. Merging them would place early marks on a scale that later events still change.
void WriteTimelineSvg(std::ostream& out, const RowExplanation& explanation, const NameLookup& names,
                      int32_t windowStart) {
    const ComplianceRow& row = explanation.row;
    Scale scale;
    scale.start = row.intervalStart;
    scale.end = explanation.intervalEnd;
    for (const TimelineEvent& event : explanation.events) {  // a first due may lie past the interval end
        scale.start = std::min(scale.start, event.time);
        // A Missed event stands for a whole run of due times, and `time` is just its first; the
        // run's far end is `last`.
        scale.end = std::max(scale.end, event.kind == EventKind::Missed ? event.last : event.time);
    }
    TimelineMarks marks;
    for (const TimelineEvent& event : explanation.events) AddEvent(marks, scale, event);

    // The viewBox lets the drawing scale down to a narrower page, a printed one among them.
    out << "<svg class=\"timeline\" width=\"" << kWidth << "\" height=\"" << kHeight << "\" viewBox=\"0 0 " << kWidth
        << " " << kHeight << "\" role=\"img\"><title>" << HtmlText(RowKeyText(row, names)) << ": due "
        << explanation.due << ", taken " << explanation.taken << ", late " << explanation.late << ", missed "
        << explanation.missed << "</title>\n";
    out << "<line x1=\"" << kLeft << "\" y1=\"" << kAxisY << "\" x2=\"" << kWidth - kRight << "\" y2=\"" << kAxisY
        << "\" stroke=\"#bbb\"/>\n";
    // SVG paints in document order, so later marks cover earlier ones on the same column: a late
    // dot hides one on time, which in turn hides a used-up one.
    WriteTicks(out, marks.ticks);
    WriteDots(out, marks.usedUp, kUsedUpColour, "used up with a sample on time", false);
    WriteDots(out, marks.skipped, kSkippedColour, "skipped: same subgroup", true);
    WriteDots(out, marks.onTime, kOnTimeColour, "taken on time", false);
    WriteDots(out, marks.late, kLateColour, "late", false);
    WriteCrosses(out, marks.missed);
    if (row.intervalStart < windowStart) {
        // The row counts from its interval start: the part before the window start is counted too.
        const int pixel = scale.Pixel(windowStart);
        out << "<path class=\"window-start\" stroke=\"#a85d00\" stroke-dasharray=\"3 2\" d=\"M" << pixel << " 4v"
            << kAxisY + 14 << "\"><title>window start " << TimelineTime(windowStart)
            << ": the row counts the due times before it too</title></path><text x=\"" << pixel + 3
            << "\" y=\"12\" fill=\"#a85d00\">window start</text>\n";
    }
    // The labels give the ends of the scale, which differ from the row's interval when an event
    // lies outside it.
    out << "<text x=\"" << kLeft << "\" y=\"" << kHeight - 4 << "\">" << TimelineTime(scale.start)
        << "</text><text x=\"" << kWidth - kRight << "\" y=\"" << kHeight - 4 << "\" text-anchor=\"end\">"
        << TimelineTime(scale.end) << "</text>\n</svg>\n";
}

// Neither sorts nor picks rows: the heading's claim of lowest compliance holds only if the caller
// passes those rows, in the order they should appear.
void WriteDrillDown(std::ostream& out, const std::vector<RowExplanation>& rows, const NameLookup& names,
                    int32_t windowStart) {
    if (rows.empty()) return;
    out << "<h2 id=\"drill-down\">Drill-down: the " << rows.size() << " rows of lowest compliance</h2>\n";
    out << "<p class=\"meta\">Ticks above the line: due by; ";
    LegendDot(out, kOnTimeColour, false, "taken on time");
    LegendDot(out, kUsedUpColour, false, "used up with the sample on time");
    LegendDot(out, kLateColour, false, "late");
    LegendDot(out, kSkippedColour, true, "skipped (same subgroup)");
    out << "<span class=\"mark-key\" style=\"color:" << kMissedColour << "\">&#215; missed due time</span></p>\n";
    for (const RowExplanation& explanation : rows) {
        const ComplianceRow& row = explanation.row;
        // The counts come from the explanation, while the percentage below is the ratio stored in
        // the module's row.
        out << "<div class=\"drill\"><p><b>" << HtmlText(RowKeyText(row, names)) << "</b>, interval from "
            << TimelineTime(row.intervalStart)
            << (row.intervalStart < windowStart
                    ? " <span class=\"before-window\">&#9664; before the window: counted from this start</span>"
                    : "")
            << ": due " << explanation.due << ", taken " << explanation.taken
            << ", late " << explanation.late << ", missed " << explanation.missed << " ("
            << Percent(row.complianceRatio) << ")</p>\n";
        WriteTimelineSvg(out, explanation, names, windowStart);
        out << "</div>\n";
    }
}

}  // namespace sreq
