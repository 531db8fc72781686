/* What the outputs make of awkward values: names a spreadsheet would run
 * as formulas, values that are not finite, and a report file replaced with
 * its permissions and owner kept. */
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <sstream>

#include "cli_harness.h"

namespace {

/* The fields of one CSV line, unquoted. */
std::vector<std::string> CsvFields(const std::string& line) {
    // Starting with one empty field makes n separating commas give n + 1 fields, and an empty line
    // a single empty field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A doubled quote inside quotes stands for one quote character. It must be tested before
        // the single quote, which would end the quoted part: "a""b" in quotes reads as a"b.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            // Only a comma outside quotes separates fields; one inside falls through to the last
            // branch and is kept as text.
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

/* The field of column `name` in the CSV line of the detail row of `item`. */
std::string CsvField(const std::string& csv, const std::string& name, int32_t item) {
    std::vector<std::string> header;
    for (const std::string& line : Lines(csv)) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = CsvFields(line);
        if (header.empty()) {
            header = fields;
            continue;
        }
        // The row is found by position, the kind in the first field and the item id in the third,
        // while the wanted column is looked up by its header name. The size is tested first so
        // that short lines are passed over.
        if (fields.size() < 3 || fields[0] != "detail" || fields[2] != std::to_string(item)) continue;
        for (size_t i = 0; i < header.size() && i < fields.size(); ++i)
            if (header[i] == name) return fields[i];
    }
    // Tests expect "" for undefined values, so a missing row or column returns a text that cannot
    // be taken for an empty field.
    return "<no such field>";
}

TEST_F(CliTest, CsvNamesThatWouldBeFormulasGetAQuoteInFront) {
    const std::string db = BuildFixtureDatabase();
    struct Case {
        int32_t item;
        std::string name, prefixed;
    };
    // The first six names begin with =, +, -, @, a tab or a carriage return and get the quote. The
    // last two show the limits of the rule: an = further in does not count, and a name already
    // starting with a quote gets no second one.
    const Case cases[] = {
        {3, "=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
        {4, "+1+2", "'+1+2"},
        {5, "-2+3", "'-2+3"},
        {6, "@SUM(A1)", "'@SUM(A1)"},
        {7, "\tTabbed", "'\tTabbed"},
        {8, "\rReturned", "'\rReturned"},
        {9, "Plain = name", "Plain = name"},
        {10, "'quoted already", "'quoted already"},
    };
    for (const Case& c : cases) AddFixtureItem(db, c.item, c.name);
    const Outcome csv = Run(FixtureRun(db, {"--format", "csv"}));
    const Outcome raw = Run(FixtureRun(db, {"--format", "csv", "--csv-raw-text"}));
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CsvField(csv.out, "item_name", c.item), c.prefixed);
        EXPECT_EQ(CsvField(raw.out, "item_name", c.item), c.name);
    }
    const Outcome json = Run(FixtureRun(db, {"--format", "json"}));
    // The text searched for has = directly after the opening quote, so a prefixed name would not
    // match. It stops before the name's own quotes, which JSON escapes.
    EXPECT_NE(json.out.find("\"item_name\": \"=HYPERLINK"), std::string::npos) << "JSON keeps names as stored";
}

TEST_F(CliTest, ValuesThatAreNotFiniteAreUndefinedInEveryFormat) {
    const std::string db = BuildFixtureDatabase();
    // Three times 1e308 is past the largest double, about 1.8e308, so a plain sum overflows
    // although each value, and so the maximum, is finite.
    AddFixtureItem(db, 3, "Overflowing mean", {"1e308", "1e308", "1e308"});
    // The values cancel out to a mean of 0, but the square of 1e200 would be 1e400, which
    // overflows. The standard deviation is lost, and Cp and Cpk with it.
    AddFixtureItem(db, 4, "Overflowing spread", {"1e200", "-1e200", "1e200", "-1e200"});
    const Outcome csv = Run(FixtureRun(db, {"--format", "csv"}));
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(CsvField(csv.out, "mean_value", 3), "");
    EXPECT_EQ(CsvField(csv.out, "max_value", 3), "1e+308") << "a finite value of the same row is shown";
    for (const char* field : {"std_dev", "cp", "cpk"}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(CsvField(csv.out, field, 4), "");
    }
    EXPECT_EQ(CsvField(csv.out, "mean_value", 4), "0");

    const Outcome json = Run(FixtureRun(db, {"--format", "json", "--items", "4"}));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The search for the nulls starts at the detail row, so nulls in anything written before it
    // cannot satisfy the checks.
    const size_t detail = json.out.find("\"kind\": \"detail\"");
    ASSERT_NE(detail, std::string::npos) << json.out;
    for (const char* field : {"\"std_dev\": null", "\"cp\": null", "\"cpk\": null"})
        EXPECT_NE(json.out.find(field, detail), std::string::npos) << field << " in " << json.out;

    const Outcome table = Run(FixtureRun(db, {"--items", "3,4"}));
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(table.out.find("inf"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("nan"), std::string::npos) << table.out;
    // The last five columns of a detail line: mean, std dev, Cp, Cpk, out of spec ppm.
    std::map<std::string, std::vector<std::string>> statistics;
    for (const std::string& line : Lines(table.out)) {
        std::istringstream words(line);
        std::vector<std::string> cells{std::istream_iterator<std::string>(words), {}};
        // The cells are counted from the end because a name such as "Overflowing mean" splits into
        // two words and shifts the columns after it. The range from end - 5 to end - 1 takes four
        // cells and leaves out the ppm.
        if (cells.size() > 6 && cells[0] == "detail") statistics[cells[1]].assign(cells.end() - 5, cells.end() - 1);
    }
    // Equal values have a spread of 0, which is shown as a number, while the indices stay
    // undefined. If the item's line were missing, operator[] would give an empty vector and the
    // comparison would fail.
    EXPECT_EQ(statistics["3"], (std::vector<std::string>{"n/a", "0.000", "n/a", "n/a"}));
    EXPECT_EQ(statistics["4"], (std::vector<std::string>{"0.000", "n/a", "n/a", "n/a"})) << "no index of 0";
}

TEST_F(CliTest, AReplacedReportKeepsTheFilesModeAndOwner) {
    const std::string db = BuildFixtureDatabase();
    const std::string report = Path("report.txt");
    WriteFile(report, "the earlier report\n");
    // 0600 differs from what a common umask gives a new file, such as 0644 under 022, so a file
    // created afresh without its old mode would show.
    ASSERT_EQ(::chmod(report.c_str(), 0600), 0);
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 65534 : ::geteuid();  // as root: another user's file, as nobody's
    if (root) {
        // Giving a file to another user takes root, so a kept foreign owner is tested only then;
        // otherwise the owner is the user running the test.
        ASSERT_EQ(::chown(report.c_str(), owner, 65534), 0);
    }
    const Outcome run = Run(FixtureRun(db, {"-o", report}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    struct stat after;
    ASSERT_EQ(::stat(report.c_str(), &after), 0);
    EXPECT_NE(ReadFile(report).find("Sampling compliance report"), std::string::npos);
    // 07777 keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(after.st_uid, owner);
    if (root) {
        EXPECT_EQ(after.st_gid, 65534u);
    }
    // A new file gets the mode the umask gives.
    const Outcome fresh = Run(FixtureRun(db, {"-o", Path("new.txt")}));
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
    struct stat created;
    ASSERT_EQ(::stat(Path("new.txt").c_str(), &created), 0);
    // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
    // 022 the new file should have 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(created.st_mode & 07777, 0666u & ~mask);
}

}  // namespace
