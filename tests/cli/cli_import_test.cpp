/* Imports as a user prepares them, each on a small plant written by the
 * test, reported end to end: samples without subgroups, limits without
 * flags, times in ISO-8601 with offsets, ids no table defines, and a
 * subgroup 0 refused. */
#include <map>
#include <sstream>

#include "cli_harness.h"

namespace {

/* One item on one line, one requirement every hour from 06:00 on
 * 2026-03-02, one characteristic. */
const char* const kPlant[][2] = {
    {"items", "item_id,name\n1,Pump housing\n"},
    {"scopes", "scope_id,name\n10,Line 1\n"},
    {"characteristics", "characteristic_id,name\n101,Bore diameter\n"},
    {"requirement_sets", "requirement_set_id,name\n1,Standard plan\n"},
    {"assignments", "item_id,requirement_set_id,scope_id,effective_time\n1,1,10,2026-03-02T07:00:00+01:00\n"},
    {"requirements",
     "requirement_id,scope_id,item_id,requirement_set_id,first_due_offset,sampling_period\n1001,10,1,1,1h,1h\n"},
    {"characteristic_links", "requirement_id,characteristic_id\n1001,101\n"},
};

/* `count` samples an hour apart from 07:00 UTC, without subgroup_id, with
 * the given values in turn. */
std::string Samples(int count, const std::vector<std::string>& values) {
    // The header leaves out subgroup_id, and its column order must match the fields joined for
    // each row below.
    std::string csv = "sample_time,scope_id,item_id,characteristic_id,value\n";
    for (int i = 0; i < count; ++i) {
        // The hour runs on past midnight and the day comes from the quotient: i = 17 gives hour
        // 24, written as 2026-03-03T00:00:00Z. The literal "0" before the day holds only while the
        // day has a single digit.
        const int hour = 7 + i;
        std::ostringstream time;
        time << "2026-03-0" << 2 + hour / 24 << "T" << (hour % 24 < 10 ? "0" : "") << hour % 24 << ":00:00Z";
        // 10, 1 and 101 are the scope, item and characteristic that kPlant defines. The modulo
        // repeats the values in order, so 24 samples of four values hold each one six times.
        // `values` must not be empty, or the modulo divides by zero.
        csv += time.str() + ",10,1,101," + values[i % values.size()] + "\n";
    }
    return csv;
}

// Tests read columns with at(), which throws for a missing name, so a renamed column fails the
// test instead of comparing as an empty string.
typedef std::map<std::string, std::string> Row;

/* The rows of a CSV report by field name, the "#" lines passed over. No
 * field of these plants holds a comma. */
std::vector<Row> CsvRows(const std::string& text) {
    std::vector<std::string> lines = Lines(text), header;
    std::vector<Row> rows;
    size_t at = 0;
    while (at < lines.size() && lines[at].compare(0, 1, "#") == 0) ++at;
    for (size_t i = at; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        // The added comma closes the last field. getline yields nothing after a final separator,
        // so "a," would give one field, while "a,," gives "a" and an empty one, and a blank last
        // column keeps its place.
        std::stringstream in(lines[i] + ",");
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        // The first line after the leading notes supplies the names for every later line and is
        // not itself returned as a row.
        if (i == at) {
            header = fields;
            continue;
        }
        Row row;
        // Pairing stops at the shorter of the two, so a short line leaves its last columns out of
        // the row and at() throws for them.
        for (size_t f = 0; f < header.size() && f < fields.size(); ++f) row[header[f]] = fields[f];
        rows.push_back(row);
    }
    return rows;
}

// Drives the program only through its command line: BuildPlant fills a store by init and one
// import per table, Report runs a fixed window over it, and Detail picks the row that the tests
// compare.
class CliImport : public CliTest {
protected:
    /* The plant with `samples` and, when given, `limits` (table, CSV). */
    std::string BuildPlant(const std::string& samples,
                           const std::vector<std::pair<std::string, std::string>>& limits = {}) {
        const std::string database = Path("plant.db");
        // The EXPECT macros are used because the ASSERT ones return without a value, which does
        // not compile in a function returning a string. A failed step is therefore reported and
        // the build of the plant goes on.
        EXPECT_EQ(Run({"init", "--db", database}).exitCode, 0);
        // The tables that define ids go in before those that name them, and samples go last, after
        // requirements and limits. An import warns of ids not yet defined and of samples without a
        // requirement, so another order could trip the check for "warning" below.
        std::vector<std::pair<std::string, std::string>> tables;
        for (const auto& table : kPlant) tables.push_back({table[0], table[1]});
        tables.insert(tables.end(), limits.begin(), limits.end());
        tables.push_back({"samples", samples});
        for (const auto& table : tables) {
            WriteFile(Path(table.first + ".csv"), table.second);
            const Outcome import = Run({"import", "--db", database, table.first, Path(table.first + ".csv")});
            EXPECT_EQ(import.exitCode, 0) << table.first << ": " << import.err;
            EXPECT_EQ(import.err.find("warning"), std::string::npos) << table.first << ": every id is defined";
        }
        return database;
    }
    Outcome Report(const std::string& database, const std::string& format) {
        // The window spans 24 hours from the moment the assignment takes effect. The pinned --now
        // keeps the output independent of the day the test runs.
        return Run({"run", "--db", database, "--from", "2026-03-02T06:00:00Z", "--to", "2026-03-03T06:00:00Z",
                    "--now", "2026-03-04", "--format", format});
    }
    // The first detail row is enough, since the plant has one item on one line with one
    // requirement. Without such a row the failure is recorded and an empty Row returned, on which
    // the caller's at() then throws.
    Row Detail(const std::string& database) {
        const Outcome outcome = Report(database, "csv");
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        for (const Row& row : CsvRows(outcome.out))
            if (row.at("kind") == "detail") return row;
        ADD_FAILURE() << "no detail row in\n" << outcome.out;
        return Row();
    }
};

TEST_F(CliImport, SamplesWithoutSubgroupOnTheHourAreAllTaken) {
    // Due at 07:00 (the first due, an hour after the interval start) and
    // every hour after: 24 samples on the hour, the last at 06:00 next day.
    const Row row = Detail(BuildPlant(Samples(24, {"25.0"})));
    EXPECT_EQ(row.at("expected_count"), "24");
    EXPECT_EQ(row.at("taken_count"), "24");
    EXPECT_EQ(row.at("missed_count"), "0");
    // 24 taken of 24 expected is the ratio 1 in CSV, and the same figure is 100.0% in the table
    // below.
    EXPECT_EQ(row.at("compliance_ratio"), "1");

    // BuildPlant's return value went straight into Detail, so the store is named again here by the
    // fixed path that BuildPlant uses.
    const Outcome table = Report(Path("plant.db"), "table");
    EXPECT_NE(table.out.find(" 100.0% "), std::string::npos) << table.out;
}

TEST_F(CliImport, LimitsWithoutFlagsCountTheValuesBeyondThem) {
    // The fractions are compared as exact text. Of `cp` and `cpkDefined` only emptiness counts, so
    // "set" and "yes" are mere marks that the column must hold something.
    struct Case {
        const char* what;
        std::string limits;
        std::string aboveUpper, belowLower, cp, cpkDefined;
    } cases[] = {
        // A quarter of the values at 10.3 above an upper limit of 10.1.
        {"upper limit only", "scope_id,characteristic_id,valid_from,upper_spec_limit\n10,101,2026-01-01,10.1\n",
         "0.25", "0", "", "yes"},
        {"both limits, flags column left blank",
         "scope_id,characteristic_id,valid_from,upper_spec_limit,target_value,lower_spec_limit,spec_flags\n"
         "10,101,2026-01-01,10.1,10,9.85,\n",
         "0.25", "0.25", "set", "yes"},
        {"flags given in hex: the lower limit only",
         "scope_id,characteristic_id,valid_from,upper_spec_limit,lower_spec_limit,spec_flags\n"
         "10,101,2026-01-01,10.1,9.85,0x20\n",
         "0", "0.25", "", "yes"},
        {"flags given as 0: no limit", "scope_id,characteristic_id,valid_from,upper_spec_limit,spec_flags\n"
                                       "10,101,2026-01-01,10.1,0\n",
         "0", "0", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // BuildPlant uses the same path each time, so the store of the case before must go first.
        // On the first pass there is nothing to remove, and the result is ignored.
        std::remove(Path("plant.db").c_str());
        // Each value occurs 6 times in 24. Only 10.3 exceeds 10.1 and only 9.8 lies below 9.85, as
        // 9.9 does not, so each limit in force gives 6/24 = 0.25.
        const Row row = Detail(BuildPlant(Samples(24, {"10.0", "10.3", "9.9", "9.8"}), {{"spec_limits", c.limits}}));
        EXPECT_EQ(row.at("above_upper_fraction"), c.aboveUpper);
        EXPECT_EQ(row.at("below_lower_fraction"), c.belowLower);
        // Cp is expected only where both limits apply, whereas Cpk needs just one of them.
        EXPECT_EQ(row.at("cp").empty(), c.cp.empty()) << row.at("cp");
        EXPECT_EQ(row.at("cpk").empty(), c.cpkDefined.empty()) << row.at("cpk");
    }
}

/* Times written with offsets reach the store as the same instants, and
 * every format writes them back in UTC with a Z. */
TEST_F(CliImport, IsoTimesImportAndEveryFormatWritesIso) {
    const std::string database = BuildPlant(Samples(3, {"25.0"}));
    const Row row = Detail(database);
    EXPECT_EQ(row.at("interval_start"), "2026-03-02T06:00:00Z") << "07:00+01:00 is 06:00 UTC";
    // The plant gives both durations as "1h"; the report writes them in seconds, 1 * 3600.
    EXPECT_EQ(row.at("first_due_offset"), "3600");
    EXPECT_EQ(row.at("sampling_period"), "3600");
    EXPECT_EQ(row.at("item_name"), "Pump housing");

    const Outcome csv = Report(database, "csv");
    EXPECT_NE(csv.out.find("# window: 2026-03-02T06:00:00Z to 2026-03-03T06:00:00Z\n"), std::string::npos);
    // The date given to --now has no time of day and is read as midnight UTC.
    EXPECT_NE(csv.out.find("# clock: 2026-03-04T00:00:00Z (pinned)\n"), std::string::npos);
    const Outcome json = Report(database, "json");
    for (const char* member : {"\"interval_start\": \"2026-03-02T06:00:00Z\"",
                               "\"window_start\": \"2026-03-02T06:00:00Z\"",
                               "\"clock\": \"2026-03-04T00:00:00Z\"", "\"item_name\": \"Pump housing\""})
        EXPECT_NE(json.out.find(member), std::string::npos) << member;
    const Outcome table = Report(database, "table");
    EXPECT_NE(table.out.find(" 2026-03-02T06:00:00Z "), std::string::npos) << table.out;
    const Outcome html = Report(database, "html");
    // The page's script shows interval starts from the window start and the
    // seconds after it (tests/browser check the cells).
    EXPECT_NE(html.out.find("\"windowStart\":\"2026-03-02T06:00:00Z\""), std::string::npos);
    // The raw number searched for is 9557 days and 6 hours in seconds, the span from 2000-01-01 to
    // 2026-03-02T06:00:00Z, which is the interval start these reports show.
    for (const Outcome* outcome : {&csv, &json, &table, &html}) {
        EXPECT_EQ(outcome->exitCode, 0) << outcome->err;
        // No time of the store is written as its raw seconds.
        EXPECT_EQ(outcome->out.find("825746400"), std::string::npos);
    }
}

TEST_F(CliImport, IdsNoTableDefinesAreToldAndTheImportIsDone) {
    const std::string database = BuildPlant(Samples(2, {"25.0"}));
    // Item 2 stands in two rows and scope 11 in one, next to ids that are defined. None of the
    // three rows has a requirement for its item on its scope, hence 2 + 1 = 3 in the last warning.
    WriteFile(Path("more.csv"), "sample_time,scope_id,item_id,characteristic_id,value\n"
                                "2026-03-02T09:00:00Z,10,2,101,1\n2026-03-02T10:00:00Z,11,1,101,1\n"
                                "2026-03-02T11:00:00Z,10,2,101,1\n");
    const Outcome import = Run({"import", "--db", database, "samples", Path("more.csv")});
    // Unknown ids are warned of, not refused, so the exit code stays 0. All messages go to stderr,
    // which leaves stdout empty.
    EXPECT_EQ(import.exitCode, 0);
    EXPECT_EQ(import.out, "");
    const std::vector<std::string> expected = {
        "sreq-report: imported 3 rows into samples",
        "sreq-report: " + Path("more.csv") + ": warning: 2 rows of samples name an item_id that items does not hold "
                                             "(1 id: 2)",
        "sreq-report: " + Path("more.csv") + ": warning: 1 row of samples name a scope_id that scopes does not hold "
                                             "(1 id: 11)",
        "sreq-report: " + Path("more.csv") + ": warning: 3 samples of items on lines where the item has no "
                                             "requirement, counted in no row (item 2 on scope 10: 2, item 1 on scope "
                                             "11: 1)"};
    EXPECT_EQ(Lines(import.err), expected);
    // -q silences the success message, not the warnings; they count the
    // rows of this import only, not the ones imported before.
    const Outcome quiet = Run({"import", "-q", "--db", database, "samples", Path("more.csv"), "--again"});
    EXPECT_EQ(quiet.exitCode, 0);
    // Dropping the first expected line leaves the three warnings. The store now holds the same
    // rows twice, yet the counts must stay 2, 1 and 3, not 4, 2 and 6.
    EXPECT_EQ(Lines(quiet.err), std::vector<std::string>(expected.begin() + 1, expected.end()));
}

TEST_F(CliImport, AWarningNamingAFileWithALineBreakStaysOnOneLine) {
    const std::string database = BuildPlant(Samples(2, {"25.0"}));
    // The break is part of the real file name; the expected messages below show a space in its
    // place.
    const std::string csv = Path("more\nlines.csv");
    WriteFile(csv, "sample_time,scope_id,item_id,characteristic_id,value\n2026-03-02T09:00:00Z,10,2,101,1\n");
    const Outcome import = Run({"import", "--db", database, "samples", csv});
    EXPECT_EQ(import.exitCode, 0);
    const std::vector<std::string> expected = {
        "sreq-report: imported 1 row into samples",
        "sreq-report: " + Path("more lines.csv") +
            ": warning: 1 row of samples name an item_id that items does not hold (1 id: 2)",
        "sreq-report: " + Path("more lines.csv") +
            ": warning: 1 sample of items on lines where the item has no requirement, counted in no row (item 2 on "
            "scope 10: 1)"};
    // Lines splits the output at line breaks, so a break printed as it is would give more entries
    // than expected and fail here.
    EXPECT_EQ(Lines(import.err), expected);
}

TEST_F(CliImport, AnExplicitSubgroupZeroIsRefusedAndNothingImported) {
    const std::string database = BuildPlant(Samples(2, {"25.0"}));
    // The whole file is kept as bytes, so the comparison at the end catches any change to the
    // store, not just added samples.
    const std::string before = ReadFile(database);
    WriteFile(Path("zero.csv"), "subgroup_id,sample_time,scope_id,item_id,characteristic_id,value\n"
                                "5,2026-03-02T09:00:00Z,10,1,101,1\n0,2026-03-02T10:00:00Z,10,1,101,1\n");
    const Outcome import = Run({"import", "--db", database, "samples", Path("zero.csv")});
    EXPECT_EQ(import.exitCode, 2);
    EXPECT_EQ(Lines(import.err).size(), 1u);
    EXPECT_NE(import.err.find("zero.csv:3: column \"subgroup_id\": 0 is refused"), std::string::npos) << import.err;
    EXPECT_NE(import.err.find("leave it blank for a subgroup of its own"), std::string::npos) << import.err;
    EXPECT_EQ(ReadFile(database), before);
}

}  // namespace
