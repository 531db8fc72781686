/* Bad input: each case exits 2 with one line on stderr naming the problem,
 * prints nothing on stdout, and leaves every file as it was. */
#include <filesystem>
#include <set>

#include "cli_harness.h"

namespace {

// These tests start the command-line program through the harness's Run and judge it by exit code,
// stdout and stderr. The bad-input test builds its files once, records their bytes and the
// directory's names, then sends a table of argument lists through one loop that checks each result
// against those records. Its cases share one scratch directory, so the records must be taken after
// the files are made and before the first case runs. The two help tests take the output of one
// call as the reference and compare the other spellings with it.
std::set<std::string> DirectoryListing(const std::string& dir) {
    std::set<std::string> names;
    // The iterator gives entries in no specified order, so the sorted set is what lets two
    // listings be compared with ==. It does not descend: a subdirectory counts as one name, and a
    // change inside it goes unseen.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

TEST_F(CliTest, BadInputExitsTwoWithOneLineAndChangesNothing) {
    // The rows that expect a complaint about a later argument rely on this being a valid store,
    // and the init row relies on it existing already under the name fixture.db.
    const std::string db = BuildFixtureDatabase();
    const std::string foreign = Path("foreign.db");
    // The file must have some text in it: SQLite takes an empty file for an empty database, and
    // the rows expecting "not a SQLite database" would then meet another error.
    WriteFile(foreign, "name,value\nnot,a database\n");
    const std::string samples = Fixture("samples.csv");
    // Other rows are placed around this ten-hour window. The --now value 2000-01-01T23:59:59Z is
    // one second before its start, and the --interval-start 2000-01-02T05:00:00Z lies inside it,
    // so that row fails for want of a matching detail row.
    const std::string from = "2000-01-02T00:00:00Z", to = "2000-01-02T10:00:00Z";

    struct Case {
        // These are strings, not literals, because many rows hold paths that are known only once
        // the fixture has made its directory.
        std::vector<std::string> args;
        // It is searched for anywhere in the error line, so a row can give just the telling part,
        // such as "missing.db: no such file" without the directory before it.
        const char* message;
    };
    // Rows on numeric limits sit just outside the range: 0 and 1025 for 1 to 1024 threads, 86401
    // for at most 86400 seconds. Rows on bit filters expect only the unknown bits to be named: 0x9
    // is 0x8 + 0x1 and the message blames 0x8 alone, while for --kind-filter 0x5 it blames 0x1 and
    // not 0x4. A new row should have a single mistake, or the order in which the program checks
    // decides which message appears.
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"run", "--db", db, "--from", from, "--to", to, "--bogus"}, "unknown option --bogus"},
        {{"run", "--db", db, "--to", to}, "run needs --from"},
        {{"run", "--from", from, "--to", to}, "run needs --db"},
        {{"run", "--db", db, "--from", "2026-13-01", "--to", to}, "bad value '2026-13-01' for --from"},
        {{"run", "--db", db, "--from", from, "--to", "yesterday"}, "bad value 'yesterday' for --to"},
        {{"run", "--db", db, "--from", "2000-01-03", "--to", "2000-01-02"},
         "window start 2000-01-03T00:00:00Z is after window end 2000-01-02T00:00:00Z"},
        {{"run", "--db", db, "--from", from, "--to", from}, "window start 2000-01-02T00:00:00Z is the window end too"},
        {{"run", "--db", db, "--from", from, "--from", from, "--to", to}, "option --from given twice"},
        {{"run", "--db", db, "--from", from, "--to"}, "option --to needs a value"},
        {{"run", "--db", db, "--from", from, "--to", to, "--format", "pdf"}, "bad value 'pdf' for --format"},
        {{"run", "--db", db, "--from", from, "--to", to, "--max-items", "0"}, "bad value '0' for --max-items"},
        {{"run", "--db", db, "--from", from, "--to", to, "--max-items", "10000001"},
         "bad value '10000001' for --max-items: expected a number of items from 1 to 10000000"},
        {{"run", "--db", db, "--from", from, "--to", to, "--threads", "0"},
         "bad value '0' for --threads: expected a number of threads from 1 to 1024"},
        {{"run", "--db", db, "--from", from, "--to", to, "--threads", "1025"},
         "bad value '1025' for --threads: expected a number of threads from 1 to 1024"},
        {{"run", "--db", db, "--from", from, "--to", to, "--timeout", "86401"},
         "bad value '86401' for --timeout: expected a number of seconds from 1 to 86400"},
        {{"run", "--db", db, "--from", from, "--to", to, "--items", "1,,2"}, "bad value '1,,2' for --items"},
        {{"run", "--db", db, "--from", from, "--to", to, "--flag-filter", "-1"}, "bad value '-1' for --flag-filter"},
        {{"run", "--db", db, "--from", from, "--to", to, "--scopes", "5", "--scope-group", "1"},
         "--scopes and --scope-group both given"},
        {{"run", "--db", db, "--from", from, "--to", to, "extra"}, "unexpected argument 'extra'"},
        {{"run", "--db", Path("missing.db"), "--from", from, "--to", to}, "missing.db: no such file"},
        {{"run", "--db", foreign, "--from", from, "--to", to}, "foreign.db: not a SQLite database"},
        {{"run", "--db", db, "--from", from, "--to", to, "-o", db}, "refusing to write the report over the database"},
        {{"run", "--db", db, "--from", from, "--to", to, "--trace", db}, "refusing to write the trace over"},
        {{"run", "--db", db, "--from", from, "--to", to, "--state-filter", "0x9"},
         "bad value '0x9' for --state-filter: bits 0x8 mean nothing to this filter"},
        {{"run", "--db", db, "--from", from, "--to", to, "--flag-filter", "4"}, "bits 0x4 mean nothing"},
        {{"run", "--db", db, "--from", from, "--to", to, "--kind-filter", "0x5"}, "bits 0x1 mean nothing"},
        {{"run", "--db", db, "--from", from, "--to", to, "--now", "2000-01-01T23:59:59Z"},
         "the clock 2000-01-01T23:59:59Z is before the window start 2000-01-02T00:00:00Z (--now)"},
        {{"run", "--db", db, "--from", from, "--to", to, "--items", "@" + Path("none.txt")},
         "cannot read the ids for --items from"},
        {{"run", "--db", db, "--from", from, "--to", to, "--items", "@" + samples}, "samples.csv:1: 'subgroup_id,"},
        {{"run", "--db", db, "--from", from, "--to", to, "--items", "@-"}, "--items: stdin: no ids"},
        {{"run", "--db", db, "--from", from, "--to", to, "--items", "@" + dir_}, "cannot read the ids for --items"},
        {{"run", "--db", db, "--from", from, "--to", to, "--quiet=1"}, "option --quiet takes no value"},
        {{"help", "frobnicate"}, "unknown command 'frobnicate'"},
        {{"help", "run", "demo"}, "help takes one command"},
        {{"--version", "run"}, "unexpected argument 'run'"},
        {{"explain", "--db", db, "--from", from, "--to", to}, "explain needs --item"},
        {{"explain", "--db", db, "--from", from, "--to", to, "--item", "999"}, "no detail row of item 999 in the"},
        {{"explain", "--db", db, "--from", from, "--to", to, "--item", "1", "--requirement", "12"},
         "no detail row of item 1 with requirement 12 in the window"},
        {{"explain", "--db", db, "--from", from, "--to", to, "--item", "1", "--characteristic", "7"},
         "no detail row of item 1 with characteristic 7 in the window"},
        {{"explain", "--db", db, "--from", from, "--to", to, "--item", "1", "--interval-start", "2000-01-02T05:00:00Z"},
         "no detail row of item 1 with an interval starting at 2000-01-02T05:00:00Z in the window"},
        {{"explain", "--db", db, "--from", from, "--to", to, "--item", "1", "--interval-start", "2000-02-30"},
         "bad value '2000-02-30' for --interval-start"},
        {{"explain", "--db", db, "--from", from, "--to", to, "--item", "one"}, "bad value 'one' for --item"},
        {{"explain", "--db", db, "--from", from, "--to", to, "--item", "1", "--items", "2"},
         "no detail row of item 1 in the window: the item is not among --items"},
        {{"explain", "--db", db, "--from", from, "--to", to, "--item", "1", "--format", "html"},
         "explain writes table, csv or json"},
        {{"explain", "--db", Path("missing.db"), "--from", from, "--to", to, "--item", "1"},
         "missing.db: no such file"},
        {{"run", "--db", db, "--from", from, "--to", to, "--item", "1"}, "option --item does not apply to run"},
        {{"run", "--db", db, "--from", from, "--to", to, "--drill-down", "-1"}, "bad value '-1' for --drill-down"},
        {{"demo", "--db", foreign}, "foreign.db: not a SQLite database"},
        {{"demo", "--db", Path("no/such/dir/demo.db")}, "cannot build the demo database"},
        {{"demo", "--items", "1"}, "option --items does not apply to demo"},
        {{"init", "--db", db}, "fixture.db: already exists"},
        {{"init"}, "init needs --db"},
        {{"import", "--db", db, "nosuchtable", samples}, "unknown table 'nosuchtable' (tables: items,"},
        {{"import", "--db", db, "samples"}, "import needs a table and a CSV file"},
        {{"import", "--db", db, "samples", Fixture("samples_bad_value.csv")},
         "samples_bad_value.csv:3: column \"value\": \"ten\" is not a number"},
        {{"import", "--db", db, "samples", Fixture("samples_missing_column.csv")},
         "required column \"sample_time\" is missing"},
        {{"import", "--db", db, "samples", Path("none.csv")}, "none.csv: cannot be read"},
        {{"import", "--db", db, "samples", "-"}, "stdin: empty file"},
        {{"import", "--db", Path("missing.db"), "samples", samples}, "missing.db: no such file"},
        {{"import", "--db", foreign, "samples", samples}, "foreign.db: not a SQLite database"},
    };

    const std::string dbBytes = ReadFile(db), foreignBytes = ReadFile(foreign);
    // Neither record is renewed between cases, and a failed EXPECT does not end the loop. A file
    // left behind by one case is thus reported by the later ones too; the first case reported is
    // the one to look at.
    const std::set<std::string> files = DirectoryListing(dir_);
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& arg : c.args) name += arg + " ";
        // All cases fail on the same source lines, so the joined arguments are what tells them
        // apart in the test log. For the row without arguments the name is empty.
        SCOPED_TRACE(name);
        // The rows with "@-" and "-" expect "no ids" and "empty file" from stdin, so they depend
        // on Run giving the program an empty one.
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
        // The prefix is 13 characters long, counting the colon and the space; both numbers must
        // change together. A shorter error line compares as unequal and does not throw.
        EXPECT_EQ(outcome.err.compare(0, 13, "sreq-report: "), 0) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_EQ(ReadFile(db), dbBytes) << "the database changed";
        EXPECT_EQ(ReadFile(foreign), foreignBytes) << "the foreign file changed";
        // Comparing names catches what the byte checks cannot: a missing.db created by merely
        // opening it, a journal, or a temporary report.
        EXPECT_EQ(DirectoryListing(dir_), files) << "a file was left behind";
    }
}

TEST_F(CliTest, HelpListsTheCommandsAndExitsZero) {
    const Outcome help = Run({"help"});
    EXPECT_EQ(help.exitCode, 0);
    // Only these fragments are required, so the help can be reworded freely as long as the
    // commands, the two options and the exit code section stay in it.
    for (const char* text : {"sreq-report demo", "sreq-report run", "sreq-report explain", "sreq-report init",
                             "sreq-report import", "--drill-down",
                             "--cancel-after-polls", "Exit codes"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    // The text was checked above, so equality is enough to cover both short forms.
    EXPECT_EQ(Run({"--help"}).out, help.out);
    EXPECT_EQ(Run({"-h"}).out, help.out);
}

TEST_F(CliTest, EachCommandHasItsOwnHelpAsHelpCommandOrCommandHelp) {
    struct Case {
        const char* command;
        std::vector<std::string> shown;
        // These are matched as plain substrings: "--from" here also rules out any longer option
        // that begins with it.
        std::vector<std::string> notShown;
    };
    // The fragments are literal text, not patterns: the star in "sample_time*" and the space after
    // "samples" must appear in the output as written.
    const Case cases[] = {
        {"run", {"usage: sreq-report run", "--from TIME", "--state-filter BITS", "-o, --output FILE"}, {"Tables"}},
        {"demo", {"usage: sreq-report demo", "--format", "-q, --quiet"}, {"--from", "--items"}},
        {"init", {"usage: sreq-report init", "--db FILE"}, {"--format", "--from"}},
        {"import", {"usage: sreq-report import", "Tables and their columns", "samples ", "sample_time*"},
         {"--format"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // This output is the reference for the rest of the iteration; the two other spellings
        // below are compared with it and not searched again.
        const Outcome help = Run({"help", c.command});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.err, "");
        for (const std::string& text : c.shown) EXPECT_NE(help.out.find(text), std::string::npos) << text;
        for (const std::string& text : c.notShown) EXPECT_EQ(help.out.find(text), std::string::npos) << text;
        const Outcome own = Run({c.command, "--help"});
        EXPECT_EQ(own.exitCode, 0);
        EXPECT_EQ(own.out, help.out);
        // --help wins over whatever else stands on the line, even a bad option
        EXPECT_EQ(Run({c.command, "--bogus", "-h"}).out, help.out);
    }
}

}  // namespace
