/* The output formats over rows made by hand: every field lands under its
 * own name, values JSON cannot hold become null, and the HTML page needs
 * nothing from outside. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "command_line.h"
#include "explanation_output.h"
#include "report_output.h"
#include "number_format.h"
#include "report_columns.h"

namespace {

/* A detail row whose every field holds a value of its own. */
ComplianceRow DistinctRow() {
    ComplianceRow row;
    // Zeroing first gives a definite value to whatever is not assigned below. isSummary is one
    // such field: it stays 0, which the expected values list as is_summary "0" and which makes
    // this a detail row.
    std::memset(&row, 0, sizeof row);
    row.itemId = 2;
    row.scopeId = 3;
    // Times count seconds from 2000-01-01T00:00:00Z, so 4 is expected back as
    // 2000-01-01T00:00:04Z.
    row.intervalStart = 4;
    row.requirementSetId = 5;
    row.requirementSetValue = 6;
    // Doubles end in .5, which binary holds exactly and which no integer field can show. A value
    // printed through the wrong type or from a neighbouring field therefore differs from the
    // expected text.
    row.intervalLength = 7.5;
    row.requirementId = 8;
    row.firstDueOffset = 9;
    row.requirementParam = 10;
    row.samplingPeriod = 11;
    row.characteristicId = 12;
    row.takenCount = 13;
    row.missedCount = 14;
    row.expectedCount = 15;
    row.complianceRatio = 16.5;
    row.valueCount = 17;
    row.minValue = 18.5;
    row.maxValue = 19.5;
    row.meanValue = 20.5;
    row.stdDev = 21.5;
    row.capabilityA = 22.5;
    row.capabilityB = 23.5;
    // This breaks the run of consecutive numbers: 0x22 is 0x2 for the upper limit plus 0x20 for
    // the lower one, and is written in decimal as 34. With a limit missing, cp would come out
    // empty or null instead of 22.5.
    row.specFlags = 0x22;  // both limits: every statistic of the row is defined
    row.aboveUpperFraction = 25.5;
    row.belowLowerFraction = 26.5;
    row.outOfSpecFraction = 27.5;
    row.outOfSpecScaled = 28.5;
    row.limitFlags = 29;
    row.reserved1 = 30.5;
    row.reserved2 = 31.5;
    // The limits go A, C, B both here and in the expected values. With 33.5 in C and 34.5 in B, a
    // mix-up of the two shows as a wrong value.
    row.belowLimitA = 32.5;
    row.belowLimitC = 33.5;
    row.belowLimitB = 34.5;
    row.aboveLimitA = 35.5;
    row.aboveLimitC = 36.5;
    row.aboveLimitB = 37.5;
    return row;
}

// Keys are the column names shared by CSV and JSON, and values are the text CSV writes for
// DistinctRow and Names. The three must change together: a new row field needs a value of its own
// there and an entry here, or the count checks fail.
const std::map<std::string, std::string> kDistinctValues = {
    {"kind", "detail"},          {"is_summary", "0"},         {"item_id", "2"},
    {"item_name", "Pump housing"}, {"scope_id", "3"},          {"scope_name", "Line A"},
    {"interval_start", "2000-01-01T00:00:04Z"}, {"requirement_set_id", "5"},
    {"requirement_set_name", "Standard plan"}, {"requirement_set_value", "6"}, {"interval_length", "7.5"},
    {"requirement_id", "8"},     {"first_due_offset", "9"},  {"requirement_param", "10"},
    {"sampling_period", "11"},   {"characteristic_id", "12"}, {"characteristic_name", "Bore diameter"},
    {"taken_count", "13"},       {"missed_count", "14"},     {"expected_count", "15"},
    {"compliance_ratio", "16.5"}, {"value_count", "17"},     {"min_value", "18.5"},
    {"max_value", "19.5"},       {"mean_value", "20.5"},     {"std_dev", "21.5"},
    {"cp", "22.5"},              {"cpk", "23.5"},            {"spec_flags", "34"},
    {"above_upper_fraction", "25.5"}, {"below_lower_fraction", "26.5"}, {"out_of_spec_fraction", "27.5"},
    {"out_of_spec_scaled", "28.5"}, {"limit_flags", "29"},    {"reserved1", "30.5"},
    {"reserved2", "31.5"},       {"below_limit_a", "32.5"},  {"below_limit_c", "33.5"},
    {"below_limit_b", "34.5"},   {"above_limit_a", "35.5"},  {"above_limit_c", "36.5"},
    {"above_limit_b", "37.5"},
};
// The columns for the item, scope, requirement set and characteristic names are looked up by id
// and take no bytes in the row, so the layout check leaves them out of its count.
const size_t kNameColumns = 4;

// The ids 2, 3, 5 and 12 are those DistinctRow carries; changing one there without changing it
// here would leave that name column without its name.
refhost::StoreNames Names() {
    refhost::StoreNames names;
    names.items[2] = "Pump housing";
    names.scopes[3] = "Line A";
    names.requirementSets[5] = "Standard plan";
    names.characteristics[12] = "Bore diameter";
    return names;
}

// Builds the common starting point of the tests, who then alter single members before writing. The
// kinds are worked out from the rows given, so a test that needs other rows passes them in rather
// than editing report.rows afterwards.
sreq::Report ReportOf(const std::vector<ComplianceRow>& rows) {
    sreq::Report report;
    report.rows = rows;
    report.kinds = sreq::ClassifyRows(rows);
    // The window is the one day from 2000-01-02 to 2000-01-03. The clock stands a day past its
    // end, so the window is not cut unless a test moves the clock back.
    report.windowStart = 86400;
    report.windowEnd = 2 * 86400;
    report.clockTime = 3 * 86400;
    report.names = sreq::NameLookup(Names());
    sreq::ReportSettings settings;
    // Two items and a state filter are set and the rest keeps its defaults, so the description has
    // both chosen values ("2, 7") and untouched ones ("none", "0x0 (all)") to show.
    settings.selection.items = {2, 7};
    settings.stateFilter = 0x3;
    report.run = sreq::DescribeRun("plant.db", settings);
    return report;
}

std::string Written(const sreq::Report& report, sreq::OutputFormat format) {
    std::ostringstream out;
    sreq::WriteReport(out, report, format);
    return out.str();
}

// Gives the three decimals the table and page use for a standard deviation, so that an expected
// text can follow a case's spread: 0.5 becomes "0.500".
std::string Fixed3(double value) { return sreq::Fixed(value, 3); }

/* The entries of the page's first detail row, as the page's script reads
 * them (JSON numbers or null). */
std::vector<std::string> HtmlDetailEntries(const std::string& html) {
    // The marker takes in the bracket that opens the first row. With no detail row it is not found
    // and the result is empty, which the callers' size check reports before they index into it.
    const std::string marker = "\"detail\":[\n[";
    const size_t start = html.find(marker);
    if (start == std::string::npos) return {};
    const size_t first = start + marker.size();
    // The row ends at the first closing bracket. This and the split at commas work because the
    // entries are bare numbers or null, never text that could hold either character.
    const std::string entries = html.substr(first, html.find(']', first) - first);
    std::vector<std::string> fields;
    std::stringstream in(entries);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
}

// Splits at plain commas and knows nothing of CSV quotes, so it suits only lines whose fields hold
// no comma. An empty last field is lost: "a,b," gives two fields, not three.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
}

TEST(ReportColumns, ListEveryFieldOfTheRowOnceInLayoutOrder) {
    const std::vector<const sreq::ReportColumn*>& columns = sreq::LayoutColumns();
    // There are 42 expected names; without "kind" and the four name columns, 37 fields of the row
    // remain.
    ASSERT_EQ(columns.size(), kDistinctValues.size() - 1 - kNameColumns);  // all but "kind" and the names
    size_t end = 0;
    for (const sreq::ReportColumn* column : columns) {
        const sreq::RowField& field = column->field;
        // Each field must begin where the one before it ended, starting from 0. As end is then
        // taken from the field's own offset, one gap is reported once and does not fail the fields
        // after it.
        EXPECT_EQ(field.offset, end) << field.name << " leaves a gap or overlaps";
        end = field.offset + (field.type == sreq::FieldType::Double ? 8 : 4);
    }
    // Together with the unbroken chain of offsets, this shows that the columns cover the row to
    // its last byte. A field added at the end of the struct but not to the columns fails here.
    EXPECT_EQ(end, sizeof(ComplianceRow));
}

TEST(CsvOutput, PutsEveryFieldUnderItsName) {
    const std::string csv = Written(ReportOf({DistinctRow()}), sreq::OutputFormat::Csv);
    std::istringstream in(csv);
    std::string header, line, extra;
    while (in.peek() == '#') ASSERT_TRUE(std::getline(in, header));  // the description
    ASSERT_TRUE(std::getline(in, header));
    ASSERT_TRUE(std::getline(in, line));
    // One row must give exactly one line after the header; the newline that ends it does not count
    // as another.
    EXPECT_FALSE(std::getline(in, extra));
    const std::vector<std::string> names = Split(header), values = Split(line);
    ASSERT_EQ(names.size(), kDistinctValues.size());
    ASSERT_EQ(values.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // Stops at an unknown column name, since at() on the next line would throw for it.
        ASSERT_EQ(kDistinctValues.count(names[i]), 1u);
        EXPECT_EQ(values[i], kDistinctValues.at(names[i]));
    }
}

TEST(JsonOutput, PutsEveryFieldUnderItsNameAndNullForNonFiniteValues) {
    ComplianceRow row = DistinctRow();
    std::string json = Written(ReportOf({row}), sreq::OutputFormat::Json);
    for (const auto& entry : kDistinctValues) {
        // The kind, the time and the names are JSON strings and need quotes around the expected
        // text; the other fields must stand as bare numbers.
        const bool text = entry.first == "kind" || entry.first == "interval_start" ||
                          entry.first.find("_name") != std::string::npos;
        const std::string value = text ? "\"" + entry.second + "\"" : entry.second;
        EXPECT_NE(json.find("\"" + entry.first + "\": " + value), std::string::npos) << entry.first;
    }
    EXPECT_NE(json.find("\"window_start\": \"2000-01-02T00:00:00Z\""), std::string::npos);
    EXPECT_NE(json.find("\"complete\": true"), std::string::npos);

    // The value count and limits stay as they were, so nothing but the two non-finite numbers
    // differs from the first write.
    row.stdDev = NAN;
    row.capabilityA = INFINITY;
    json = Written(ReportOf({row}), sreq::OutputFormat::Json);
    EXPECT_NE(json.find("\"std_dev\": null"), std::string::npos);
    EXPECT_NE(json.find("\"cp\": null"), std::string::npos);
    // The search covers the whole document, so the names and the store name used here must not
    // contain these letters themselves; an item called "Maintenance" would fail the test.
    EXPECT_EQ(json.find("nan"), std::string::npos);
    EXPECT_EQ(json.find("inf"), std::string::npos);
}

TEST(TableOutput, AlignsColumnsAndMarksAnIncompleteReport) {
    ComplianceRow wide = DistinctRow();
    // Nine digits are wider than the column's title and the other row's 8, so the column has to
    // grow and both the title and the 8 need padding.
    wide.requirementId = 123456789;
    sreq::Report report = ReportOf({DistinctRow(), wide});
    report.complete = false;
    const std::string table = Written(report, sreq::OutputFormat::Table);
    EXPECT_NE(table.find("INCOMPLETE"), std::string::npos);
    std::istringstream in(table);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 4, "kind") == 0 || line.compare(0, 6, "detail") == 0) rows.push_back(line);
    // The header and the two detail rows; the description lines above them start with neither
    // word.
    ASSERT_EQ(rows.size(), 3u);
    // Equal lengths mean that the narrow row is padded to the same total width as the header and
    // the wide row.
    EXPECT_EQ(rows[1].size(), rows[0].size());
    EXPECT_EQ(rows[2].size(), rows[0].size());
    EXPECT_EQ(rows[0].find("req") + 3, rows[2].find("123456789") + 9) << "numbers are right-aligned";

    // A report without rows still has to say so in words rather than end after its description.
    const std::string empty = Written(ReportOf({}), sreq::OutputFormat::Table);
    EXPECT_NE(empty.find("No rows"), std::string::npos);
}

TEST(HtmlOutput, IsOneSelfContainedPage) {
    ComplianceRow detail = DistinctRow();
    // A ratio of 0.5 replaces the fixture's 16.5 so that the share is a believable one: it shows
    // as 50.0% and as a bar 80.0 wide, half of a full 160.
    detail.complianceRatio = 0.5;
    ComplianceRow item = detail, characteristic = detail, scope = detail, total = detail;
    // The summaries were copied before this line, so detail itself keeps isSummary 0. Each summary
    // then keeps just the id it sums over, the total none, and they are passed on in the order of
    // a complete run, which the row kinds are read from.
    total.isSummary = characteristic.isSummary = scope.isSummary = item.isSummary = 1;
    total.itemId = total.scopeId = total.characteristicId = 0;
    characteristic.itemId = characteristic.scopeId = 0;
    scope.itemId = scope.characteristicId = 0;
    item.scopeId = item.characteristicId = 0;
    // Set on this one row, so the number can be traced to it: 0.25 is 250000 parts per million,
    // the last entry of the row looked for below. The entries before it are id 12, expected 15,
    // taken 13, missed 14, 50.0 percent and 17 values.
    characteristic.outOfSpecFraction = 0.25;
    sreq::Report report = ReportOf({total, characteristic, scope, item, detail});
    report.complete = false;
    const std::string page = Written(report, sreq::OutputFormat::Html);
    EXPECT_EQ(page.compare(0, 15, "<!DOCTYPE html>"), 0);
    EXPECT_NE(page.find("Incomplete"), std::string::npos);
    EXPECT_NE(page.find(">item 2 Pump housing<"), std::string::npos);
    EXPECT_NE(page.find(">50.0%<"), std::string::npos);
    EXPECT_NE(page.find(">characteristic 12 Bore diameter<"), std::string::npos);
    // The characteristic's share out of specification stands in the rows
    // the tables are laid out from.
    EXPECT_NE(page.find("[12,15,13,14,50.0,17,250000]"), std::string::npos);
    // A compliance of one half fills half the bar area.
    EXPECT_NE(page.find("width=\"80.0\""), std::string::npos);
    // These are the ways a page could load or link to something else. The search includes the text
    // of the report, so a name or store path containing one of them would fail too.
    for (const char* external : {"http:", "https:", "src=", "href=", "url(", "<script src", "@import", "<link"})
        EXPECT_EQ(page.find(external), std::string::npos) << external;
}

/* The cell under a column title of the table's detail line. */
std::string TableCell(const std::string& table, const std::string& title) {
    std::istringstream in(table);
    std::string header, detail;
    // Keeps the last line of each kind it meets, so the table should hold a single detail row.
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 4, "kind") == 0) header = line;
        if (line.compare(0, 6, "detail") == 0) detail = line;
    }
    // The spaces around the title keep "Cp" from matching inside "Cpk". If the space before "Cp"
    // is at 10, the title fills 11 and 12 and end is 13, one past its last character.
    const size_t end = header.find(" " + title + " ") + title.size() + 1;  // right-aligned: ends under the title
    if (end > detail.size()) return "";
    // The cell begins after the last space before its end, so this reads one word, such as a
    // number or "n/a". A cell left blank at that place gives an empty string.
    const size_t begin = detail.rfind(' ', end - 1) + 1;
    return detail.substr(begin, end - begin);
}

std::string CsvValue(const std::string& csv, const std::string& name) {
    std::istringstream in(csv);
    std::string header, line;
    // Skips the description and leaves the first line without '#' in header.
    while (std::getline(in, header) && header[0] == '#') {
    }
    std::getline(in, line);
    // Split drops an empty last field, so a space is put after a closing comma to keep that field;
    // it is turned back into an empty value on return.
    const std::vector<std::string> names = Split(header), values = Split(line + (line.back() == ',' ? " " : ""));
    for (size_t i = 0; i < names.size() && i < values.size(); ++i)
        if (names[i] == name) return values[i] == " " ? "" : values[i];
    // Not empty on purpose: an absent column must not look like a value that was left out.
    return "<missing>";
}

/* Statistics the row does not define are never shown as numbers: n/a in the
 * table and HTML, empty in CSV, null in JSON. */
TEST(UndefinedValues, AreNotApplicableInEveryFormat) {
    // The cases walk through the conditions one by one. Mean, minimum and maximum need one value
    // and the standard deviation two. Cpk also needs a spread above zero and at least one limit,
    // and Cp needs both limits. Two equal values thus have a standard deviation of 0.000 but no
    // capability.
    struct Case {
        const char* what;
        int32_t values;
        double spread;
        int32_t flags;
        bool mean, stdDev, cp, cpk;
    } cases[] = {
        {"no values", 0, 0.0, 0x22, false, false, false, false},
        {"one value", 1, 0.0, 0x22, true, false, false, false},
        {"two equal values", 2, 0.0, 0x22, true, true, false, false},
        {"no enabled limit", 5, 0.5, 0x0, true, true, false, false},
        {"only the upper limit", 5, 0.5, 0x2, true, true, false, true},
        {"only the lower limit", 5, 0.5, 0x20, true, true, false, true},
        {"both limits", 5, 0.5, 0x22, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The row keeps numbers such as 18.5 for the minimum and 22.5 for Cp even where the case
        // calls them undefined. The formats must therefore decide from the count, spread and
        // flags, not from the stored number.
        ComplianceRow row = DistinctRow();
        row.valueCount = c.values;
        row.stdDev = c.spread;
        row.specFlags = c.flags;
        const sreq::Report report = ReportOf({row});
        const std::string csv = Written(report, sreq::OutputFormat::Csv);
        const std::string json = Written(report, sreq::OutputFormat::Json);
        const std::string table = Written(report, sreq::OutputFormat::Table);
        const std::string html = Written(report, sreq::OutputFormat::Html);
        const std::vector<std::string> page = HtmlDetailEntries(html);
        // Guards the fixed positions used below, the highest of which is 18.
        ASSERT_EQ(page.size(), 20u) << html;
        const struct {
            const char* field;
            // Null for the minimum and maximum, which are then checked in the other three formats
            // but not in the table.
            const char* title;
            bool defined;
            std::string shown;  // in the table and HTML
            size_t pageEntry;   // in the HTML page's rows, which its script shows as "n/a" when null
        } fields[] = {
            {"mean_value", "mean", c.mean, "20.500", 15}, {"min_value", nullptr, c.mean, "18.500", 13},
            {"max_value", nullptr, c.mean, "19.500", 14}, {"std_dev", "std dev", c.stdDev, Fixed3(c.spread), 16},
            {"cp", "Cp", c.cp, "22.50", 17},              {"cpk", "Cpk", c.cpk, "23.50", 18},
        };
        for (const auto& field : fields) {
            SCOPED_TRACE(field.field);
            EXPECT_EQ(CsvValue(csv, field.field).empty(), !field.defined);
            // The report has a single row, so finding the null anywhere settles it for that row,
            // and a defined value must not produce one.
            EXPECT_EQ(json.find(std::string("\"") + field.field + "\": null") != std::string::npos, !field.defined);
            if (field.title != nullptr) {
                EXPECT_EQ(TableCell(table, field.title), field.defined ? field.shown : "n/a");
            }
            EXPECT_EQ(page[field.pageEntry], field.defined ? field.shown : "null");
        }
    }
}

/* A mean far beyond any fixed width is written whole and right in the
 * table and HTML, and reads back exactly from CSV and JSON. */
TEST(LargeValues, AreWrittenRightInEveryFormat) {
    ComplianceRow row = DistinctRow();
    // From 1e15 on, the fixed form gives way to the shortest one, so 1.5e70 becomes "1.5e+70"
    // where 20.5 would be "20.500".
    row.meanValue = 1.5e70;
    // Lies below the minimum of 18.5, which does not matter here: the row is only formatted, and
    // this adds a negative number of great size.
    row.maxValue = -2.5e300;
    const sreq::Report report = ReportOf({row});
    EXPECT_EQ(TableCell(Written(report, sreq::OutputFormat::Table), "mean"), "1.5e+70");
    const std::string html = Written(report, sreq::OutputFormat::Html);
    const std::vector<std::string> page = HtmlDetailEntries(html);
    ASSERT_EQ(page.size(), 20u) << html;
    EXPECT_EQ(page[15], "1.5e+70");
    EXPECT_EQ(page[14], "-2.5e+300");
    // Compared without a tolerance, because the shortest form reads back as the very same double.
    EXPECT_EQ(std::stod(CsvValue(Written(report, sreq::OutputFormat::Csv), "mean_value")), 1.5e70);
    // The comma closes the number, so further digits after the exponent would not match.
    EXPECT_NE(Written(report, sreq::OutputFormat::Json).find("\"mean_value\": 1.5e+70,"), std::string::npos);
}

/* Every format says what the report is of: the store, the window, the clock
 * and each selection option and filter. */
TEST(RunDescription, StandsInEveryFormat) {
    sreq::Report report = ReportOf({DistinctRow()});
    // One hour into the window, which therefore ends in effect at 01:00 on 2000-01-02, while the
    // end asked for still has to be shown.
    report.clockTime = 86400 + 3600;  // cuts the window
    report.clockPinned = true;
    const std::string table = Written(report, sreq::OutputFormat::Table);
    const std::string csv = Written(report, sreq::OutputFormat::Csv);
    const std::string json = Written(report, sreq::OutputFormat::Json);
    const std::string html = Written(report, sreq::OutputFormat::Html);
    // Table, CSV and HTML share this sentence; JSON gives the effective end as a member of its
    // own.
    const std::string window =
        "2000-01-02T00:00:00Z to 2000-01-03T00:00:00Z (cut back to the clock: 2000-01-02T01:00:00Z)";
    // The table writes labels with spaces and pads them to one width, so a longer label that
    // widens the column changes these strings. The line breaks at the end make sure nothing
    // follows the value.
    for (const char* line : {"  store                     plant.db\n",
                             "  clock                     2000-01-02T01:00:00Z (pinned)\n",
                             "  items                     2, 7\n", "  scopes                    none\n",
                             "  state filter              0x3 (state 0, state 1)\n",
                             "  flag filter               0x0 (all)\n",
                             "  scope list mode           2 (no list)\n"})
        EXPECT_NE(table.find(line), std::string::npos) << line;
    EXPECT_NE(table.find("  window                    " + window + "\n"), std::string::npos);
    for (const std::string& line : {std::string("# store: plant.db\n"), "# window: " + window + "\n",
                                   std::string("# clock: 2000-01-02T01:00:00Z (pinned)\n"),
                                   std::string("# items: 2, 7\n"),
                                   std::string("# max_items: every item\n"), std::string("# kind_filter: 0x0 (all)\n")})
        EXPECT_NE(csv.find(line), std::string::npos) << line;
    // JSON keeps values usable by programs: the filter is the number 3 rather than "0x3 (state 0,
    // state 1)", and chosen items are a list, while an option not given is the string "none".
    for (const char* member : {"\"store\": \"plant.db\"", "\"effective_window_end\": \"2000-01-02T01:00:00Z\"",
                               "\"clock_pinned\": true", "\"items\": [2, 7]", "\"scopes\": \"none\"",
                               "\"state_filter\": 3", "\"characteristic_list_mode\": 2", "\"required_tag\": 0"})
        EXPECT_NE(json.find(member), std::string::npos) << member;
    for (const std::string& cell :
         {std::string("<dt>store</dt><dd>plant.db</dd>"), "<dt>window</dt><dd>" + window + "</dd>",
          std::string("<dt>state_filter</dt><dd>0x3 (state 0, state 1)</dd>"), std::string("<dt>items</dt><dd>2, 7</dd>")})
        EXPECT_NE(html.find(cell), std::string::npos) << cell;
}

/* Names from the store stand beside the ids; text that CSV, JSON or HTML
 * would misread is quoted or escaped. */
TEST(Names, StandBesideTheIdsAndAreQuotedWhereNeeded) {
    sreq::Report report = ReportOf({DistinctRow()});
    refhost::StoreNames names = Names();
    // One name with a comma and quotes for CSV, quotes for JSON, and markup characters for HTML.
    names.items[2] = "Housing, \"big\" <A&B>";
    report.names = sreq::NameLookup(names);
    const std::string csv = Written(report, sreq::OutputFormat::Csv);
    // The comma and quotes force quoting, and each inner quote is doubled. The markup characters
    // pass unchanged, as they do in JSON.
    EXPECT_NE(csv.find(",2,\"Housing, \"\"big\"\" <A&B>\",3,Line A,"), std::string::npos) << csv;
    EXPECT_NE(Written(report, sreq::OutputFormat::Json).find("\"item_name\": \"Housing, \\\"big\\\" <A&B>\""),
              std::string::npos);
    const std::string html = Written(report, sreq::OutputFormat::Html);
    // The page's script lays the name out as text beside the id.
    EXPECT_NE(html.find("\"item\":{\"2\":\"Housing, \\\"big\\\" \\u003cA&B>\"}"), std::string::npos);
    // Escaping the "<" is enough to keep the name from being read as a tag; the raw form must not
    // turn up elsewhere in the page either.
    EXPECT_EQ(html.find("<A&B>"), std::string::npos);
    const std::string table = Written(report, sreq::OutputFormat::Table);
    // The table puts id and name into one cell, where CSV has a column for each.
    EXPECT_NE(table.find("3 Line A"), std::string::npos);
    EXPECT_NE(table.find("12 Bore diameter"), std::string::npos);
    EXPECT_NE(table.find("5 Standard plan"), std::string::npos);

    names.scopes[3] = "#3 Line A";  // would start a comment line if it came first
    report.names = sreq::NameLookup(names);
    EXPECT_NE(Written(report, sreq::OutputFormat::Csv).find(",3,\"#3 Line A\","), std::string::npos);

    report.names = sreq::NameLookup();  // ids without names: the id alone, null in JSON
    EXPECT_NE(Written(report, sreq::OutputFormat::Json).find("\"item_id\": 2, \"item_name\": null"), std::string::npos);
    // The name columns stay in place but empty, so the fields after them do not shift.
    EXPECT_NE(Written(report, sreq::OutputFormat::Csv).find(",2,,3,,"), std::string::npos);
}

/* Every class of character that JSON escapes, in a name: the report's JSON,
 * explain's JSON and the page's data each write the escape, and leave alone
 * what JSON takes as it is. The page writes "<" as \u003c besides. */
TEST(Names, AreEscapedInEveryJsonOutput) {
    const struct {
        std::string name, json, page;
    } cases[] = {
        {"back\\slash", "back\\\\slash", "back\\\\slash"},
        {"C:\\plant\\", "C:\\\\plant\\\\", "C:\\\\plant\\\\"},
        {"say \"hi\"", "say \\\"hi\\\"", "say \\\"hi\\\""},
        {"two\nlines\r", "two\\u000alines\\u000d", "two\\u000alines\\u000d"},
        {"tab\tstop", "tab\\u0009stop", "tab\\u0009stop"},
        {std::string("nul\0end", 7), "nul\\u0000end", "nul\\u0000end"},
        {"\x01\x1f", "\\u0001\\u001f", "\\u0001\\u001f"},
        {"del\x7f a/b \xC3\xA9", "del\x7f a/b \xC3\xA9", "del\x7f a/b \xC3\xA9"},
        {"</script>", "</script>", "\\u003c/script>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        sreq::Report report = ReportOf({DistinctRow()});
        refhost::StoreNames names = Names();
        names.items[2] = c.name;
        report.names = sreq::NameLookup(names);
        const std::string json = Written(report, sreq::OutputFormat::Json);
        // The member that follows is part of the search, so a name cut short, for instance at the
        // zero byte, does not match.
        EXPECT_NE(json.find("\"item_name\": \"" + c.json + "\", \"scope_id\""), std::string::npos) << json;

        sreq::RowExplanation explanation;
        // The row alone is filled in; its item id 2 leads to the name through the report's lookup.
        explanation.row = DistinctRow();
        std::ostringstream explained;
        sreq::WriteExplanationJson(explained, report, {explanation});
        EXPECT_NE(explained.str().find("\"item\": 2, \"item_name\": \"" + c.json + "\", \"scope\""),
                  std::string::npos)
            << explained.str();

        const std::string page = Written(report, sreq::OutputFormat::Html);
        // The page keeps names in an object keyed by id. With one item in the report the brace
        // closes right after the name, which pins its end.
        EXPECT_NE(page.find("\"item\":{\"2\":\"" + c.page + "\"}"), std::string::npos);
    }
}

}  // namespace
