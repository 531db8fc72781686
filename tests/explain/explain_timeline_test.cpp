/* Timelines of a small store, written out event by event: every kind of
 * event, the order of events around a late sample, the outputs, and the
 * drill-down drawing. Times in the expected lines are minutes after the
 * interval start. */
#include <sstream>

#include "data_set_writer.h"
#include "explain_rows.h"
#include "explain_support.h"
#include "explanation_output.h"
#include "timeline_svg.h"

namespace {

using explain_test::ExplainTest;
using sreq::EventKind;
using sreq::RowExplanation;
using sreq::TimelineEvent;

// A whole day after time 0, so an offset in minutes reads directly as a time of day: +45 is 00:45
// in the expected ISO times.
const int32_t kStart = 86400;  // 2000-01-02T00:00:00Z
// 600 minutes make the interval end at 10:00, which is +600 in the timelines.
const int32_t kEnd = kStart + 600 * 60;

// Seconds become whole minutes by integer division, so a part of a minute would be lost; the
// store's times are therefore whole minutes.
std::string Minutes(int64_t time) { return "+" + std::to_string((time - kStart) / 60); }

// Lists the samples an event passed over as minute/subgroup, such as " used +84/4" for subgroup 4
// at +84. An empty list adds nothing to the line.
std::string Used(const std::vector<sreq::SampleMark>& samples) {
    std::string text;
    for (const sreq::SampleMark& sample : samples)
        text += " used " + Minutes(sample.time) + "/" + std::to_string(sample.subgroup);
    return text;
}

// Turns an event into one line that shows just the fields that matter for its kind. A late sample
// at +300 whose step ended at +144 has a lateness of 9360 seconds and ends in "late 156".
std::string EventLine(const TimelineEvent& event) {
    const std::string at = std::string(sreq::EventKindName(event.kind)) + " " + Minutes(event.time);
    const std::string subgroup = " sg" + std::to_string(event.sample.subgroup);
    const std::string step = " step " + Minutes(event.referenceTime) + ".." + Minutes(event.bound);
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added.
    switch (event.kind) {
        case EventKind::FirstDueMet: return at + subgroup + " due " + Minutes(event.bound) + Used(event.passedOver);
        case EventKind::FirstDueMissed: return at;
        case EventKind::OnTime: return at + subgroup + step + Used(event.passedOver);
        case EventKind::Late: return at + subgroup + step + " late " + std::to_string(event.lateness / 60);
        case EventKind::SameSubgroup: return at + subgroup;
        case EventKind::Missed:
            return at + " x" + std::to_string(event.count) + " every " + std::to_string(event.period / 60) + " to " +
                   Minutes(event.last) + " " + sreq::MissedCauseName(event.cause);
    }
    // Reached only by a value that none of the cases names; the function still has to return a
    // string.
    return at;
}

// The totals go in as a last line, so a single vector comparison covers both the events and the
// explanation's own counts.
std::vector<std::string> Timeline(const RowExplanation& explanation) {
    std::vector<std::string> lines;
    for (const TimelineEvent& event : explanation.events) lines.push_back(EventLine(event));
    lines.push_back("due " + std::to_string(explanation.due) + " taken " + std::to_string(explanation.taken) +
                    " late " + std::to_string(explanation.late) + " missed " + std::to_string(explanation.missed));
    return lines;
}

// Builds one store for the whole file: item 1 in scope 5 with three requirements and five
// characteristics, each characteristic made to show another shape of timeline. The tests then
// explain rows of the one report run in SetUp. Changing a sample or a period here changes the
// expected lines, drawings and ratios below.
class TimelineTest : public ExplainTest {
protected:
    void SetUp() override {
        // Goes first because it sets the `path` that the store is created at and loads the module
        // that RunReport uses.
        ExplainTest::SetUp();
        std::string error;
        ASSERT_TRUE(refhost::CreateStore(path, error)) << error;
        ASSERT_TRUE(writer.Open(path, error) && writer.Begin(error)) << error;
        // The assignment takes effect at kStart, so the interval and the window begin together.
        // Requirements and samples must repeat this item and scope, and requirements this set, to
        // belong to it.
        Insert("assignments", {{"item_id", "1"}, {"requirement_set_id", "1"}, {"scope_id", "5"},
                               {"effective_time", std::to_string(kStart)}});
        // requirement, first due offset and period in minutes, characteristics
        Requirement(11, 30, 60, {1, 2, 3});
        // With an offset of 0 the timeline has no first due event; its first step runs from +0 to
        // +60.
        Requirement(12, 0, 60, {4});
        // With a period of 0 nothing falls due after the first due at +30, so this row has one due
        // time in all.
        Requirement(13, 30, 0, {5});
        // characteristic: (subgroup, minute) ...
        Samples(1, {{1, 10}, {2, 25}, {2, 40}, {3, 80}, {4, 84}, {5, 300}});
        // The sample comes after the first due at +30, which is therefore missed, but before +90,
        // so it is on time for the next step.
        Samples(2, {{11, 45}});
        // The second sample repeats subgroup 21 and so meets no due time. The step from +10 stays
        // open until subgroup 22 comes at +250, 180 minutes after its bound of +70.
        Samples(4, {{21, 10}, {21, 100}, {22, 250}});
        Samples(5, {{31, 10}});
        // The rows are committed before Open, so the report runs on the finished store.
        ASSERT_TRUE(writer.Commit(error)) << error;
        Open();
        // The pinned clock stands two days after kStart, well past kEnd, so the effective window
        // end is the requested one.
        report = RunReport(kStart, kEnd, kStart + 2 * 86400);
        ASSERT_TRUE(report.complete);
    }

    void Insert(const std::string& table, const differential::NamedValues& row) {
        differential::InsertRow(writer, table, row);
    }
    // Takes minutes and stores seconds. Linking several characteristics gives one report row for
    // each of them, all with the same due settings.
    void Requirement(int32_t id, int32_t offsetMinutes, int32_t periodMinutes, std::vector<int32_t> characteristics) {
        Insert("requirements", {{"requirement_id", std::to_string(id)}, {"scope_id", "5"}, {"item_id", "1"},
                                {"requirement_set_id", "1"}, {"first_due_offset", std::to_string(offsetMinutes * 60)},
                                {"requirement_param", "0"}, {"sampling_period", std::to_string(periodMinutes * 60)}});
        for (int32_t characteristic : characteristics)
            Insert("characteristic_links",
                   {{"requirement_id", std::to_string(id)}, {"characteristic_id", std::to_string(characteristic)}});
    }
    // Takes pairs of subgroup and minute. The other columns are the same for every sample, so
    // within a characteristic only subgroup and time can shape the timeline.
    void Samples(int32_t characteristic, std::vector<std::pair<int32_t, int32_t>> samples) {
        for (const auto& sample : samples)
            Insert("samples", {{"subgroup_id", std::to_string(sample.first)},
                               {"sample_time", std::to_string(kStart + sample.second * 60)}, {"scope_id", "5"},
                               {"item_id", "1"}, {"characteristic_id", std::to_string(characteristic)},
                               {"tag", "0"}, {"flag", "0"}, {"value", "1.5"}, {"deleted", "0"}, {"state", "0"},
                               {"kind", "4"}});
    }

    /* The explanation of the one row of `characteristic`. */
    RowExplanation Explain(int32_t characteristic) {
        // The store's rows all belong to item 1, so the characteristic is what narrows the match.
        // Each one is linked to a single requirement, hence exactly one row.
        sreq::ExplainTarget target;
        target.item = 1;
        target.hasCharacteristic = true;
        target.characteristic = characteristic;
        const std::vector<RowExplanation> rows = sreq::ExplainMatchingRows(database, report, target);
        EXPECT_EQ(rows.size(), 1u);
        // EXPECT_EQ does not end the function, so the empty case must be handled before rows[0] is
        // read.
        return rows.empty() ? RowExplanation() : rows[0];
    }

    refhost::StoreWriter writer;
    // The tests may change its names and run details freely, since gtest builds a new fixture for
    // each test.
    sreq::Report report;
};

// Compares complete timelines, so an extra, lost, merged or misplaced event fails as surely as a
// wrong count.
TEST_F(TimelineTest, EveryKindOfEventInTimeOrderWithTheRowsCounts) {
    struct Case {
        const char* name;
        int32_t characteristic;
        std::vector<std::string> timeline;
    };
    // In the first case +10 and +25 both precede the first due, and the later one starts the step
    // +25..+85. Of +80 and +84, both inside it, +84 starts the next step, +84..+144. Nothing new
    // comes until +300, so 144, 204 and 264 are missed; then 360 to 600 gives five more. That
    // makes 3 taken and 3 + 5 = 8 missed, 11 due.
    const Case cases[] = {
        {"FirstDueMetSameSubgroupOnTimeLateAndTail",
         1,
         {"first_due_met +10 sg1 due +30 used +25/2", "same_subgroup +40 sg2",
          "on_time +80 sg3 step +25..+85 used +84/4", "missed +144 x3 every 60 to +264 before_late",
          "late +300 sg5 step +84..+144 late 156", "missed +360 x5 every 60 to +600 tail",
          "due 11 taken 3 late 1 missed 8"}},
        {"FirstDueMissedThenOnTime",
         2,
         {"first_due_missed +30", "on_time +45 sg11 step +30..+90", "missed +105 x9 every 60 to +585 tail",
          "due 11 taken 1 late 0 missed 10"}},
        {"NoSamplesEveryDueMissed",
         3,
         {"first_due_missed +30", "missed +60 x10 every 60 to +600 no_samples", "due 11 taken 0 late 0 missed 11"}},
        // The skipped sample at +100 lies among the due times missed before the late sample.
        {"NoFirstDueAndMissedDueTimesAroundASkippedSample",
         4,
         {"on_time +10 sg21 step +0..+60", "missed +70 x1 every 60 to +70 before_late", "same_subgroup +100 sg21",
          "missed +130 x3 every 60 to +250 before_late", "late +250 sg22 step +10..+70 late 180",
          "missed +310 x5 every 60 to +550 tail", "due 11 taken 2 late 1 missed 9"}},
        {"NoPeriodOnlyTheFirstDue", 5, {"first_due_met +10 sg31 due +30", "due 1 taken 1 late 0 missed 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RowExplanation explanation = Explain(c.characteristic);
        EXPECT_EQ(Timeline(explanation), c.timeline);
        // These compare with the module's row, whereas the timeline above holds the explanation's
        // own totals.
        EXPECT_EQ(explanation.due, explanation.row.expectedCount);
        EXPECT_EQ(explanation.taken, explanation.row.takenCount);
        EXPECT_EQ(explanation.missed, explanation.row.missedCount);
        EXPECT_EQ(sreq::CheckAgainstRow(explanation), "");
    }
}

// Spoils a correct explanation in three ways, each aimed at a different message of the check.
TEST_F(TimelineTest, CheckFindsAnExplanationThatDisagreesWithItsRow) {
    const RowExplanation good = Explain(1);
    ASSERT_EQ(sreq::CheckAgainstRow(good), "");
    RowExplanation changedRow = good;
    // The events and totals still agree with each other; only the row differs.
    changedRow.row.missedCount += 1;
    EXPECT_NE(sreq::CheckAgainstRow(changedRow).find("differ from the row's"), std::string::npos);
    RowExplanation lostEvent = good;
    // Drops the met first due, so the events add up to 2 taken while the totals still say 3.
    lostEvent.events.erase(lostEvent.events.begin());
    EXPECT_NE(sreq::CheckAgainstRow(lostEvent).find("the events add up to"), std::string::npos);
    RowExplanation reordered = good;
    // Swaps +10 and +40. The sums stay as they were, so nothing but the order can be reported.
    std::swap(reordered.events[0], reordered.events[1]);
    EXPECT_EQ(sreq::CheckAgainstRow(reordered), "the events are not in time order");
}

/* Fields of a CSV line; quoted fields may hold commas. */
size_t CsvFields(const std::string& line) {
    // A line has one field more than it has separating commas. A doubled quote inside a field
    // flips `quoted` twice and leaves it unchanged, so "Bore ""A""" counts as one field.
    size_t fields = 1;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) ++fields;
    }
    return fields;
}

// Characteristic 2 is used because its short timeline still has a missed first due, a sample and a
// run of missed due times.
TEST_F(TimelineTest, TableJsonAndCsvShowTheSameEvents) {
    const std::vector<RowExplanation> rows = {Explain(2)};
    std::ostringstream table, json, csv;
    report.run.store = "timeline.db";
    // The second string is what the table and CSV print, and the third goes into the JSON
    // selection as it stands.
    report.run.settings = {{"items", "1", "[1]"}};
    // Scope 5 gets no name, so the expected JSON has an empty scope_name and the CSV an empty
    // field.
    refhost::StoreNames names;
    names.items[1] = "Pump, housing";  // a comma and a quote for CSV and JSON to carry
    names.characteristics[2] = "Bore \"A\"";
    report.names = sreq::NameLookup(names);
    sreq::WriteExplanationTable(table, report, rows);
    sreq::WriteExplanationJson(json, report, rows);
    sreq::WriteExplanationCsv(csv, report, rows);
    // The table shortens the run of nine missed due times to the first two, a line for five more
    // and the last two. With the missed first due that makes 10 missed, and 1 taken of 11 due is
    // 9.1%.
    EXPECT_EQ(table.str(),
              "Timelines of the report's detail rows\n"
              "  store      timeline.db\n"
              "  window     2000-01-02T00:00:00Z to 2000-01-02T10:00:00Z\n"
              "  clock      2000-01-04T00:00:00Z (pinned)\n"
              "  time zone  UTC\n"
              "  items      1\n"
              "\n"
              "item 1 Pump, housing  scope 5  requirement 11  characteristic 2 Bore \"A\"\n"
              "  interval 2000-01-02T00:00:00Z .. 2000-01-02T10:00:00Z  period 1h  first due offset 30m  samples 1\n"
              "  2000-01-02T00:30:00Z  first due missed  no sample by the first due\n"
              "  2000-01-02T00:45:00Z  on time           subgroup 11, due from 2000-01-02T00:30:00Z by "
              "2000-01-02T01:30:00Z\n"
              "  2000-01-02T01:45:00Z  missed            due time missed: after the last sample, up to the interval "
              "end\n"
              "  2000-01-02T02:45:00Z  missed            due time missed: after the last sample, up to the interval "
              "end\n"
              "                        ... 5 more due times missed, one every 1h\n"
              "  2000-01-02T08:45:00Z  missed            due time missed: after the last sample, up to the interval "
              "end\n"
              "  2000-01-02T09:45:00Z  missed            due time missed: after the last sample, up to the interval "
              "end\n"
              "  due 11  taken 1  late 0  missed 10  compliance 9.1%\n");
    // Here the same run is one event with a count of 9. The quotes in the characteristic's name
    // must come out escaped.
    EXPECT_EQ(json.str(),
              "{\"store\": \"timeline.db\", \"window_start\": \"2000-01-02T00:00:00Z\", "
              "\"window_end\": \"2000-01-02T10:00:00Z\", \"effective_window_end\": \"2000-01-02T10:00:00Z\", "
              "\"clock\": \"2000-01-04T00:00:00Z\", \"clock_pinned\": true, \"time_zone\": \"UTC\", "
              "\"detail_rows_counted_from_before_window\": 0,\n"
              "  \"selection\": {\"items\": [1]},\n"
              "  \"rows\": [\n"
              "    {\"item\": 1, \"item_name\": \"Pump, housing\", \"scope\": 5, \"scope_name\": \"\", "
              "\"requirement\": 11, \"characteristic\": 2, \"characteristic_name\": \"Bore \\\"A\\\"\", "
              "\"interval_start\": \"2000-01-02T00:00:00Z\", \"interval_end\": \"2000-01-02T10:00:00Z\", "
              "\"sampling_period_seconds\": 3600, \"first_due_offset_seconds\": 1800, \"samples\": 1, \"due\": 11, "
              "\"taken\": 1, \"late\": 0, \"missed\": 10,\n"
              "      \"events\": [\n"
              "        {\"kind\": \"first_due_missed\", \"time\": \"2000-01-02T00:30:00Z\"},\n"
              "        {\"kind\": \"on_time\", \"time\": \"2000-01-02T00:45:00Z\", \"subgroup\": 11, "
              "\"reference\": \"2000-01-02T00:30:00Z\", \"bound\": \"2000-01-02T01:30:00Z\", \"passed_over\": []},\n"
              "        {\"kind\": \"missed\", \"time\": \"2000-01-02T01:45:00Z\", \"last\": \"2000-01-02T09:45:00Z\", "
              "\"count\": 9, \"period_seconds\": 3600, \"cause\": \"tail\"}\n"
              "      ]}\n"
              "  ]}\n");
    // getline drops the line ends, and the final one does not produce an extra empty line, so the
    // count below is exact.
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> split;
        std::istringstream in(csv.str());
        for (std::string line; std::getline(in, line);) split.push_back(line);
        return split;
    }();
    ASSERT_EQ(lines.size(), 11u);  // six comment lines, the header, three events, the totals
    EXPECT_EQ(lines[0], "# Timelines of the report's detail rows");
    EXPECT_EQ(lines[1], "# store: timeline.db");
    EXPECT_EQ(lines[4], "# time_zone: UTC");
    EXPECT_EQ(lines[5], "# items: 1");
    // The eight columns that the event and totals lines share. The name with a comma is quoted,
    // and the quotes inside the other name are doubled.
    const std::string key = "1,\"Pump, housing\",5,,11,2,\"Bore \"\"A\"\"\",2000-01-02T00:00:00Z,";
    EXPECT_EQ(lines[7], key + "first_due_missed,2000-01-02T00:30:00Z,,,,,,,,,,,,,");
    EXPECT_EQ(lines[9], key + "missed,2000-01-02T01:45:00Z,,,,,2000-01-02T09:45:00Z,9,3600,tail,,,,,");
    EXPECT_EQ(lines[10], key + "totals,,,,,,,,,,,11,1,0,10");
    // The header sets the number of columns; empty fields must keep their commas for the events
    // and the totals to line up with it.
    for (size_t i = 7; i < lines.size(); ++i) EXPECT_EQ(CsvFields(lines[i]), CsvFields(lines[6])) << lines[i];
}

/* A name that starts with '#' is quoted in the explanation's CSV as in the
 * report's: nothing in a row reads as the start of a comment line. */
TEST_F(TimelineTest, CsvQuotesANameThatStartsLikeAComment) {
    refhost::StoreNames names;
    names.items[1] = "#1 pump";
    names.scopes[5] = "line #5";  // only a leading '#' is quoted
    report.names = sreq::NameLookup(names);
    std::ostringstream csv;
    sreq::WriteExplanationCsv(csv, report, {Explain(2)});
    // The leading line break ties the match to the start of a row, and the text shows one name
    // quoted and the other left bare.
    EXPECT_NE(csv.str().find("\n1,\"#1 pump\",5,line #5,11,2,,2000-01-02T00:00:00Z,first_due_missed,"),
              std::string::npos)
        << csv.str();
}

// The search resumes one character after each match, so overlapping matches would count too.
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Counts fragments of path data, so a change to the shape of a mark needs the same change here,
// even if the drawing still looks right.
TEST_F(TimelineTest, TimelineDrawingMarksEveryDueTimeAndSample) {
    std::ostringstream svg;
    const RowExplanation explanation = Explain(4);
    // Passing the interval's start as the window's start is the case in which no window line is
    // drawn.
    sreq::WriteTimelineSvg(svg, explanation, sreq::NameLookup(), explanation.row.intervalStart);
    const std::string drawing = svg.str();
    EXPECT_EQ(drawing.find("window-start"), std::string::npos) << "the interval starts with the window";
    EXPECT_EQ(drawing.compare(0, 4, "<svg"), 0);
    // The runs of missed due times hold 1, 3 and 5, and a cross is drawn for each due time, not
    // for each run.
    EXPECT_EQ(Occurrences(drawing, "l6 6m0-6l-6 6"), 9u) << "one cross per missed due time";
    // The on-time step ends at +60 and the late one at +70.
    EXPECT_EQ(Occurrences(drawing, "v8"), 2u) << "a tick at each due step's bound";
    EXPECT_EQ(Occurrences(drawing, "h0"), 3u) << "a dot per sample: on time, skipped, late";
    EXPECT_NE(drawing.find("stroke=\"#e0a526\""), std::string::npos) << "the late sample's colour";
    EXPECT_EQ(Occurrences(drawing, "<svg"), Occurrences(drawing, "</svg>"));

    // An interval that began before the window has the window's start drawn across it.
    std::ostringstream before;
    // Puts the window's start an hour into the interval.
    sreq::WriteTimelineSvg(before, explanation, sreq::NameLookup(), explanation.row.intervalStart + 3600);
    EXPECT_EQ(Occurrences(before.str(), "<path class=\"window-start\""), 1u) << before.str();
    EXPECT_NE(before.str().find("the row counts the due times before it too"), std::string::npos);
}

// Compliance here is 3, 1, 0 and 2 taken of 11 due for characteristics 1 to 4, and 1 of 1 for
// characteristic 5. The worst two are therefore 3 and then 2.
TEST_F(TimelineTest, DrillDownTakesTheRowsOfLowestCompliance) {
    std::vector<double> ratios;
    for (size_t i = 0; i < report.rows.size(); ++i) {
        const double ratio = report.rows[i].complianceRatio;  // a copy: the packed field is not aligned
        if (report.kinds[i] == sreq::RowKind::Detail) ratios.push_back(ratio);
    }
    // One detail row per linked characteristic: three, one and one from the three requirements.
    ASSERT_EQ(ratios.size(), 5u);
    std::sort(ratios.begin(), ratios.end());
    const std::vector<RowExplanation> worst = sreq::ExplainWorstRows(database, report, 2);
    ASSERT_EQ(worst.size(), 2u);
    // The cast makes an aligned temporary, which EXPECT_EQ can take by reference.
    EXPECT_EQ(static_cast<double>(worst[0].row.complianceRatio), ratios[0]);
    EXPECT_EQ(static_cast<double>(worst[1].row.complianceRatio), ratios[1]);
    EXPECT_EQ(worst[0].row.characteristicId, 3) << "no sample at all: compliance 0";
    // Asking for more rows than there are gives the five that exist.
    EXPECT_EQ(sreq::ExplainWorstRows(database, report, 20).size(), 5u);
    EXPECT_TRUE(sreq::ExplainWorstRows(database, report, 0).empty());
    EXPECT_TRUE(sreq::ExplainWorstRows(database, report, -1).empty()) << "a negative count is none";

    refhost::StoreNames names;
    // The names reach both the paragraph and the drawing's title, so the escaped `key` is looked
    // for in each.
    names.items[1] = "Pump & <housing>";  // markup that must come out as text
    names.characteristics[3] = "Bore \"A\"";
    names.requirementSets[1] = "Hourly";
    std::ostringstream page;
    sreq::WriteDrillDown(page, worst, sreq::NameLookup(names), report.windowStart);
    const std::string drill = page.str();
    EXPECT_EQ(Occurrences(drill, "<svg class=\"timeline\""), 2u);
    const std::string key =
        "item 1 Pump &amp; &lt;housing&gt;, scope 5, characteristic 3 Bore &quot;A&quot;, requirement set 1 Hourly, "
        "requirement 11";
    EXPECT_NE(drill.find("<div class=\"drill\"><p><b>" + key + "</b>, interval from "), std::string::npos) << drill;
    EXPECT_NE(drill.find("<title>" + key + ": due "), std::string::npos) << "the drawing's title names the row too";
    EXPECT_EQ(drill.find("<housing>"), std::string::npos) << "a name is never markup";
    std::ostringstream none;
    // With no rows even the surrounding markup is left out.
    sreq::WriteDrillDown(none, {}, sreq::NameLookup(names), report.windowStart);
    EXPECT_EQ(none.str(), "");
}

}  // namespace
