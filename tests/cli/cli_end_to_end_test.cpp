/* sreq-report as a user runs it: the demo, reports on the fixture database
 * in every format with numbers worked out by hand, the options reaching the
 * module, the trace, and a cancelled run. */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>

#include "cli_harness.h"

namespace {

// One data row, keyed by the column titles of the header line. Cells stay text, so a test can tell
// an empty cell from a zero; row.at() throws on a title the report lacks, which fails the test.
typedef std::map<std::string, std::string> CsvRow;

// Cuts at each comma and knows nothing of quotes, so it suits only reports whose cells hold no
// comma. Empty cells are kept: "a,,b" gives three fields, and a line ending in a comma ends with
// an empty one.
std::vector<std::string> SplitCsvLine(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    // The search result is assigned in the loop condition, and start then steps past that comma.
    // When no comma is left, start marks the last field, which is added after the loop.
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(line.substr(start, comma - start));
    fields.push_back(line.substr(start));
    return fields;
}

/* The rows of a CSV report; comment lines ("# ...") are passed over. */
std::vector<CsvRow> ParseCsv(const std::string& text) {
    // Comment lines are dropped before anything is read by position, so that lines[0] is the
    // header wherever the comments stand.
    std::vector<std::string> lines = Lines(text);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.compare(0, 1, "#") == 0; }),
                lines.end());
    std::vector<CsvRow> rows;
    if (lines.empty()) return rows;
    const std::vector<std::string> header = SplitCsvLine(lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = SplitCsvLine(lines[i]);
        // An EXPECT, since googletest's ASSERT macros need a function that returns void. The run
        // goes on after a mismatch, so the loop below stops at the shorter of the two lists.
        EXPECT_EQ(fields.size(), header.size()) << lines[i];
        CsvRow row;
        for (size_t f = 0; f < header.size() && f < fields.size(); ++f) row[header[f]] = fields[f];
        rows.push_back(row);
    }
    return rows;
}

// std::stod throws on an empty cell. A value that may be undefined, such as the mean of no
// samples, must therefore be compared as text first.
double Number(const CsvRow& row, const std::string& field) { return std::stod(row.at(field)); }


// std::to_chars without a precision writes the fewest digits that read back as the same double. It
// adds no terminating zero, so the string is built from the start and the returned end pointer.
std::string Shortest(double value) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

/* The fixture's eleven rows, worked out by hand: item 1 has samples of
 * characteristic 100 (first due met, one late gap, one missed period at the
 * end) and one of 200; item 2 has none and moves from scope 5 to 6 at 05:00. */
struct ExpectedRow {
    // The values a row must have. An id of 0 stands for a dimension the row sums over: the "item"
    // row of item 2 has scope 0 and characteristic 0.
    const char* kind;
    int item, scope, characteristic;
    // In each row of the table below, due is taken plus missed: 6 + 16 = 22 in the total.
    int taken, missed, due, values;
    // In seconds: 36000 is the whole ten-hour window, 18000 one half of it. A summary does not add
    // a row that starts at the same time as the one before it, so the total is 36000 + 18000 =
    // 54000 and not the sum of the four detail rows.
    double intervalLength;
};

// The order is part of what is tested: the total, the summaries, then the detail rows. Tests also
// reach rows by position, the first detail row being index 7, so a row added or moved here shifts
// those indexes.
const ExpectedRow kFixtureRows[] = {
    {"total", 0, 0, 0, 6, 16, 22, 6, 54000},
    {"characteristic", 0, 0, 200, 1, 4, 5, 1, 36000},
    {"characteristic", 0, 0, 100, 5, 12, 17, 5, 54000},
    {"scope", 0, 6, 0, 0, 5, 5, 0, 18000},
    {"scope", 0, 5, 0, 6, 11, 17, 6, 36000},  // D3 follows D2 with the same interval start
    {"item", 2, 0, 0, 0, 10, 10, 0, 36000},
    {"item", 1, 0, 0, 6, 6, 12, 6, 36000},
    {"detail", 1, 5, 100, 5, 2, 7, 5, 36000},
    {"detail", 1, 5, 200, 1, 4, 5, 1, 36000},
    {"detail", 2, 5, 100, 0, 5, 5, 0, 18000},
    {"detail", 2, 6, 100, 0, 5, 5, 0, 18000},
};

// Three runs are compared: one that creates the database, one that finds it there and one that
// builds another under a new name. Together they separate a change in the generated data from a
// change in the report.
TEST_F(CliTest, DemoIsTheSameToTheByteOnEveryRunAndMatchesTheReviewedReport) {
    const Outcome first = Run({"demo"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.err.find("created the demo database sreq-demo.db"), std::string::npos);
    // Read before the second run, so that the comparison further down covers what that run did to
    // the file.
    const std::string database = ReadFile(Path("sreq-demo.db"));

    const Outcome again = Run({"demo"});  // reuses the database
    const Outcome fresh = Run({"demo", "--db", "other.db"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
    EXPECT_EQ(again.out, first.out);
    // The header names the store the report read; all else is the same.
    EXPECT_NE(fresh.out.find("\n  store                     other.db\n"), std::string::npos);
    EXPECT_EQ(WithoutStoreLine(fresh.out), WithoutStoreLine(first.out));
    EXPECT_EQ(ReadFile(Path("sreq-demo.db")), database) << "a report changed the database";
    EXPECT_EQ(ReadFile(Path("other.db")), database) << "the generated data differs between two builds";
    // The stored text is compared byte for byte, so a deliberate change to the demo data or the
    // table's layout needs demo.txt brought up to date as well.
    EXPECT_EQ(first.out, ReadFile(std::string(SREQ_REPORT_EXPECTED) + "/demo.txt"));
}

// Checks the counts of each row against the table above, then the statistics of one detail row,
// whose few samples allow them to be worked out on paper.
TEST_F(CliTest, CsvHoldsTheHandWorkedRowsInTheirOrder) {
    const std::string database = BuildFixtureDatabase();
    const std::string before = ReadFile(database);
    const Outcome outcome = Run(FixtureRun(database, {"--format", "csv"}));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "") << "nothing on stderr, and no progress line when it is not a terminal";
    EXPECT_EQ(ReadFile(database), before);

    const std::vector<CsvRow> rows = ParseCsv(outcome.out);
    // Fatal on a mismatch, because the loop and the fixed indexes after it read both lists by the
    // same position.
    ASSERT_EQ(rows.size(), sizeof kFixtureRows / sizeof kFixtureRows[0]);
    for (size_t i = 0; i < rows.size(); ++i) {
        const ExpectedRow& expected = kFixtureRows[i];
        SCOPED_TRACE("row " + std::to_string(i) + " (" + expected.kind + ")");
        const CsvRow& row = rows[i];
        EXPECT_EQ(row.at("kind"), expected.kind);
        EXPECT_EQ(row.at("is_summary"), std::string(expected.kind) == "detail" ? "0" : "1");
        EXPECT_EQ(Number(row, "item_id"), expected.item);
        EXPECT_EQ(Number(row, "scope_id"), expected.scope);
        EXPECT_EQ(Number(row, "characteristic_id"), expected.characteristic);
        EXPECT_EQ(Number(row, "taken_count"), expected.taken);
        EXPECT_EQ(Number(row, "missed_count"), expected.missed);
        EXPECT_EQ(Number(row, "expected_count"), expected.due);
        EXPECT_EQ(Number(row, "value_count"), expected.values);
        EXPECT_EQ(Number(row, "interval_length"), expected.intervalLength);
        // With nothing missed the ratio is 1, even if nothing was due. Otherwise due is at least
        // the missed count, so the division has no zero divisor; the total gives 6 / 22.
        const double ratio = expected.missed == 0 ? 1.0 : static_cast<double>(expected.taken) / expected.due;
        EXPECT_DOUBLE_EQ(Number(row, "compliance_ratio"), ratio);
    }

    // Item 1, characteristic 100: values 10.0, 10.2, 9.8, 10.6, 9.4 (the
    // deleted 99.0 is not read) against limits 9.5 .. 10.5.
    const CsvRow& d1 = rows[7];
    EXPECT_EQ(d1.at("requirement_id"), "11");
    EXPECT_EQ(d1.at("requirement_set_value"), "70");
    EXPECT_EQ(d1.at("first_due_offset"), "1800");
    EXPECT_EQ(d1.at("requirement_param"), "3");
    EXPECT_EQ(d1.at("sampling_period"), "7200");
    EXPECT_EQ(d1.at("spec_flags"), "34");
    EXPECT_DOUBLE_EQ(Number(d1, "min_value"), 9.4);
    EXPECT_DOUBLE_EQ(Number(d1, "max_value"), 10.6);
    EXPECT_NEAR(Number(d1, "mean_value"), 10.0, 1e-12);
    // The squared deviations from the mean 10.0 are 0, 0.04, 0.04, 0.36 and 0.36, together 0.8.
    // Divided by n - 1 = 4 that is a variance of 0.2, so this is the sample deviation, not the
    // population one.
    EXPECT_NEAR(Number(d1, "std_dev"), std::sqrt(0.2), 1e-12);
    // Width of the limits over six deviations: (10.5 - 9.5) / (6 * 0.447) is about 0.373.
    EXPECT_NEAR(Number(d1, "cp"), 1.0 / (6 * std::sqrt(0.2)), 1e-9);
    // Distance from the mean to the nearer limit over three deviations. The mean lies midway
    // between the limits, so the result equals cp.
    EXPECT_NEAR(Number(d1, "cpk"), 0.5 / (3 * std::sqrt(0.2)), 1e-9);
    // 10.6 is the one value of five above 10.5, and 9.4 the one below 9.5.
    EXPECT_DOUBLE_EQ(Number(d1, "above_upper_fraction"), 0.2);
    EXPECT_DOUBLE_EQ(Number(d1, "below_lower_fraction"), 0.2);
    // Two of five values are out of limits, a fraction of 0.4, and the column holds that times
    // 10000. The table format shows the same fraction per million, as 400000.
    EXPECT_DOUBLE_EQ(Number(d1, "out_of_spec_scaled"), 4000.0);
    // Pooled in the grand total: one value above and one below among six.
    EXPECT_DOUBLE_EQ(Number(rows[0], "above_upper_fraction"), 1.0 / 6);
    EXPECT_DOUBLE_EQ(Number(rows[0], "out_of_spec_fraction"), 2.0 / 6);
}

TEST_F(CliTest, TableJsonAndHtmlShowTheSameReport) {
    const std::string database = BuildFixtureDatabase();
    const std::string before = ReadFile(database);

    const Outcome table = Run(FixtureRun(database));
    ASSERT_EQ(table.exitCode, 0) << table.err;
    const std::vector<std::string> lines = Lines(table.out);
    size_t header = 0;
    while (header < lines.size() && lines[header].compare(0, 4, "kind") != 0) ++header;
    // The title line and eleven rows end the output. The check also stops the test when no title
    // line was found: header then equals lines.size(), and lines[header] would read past the end.
    ASSERT_EQ(lines.size(), header + 12) << table.out;
    for (size_t i = 0; i < 11; ++i) {
        const std::string& line = lines[header + 1 + i];
        SCOPED_TRACE(line);
        EXPECT_EQ(line.compare(0, std::string(kFixtureRows[i].kind).size(), kFixtureRows[i].kind), 0);
        // Numbers are right-aligned under the end of their column's title.
        for (const char* title : {" due", " taken", " missed", " compliance", " values"}) {
            // Index of the title's last character. For " due" found at column 40 it is 43, the
            // column in which the last digit of the cell must stand.
            const size_t end = lines[header].find(title) + std::string(title).size() - 1;
            ASSERT_LT(end, line.size()) << title;
            // The percent sign is accepted for the compliance column, whose cells end in it.
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == '%') << title;
            EXPECT_TRUE(end + 1 == line.size() || line[end + 1] == ' ') << title;
        }
    }
    // Row index 7 of the expected rows, one further down for the title line. Most of its cells are
    // those worked out in the CSV test, rounded: 5 of 7 is 71.4%, the deviation 0.447, cpk 0.37.
    // The blanks around a cell keep it from matching inside a longer number.
    const std::string& d1 = lines[header + 8];
    for (const char* cell : {" 2000-01-02T00:00:00Z ", " 2h ", " 71.4% ", " 10.000 ", " 0.447 ", " 0.37 ", " 400000"})
        EXPECT_NE(d1.find(cell), std::string::npos) << cell;
    EXPECT_NE(lines[header + 1].find(" 27.3% "), std::string::npos);  // total: 6 of 22
    EXPECT_NE(lines[header + 1].find(" 333333"), std::string::npos);  // 2 of 6 values out of spec

    const Outcome json = Run(FixtureRun(database, {"--format", "json"}));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("\"complete\": true"), std::string::npos);
    EXPECT_NE(json.out.find("\"row_count\": 11"), std::string::npos);
    // Looked up as exact text, which holds only if the JSON writes its doubles in the shortest
    // form that reads back unchanged.
    EXPECT_NE(json.out.find("\"compliance_ratio\": " + Shortest(5.0 / 7.0)), std::string::npos);
    for (const char* field : {"\"kind\": ", "\"is_summary\": ", "\"interval_length\": ", "\"cpk\": ",
                              "\"limit_flags\": ", "\"reserved2\": ", "\"above_limit_b\": "}) {
        // Each key must occur once per row, including rows where the value means little. The
        // closing quote and colon in the pattern keep "cpk" from counting a longer key.
        size_t count = 0;
        for (size_t at = json.out.find(field); at != std::string::npos; at = json.out.find(field, at + 1)) ++count;
        EXPECT_EQ(count, 11u) << field;
    }

    const Outcome html = Run(FixtureRun(database, {"--format", "html", "-o", "report.html"}));
    ASSERT_EQ(html.exitCode, 0) << html.err;
    EXPECT_EQ(html.out, "");
    const std::string page = ReadFile(Path("report.html"));
    EXPECT_EQ(page.compare(0, 15, "<!DOCTYPE html>"), 0);
    EXPECT_NE(page.find("</html>"), std::string::npos);
    size_t charts = 0, timelines = 0;
    // Each drawing goes into one of two counts. 21 is the length of the text it is compared with,
    // and the conditional expression picks the counter that the increment applies to.
    for (size_t at = page.find("<svg"); at != std::string::npos; at = page.find("<svg", at + 1))
        ++(page.compare(at, 21, "<svg class=\"timeline\"") == 0 ? timelines : charts);
    EXPECT_EQ(charts, 3u);  // worst compliance per item, scope and characteristic
    EXPECT_EQ(timelines, 4u) << "a drill-down timeline for each of the four detail rows";
    for (const char* shown : {">item 1 Pump housing<", ">item 2 Valve body<", ">characteristic 100 Bore diameter<",
                              ">characteristic 200 Surface finish<", ">50.0%<", "id=\"total-compliance\">27.3%<",
                              "id=\"total-ppm\">333333<"})
        EXPECT_NE(page.find(shown), std::string::npos) << shown;
    // The page has to work as a single file: none of these texts, by which a browser would be told
    // to fetch something else, may occur in it.
    for (const char* external : {"http:", "https:", "src=", "href=", "url(", "<script src", "@import"})
        EXPECT_EQ(page.find(external), std::string::npos) << external;

    // One comparison at the end covers the table, JSON and HTML runs above.
    EXPECT_EQ(ReadFile(database), before) << "a report changed the database";
}

// Each case adds options to the same run and looks at two effects: how many rows are left and
// which samples the first detail row still counts. As the samples have distinct values, the mean
// tells which one a filter kept.
TEST_F(CliTest, ReportOptionsAndSelectionReachTheModule) {
    const std::string database = BuildFixtureDatabase();
    // Samples of item 1, characteristic 100: kind 4 is 10.2, state 1 is 9.8,
    // tag 7 is 10.6, flag 1 is 9.4.
    struct Case {
        std::vector<std::string> extra;
        size_t rows;
        int firstDetailValues;
        double firstDetailMean;
    };
    // Filters on samples keep all eleven rows, since a requirement is due whether or not a sample
    // counts for it. Selections drop rows: item 1 alone leaves the total, two characteristics, one
    // scope, one item and two details, 7 in all; characteristic 100 leaves 1 + 1 + 2 + 2 + 3 = 9;
    // scope 6 leaves one row of each kind, 5.
    const Case cases[] = {
        {{}, 11, 5, 10.0},
        {{"--required-tag", "7"}, 11, 1, 10.6},
        {{"--flag-filter", "0x2"}, 11, 1, 9.4},
        {{"--state-filter", "2"}, 11, 1, 9.8},
        {{"--kind-filter", "4"}, 11, 1, 10.2},
        {{"--items", "1"}, 7, 5, 10.0},
        {{"--max-items", "1"}, 7, 5, 10.0},
        {{"--characteristics", "100"}, 9, 5, 10.0},
        {{"--characteristic-group", "1"}, 11, 5, 10.0},
        {{"--scopes", "6"}, 5, 0, 0.0},
        {{"--scope-group", "2"}, 5, 0, 0.0},
        {{"--scope-group", "2", "--scope-list-mode", "2"}, 11, 5, 10.0},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& arg : c.extra) name += arg + " ";
        SCOPED_TRACE(name);
        std::vector<std::string> extra = c.extra;
        extra.insert(extra.end(), {"--format", "csv"});
        const Outcome outcome = Run(FixtureRun(database, extra));
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const std::vector<CsvRow> rows = ParseCsv(outcome.out);
        ASSERT_EQ(rows.size(), c.rows);
        size_t detail = 0;
        while (detail < rows.size() && rows[detail].at("kind") != "detail") ++detail;
        ASSERT_LT(detail, rows.size());
        EXPECT_EQ(Number(rows[detail], "value_count"), c.firstDetailValues);
        // Checked as text, because Number would throw on the empty cell.
        if (c.firstDetailValues == 0) {
            EXPECT_EQ(rows[detail].at("mean_value"), "") << "a mean of no values is not defined";
        } else {
            EXPECT_NEAR(Number(rows[detail], "mean_value"), c.firstDetailMean, 1e-12);
        }
    }
}

TEST_F(CliTest, WindowEndIsCutBackToThePinnedClock) {
    const std::string database = BuildFixtureDatabase();
    // Spelled out rather than built by FixtureRun, because this test needs a clock that stands
    // inside the window.
    const Outcome outcome = Run({"run", "--db", database, "--from", "2000-01-02T00:00:00Z", "--to",
                                 "2000-01-02T10:00:00Z", "--now", "2000-01-02T05:00:00Z", "--format", "csv"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::vector<CsvRow> rows = ParseCsv(outcome.out);
    // Up to 05:00 item 1 took the samples at 00:20, 01:06 and 02:30; one
    // period is missed before the end. Item 2's move at 05:00 leaves an empty
    // second interval, which gets no row.
    size_t detail = 0;
    while (detail < rows.size() && rows[detail].at("kind") != "detail") ++detail;
    // Detail rows come last, so what follows the first of them is their number: two
    // characteristics of item 1 and one row of item 2 in scope 5.
    ASSERT_EQ(rows.size() - detail, 3u);
    EXPECT_EQ(Number(rows[detail], "taken_count"), 3);
    EXPECT_EQ(Number(rows[detail], "missed_count"), 1);
    // Five hours, from 00:00 to the clock and not to the end asked for.
    EXPECT_EQ(Number(rows[detail], "interval_length"), 18000);

    const Outcome table = Run({"run", "--db", database, "--from", "2000-01-02", "--to", "2000-01-02T10:00:00Z",
                               "--now", "2000-01-02T05:00:00Z"});
    EXPECT_NE(table.out.find("(cut back to the clock: 2000-01-02T05:00:00Z)"), std::string::npos) << table.out;
}

TEST_F(CliTest, TraceShowsTheModuleEntriesOfARun) {
    const std::string database = BuildFixtureDatabase();
    const Outcome outcome = Run(FixtureRun(database, {"--trace", "trace.txt", "-o", "report.txt"}));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::vector<std::string> expected = {
        "tovSReqCompliance KRVSREQ_SREQ_COMPLIANCE",      "tovSReqCompliance KRVSREQ_SREQ_COMPLIANCE_FREEDATA",
        "tovSReqCompliance KRVSREQ_SREQ_COMPLIANCE_PRCS", "tovSReqCompliance KRVSREQ_SREQ_COMPLIANCE_PRCS",
        "tovSReqCompliance KRVSREQ_SREQ_COMPLIANCE_GETDATA", "tovSReqCompliance KRVSREQ_SREQ_COMPLIANCE_FREEDATA"};
    // The whole list is compared, so an added, missing or reordered call fails. The FREEDATA entry
    // is expected twice, before the first PRCS and after GETDATA.
    EXPECT_EQ(Lines(ReadFile(Path("trace.txt"))), expected);
    EXPECT_EQ(ReadFile(Path("report.txt")), Run(FixtureRun(database)).out);
}

// The cancel is tied to a count of polls and not to time, so it falls at the same point on each
// run and the remaining rows can be stated exactly.
TEST_F(CliTest, CancelledRunPrintsTheRowsStoredSoFarMarkedIncomplete) {
    const std::string database = BuildFixtureDatabase();
    // With workers reading ahead or without, the cancel leaves the same rows.
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("--threads ") + threads);
        // Hides the fixture's function of the same name within the loop, so that each run below
        // gets the thread count without repeating it. The options are taken by value because the
        // lambda appends to them.
        const auto FixtureRun = [threads](const std::string& db, std::vector<std::string> options) {
            options.insert(options.end(), {"--threads", threads});
            // The qualifier is needed: the bare name would mean the lambda itself, which is still
            // being defined here.
            return CliTest::FixtureRun(db, options);
        };
        // Each characteristic with samples takes five polls: one before it and one
        // after each of four stages. The sixth poll is the one before item 1's
        // second characteristic.
        const Outcome csv = Run(FixtureRun(database, {"--cancel-after-polls", "6", "--format", "csv"}));
        EXPECT_EQ(csv.exitCode, 3);
        const std::vector<CsvRow> rows = ParseCsv(csv.out);
        // Polls 1 to 5 belong to characteristic 100 and the sixth stops the run, so one detail row
        // is stored. Item 1 is unfinished and no summary row is made.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].at("kind"), "detail");
        EXPECT_EQ(rows[0].at("characteristic_id"), "100");
        EXPECT_EQ(Lines(csv.err).size(), 1u);
        EXPECT_NE(csv.err.find("cancelled"), std::string::npos);

        const Outcome table = Run(FixtureRun(database, {"--cancel-after-polls", "6"}));
        EXPECT_EQ(table.exitCode, 3);
        EXPECT_NE(table.out.find("INCOMPLETE"), std::string::npos);
        EXPECT_NE(table.out.find("1 detail"), std::string::npos);

        const Outcome json = Run(FixtureRun(database, {"--cancel-after-polls", "6", "--format", "json"}));
        EXPECT_EQ(json.exitCode, 3);
        EXPECT_NE(json.out.find("\"complete\": false"), std::string::npos);

        // A cancel in the last item still gets the summaries of the rows stored.
        const Outcome last = Run(FixtureRun(database, {"--cancel-after-polls", "11", "--format", "csv"}));
        EXPECT_EQ(last.exitCode, 3);
        const std::vector<CsvRow> partial = ParseCsv(last.out);
        // The same seven rows as a run for item 1 alone: five summaries and two details. The total
        // expects 7 + 5 = 12.
        ASSERT_EQ(partial.size(), 7u);
        EXPECT_EQ(partial[0].at("kind"), "total");
        EXPECT_EQ(partial[0].at("expected_count"), "12");
    }
}

TEST_F(CliTest, OutputThatIsNotARegularFileIsWrittenInPlaceAndKept) {
    // A report to a device, a pipe or a link must never replace it with a
    // file of its own; a link stands in for them here.
    const std::string database = BuildFixtureDatabase();
    WriteFile(Path("target.csv"), "old contents\n");
    std::filesystem::create_symlink(Path("target.csv"), Path("link.csv"));
    const Outcome outcome = Run(FixtureRun(database, {"--format", "csv", "-o", "link.csv"}));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.csv")));
    // Comparing with the whole of a plain run's output also shows that nothing of the old contents
    // is left behind the report.
    EXPECT_EQ(ReadFile(Path("target.csv")), Run(FixtureRun(database, {"--format", "csv"})).out);
}

TEST_F(CliTest, DrillDownShowsAsManyRowsAsAskedLowestComplianceFirst) {
    const std::string database = BuildFixtureDatabase();
    // The fixture has four detail rows, so asking for 50 gives 4. Asking for 0 leaves out the
    // section itself, not just its entries.
    const struct {
        const char* rows;
        size_t timelines;
    } cases[] = {{"0", 0}, {"1", 1}, {"3", 3}, {"50", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        const Outcome html = Run(FixtureRun(database, {"--format", "html", "--drill-down", c.rows}));
        ASSERT_EQ(html.exitCode, 0) << html.err;
        size_t timelines = 0;
        for (size_t at = html.out.find("<svg class=\"timeline\""); at != std::string::npos;
             at = html.out.find("<svg class=\"timeline\"", at + 1))
            ++timelines;
        EXPECT_EQ(timelines, c.timelines);
        EXPECT_EQ(html.out.find("id=\"drill-down\"") != std::string::npos, c.timelines > 0);
    }
    // Item 2's rows have nothing taken: they come first, ahead of item 1's.
    const Outcome one = Run(FixtureRun(database, {"--format", "html", "--drill-down", "1"}));
    EXPECT_NE(one.out.find("<b>item 2 Valve body, scope 5 Line A, characteristic 100 Bore diameter, "),
              std::string::npos);
}

TEST_F(CliTest, ExplainShowsTheTimelineOfEachMatchingRow) {
    const std::string database = BuildFixtureDatabase();
    const std::string before = ReadFile(database);
    // FixtureRun builds the arguments of "run". As explain takes the same store, window and clock,
    // replacing the first argument is enough.
    std::vector<std::string> args = FixtureRun(database, {"--item", "1", "--format", "json"});
    args[0] = "explain";
    const Outcome json = Run(args);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.out.compare(0, 10, "{\"store\": "), 0) << json.out;
    for (const char* part : {"\"selection\": {", "\"items\": [1]", "\"rows\": [", "\"item_name\": \"Pump housing\"",
                             "\"characteristic\": 100", "\"characteristic\": 200",
                             "\"due\": 7, \"taken\": 5, \"late\": 1", "\"kind\": \"late\"",
                             "\"kind\": \"first_due_met\""})
        EXPECT_NE(json.out.find(part), std::string::npos) << part;

    args = FixtureRun(database, {"--item", "1", "--characteristic", "200"});
    args[0] = "explain";
    const Outcome table = Run(args);
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("\nitem 1 Pump housing  scope 5"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("  requirement 11  characteristic 200 Surface finish\n"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("characteristic 100"), std::string::npos) << "only the row asked for";
    // The same counts as the row of item 1 and characteristic 200 in the expected table: one taken
    // and four missed of five due.
    EXPECT_NE(table.out.find("due 5  taken 1  late 0  missed 4"), std::string::npos) << table.out;
    EXPECT_EQ(ReadFile(database), before) << "explain changed the database";
}

/* The user guide's example: the demo report's row of lowest compliance. */
TEST_F(CliTest, ExplainOnTheDemoStoreMatchesTheReviewedTimeline) {
    // Run for the database it creates, which explain then reads; -o sends the report to a file.
    ASSERT_EQ(Run({"demo", "-o", "demo.txt"}).exitCode, 0);
    const Outcome explained =
        Run({"explain", "--db", "sreq-demo.db", "--from", "2026-01-19", "--to", "2026-01-26", "--now",
             "2026-01-26T08:00:00Z", "--item", "10", "--characteristic", "105", "--interval-start",
             "2026-01-24T06:00:00Z"});
    ASSERT_EQ(explained.exitCode, 0) << explained.err;
    EXPECT_EQ(explained.out, ReadFile(std::string(SREQ_REPORT_EXPECTED) + "/demo_explain.txt"));

    // The demo's page drills down into its 20 rows of lowest compliance, this one first.
    const Outcome page = Run({"demo", "--format", "html"});
    ASSERT_EQ(page.exitCode, 0) << page.err;
    size_t timelines = 0;
    for (size_t at = page.out.find("<svg class=\"timeline\""); at != std::string::npos;
         at = page.out.find("<svg class=\"timeline\"", at + 1))
        ++timelines;
    EXPECT_EQ(timelines, 20u);
    const size_t drillDown = page.out.find("id=\"drill-down\"");
    ASSERT_NE(drillDown, std::string::npos);
    // Both searches must end at the same position: the first entry after the start of the section
    // is the one with this heading. That checks the order, where finding the heading alone would
    // show just that it is present.
    EXPECT_EQ(page.out.find("<div class=\"drill\"><p><b>item 10 Coupling CU-90, scope 10 Line 1 turning, "
                            "characteristic 105 Hardness (HRC), requirement set 1 Standard plan, requirement 1023</b>"),
              page.out.find("<div class=\"drill\">", drillDown));
}

// The variable is tried with a good path and with one where no file exists. The second shows that
// a path named there is not passed over in favour of the module beside the program.
TEST_F(CliTest, ModuleIsFoundBesideTheProgramOrWhereTheEnvironmentSays) {
    const std::string database = BuildFixtureDatabase();
    const Outcome named = Run(FixtureRun(database), {std::string("TOVSREQ_MODULE=") + SREQ_REPORT_MODULE});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(named.out, Run(FixtureRun(database)).out);

    // The module fails to load before any output is made, so the run ends with one line of error,
    // exit 1 and no report file.
    const Outcome missing = Run(FixtureRun(database, {"-o", "report.txt"}), {"TOVSREQ_MODULE=" + Path("none.so")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(Lines(missing.err).size(), 1u);
    EXPECT_NE(missing.err.find("cannot load the module"), std::string::npos);
    EXPECT_FALSE(FileExists(Path("report.txt")));
}

}  // namespace
