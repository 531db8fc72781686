/* Habits users bring from other command-line tools: exit codes as the
 * user guide's table states them, "-" for standard input and output, id lists
 * from a file, -q, messages in the singular, the clock against the window,
 * and --version. */
#include <filesystem>
#include <regex>
#include <set>

#include "cli_harness.h"

namespace {

/* The codes of the user guide's exit code table. */
std::set<int> UserGuideExitCodes() {
    // The table is read from the guide itself, so a code added to or dropped from the document
    // changes the set that the exit code test compares with. An absent heading gives an empty set,
    // which that test reports separately.
    const std::string guide = ReadFile(SREQ_REPORT_USER_GUIDE);
    const size_t section = guide.find("\n## Exit codes\n");
    std::set<int> codes;
    if (section == std::string::npos) return codes;
    const std::string rest = guide.substr(section);
    // A row counts only when its first cell is a plain number, which leaves out the heading row
    // and the dashes below it. Each match starts at the line break before its row and stops at the
    // second bar, so the next row's line break is still there to be matched.
    const std::regex row("\\n\\| ([0-9]+) \\|");
    // The inner find gives the first table line and the outer one the blank line that ends the
    // table. Without this cut, numbered rows of a later table in the guide would be taken for exit
    // codes. With no blank line after it, the text runs to the end of the guide.
    const size_t end = rest.find("\n\n", rest.find("\n|"));
    const std::string table = rest.substr(0, end);
    // The iterator points into `table`, which therefore has to be a named string that outlives the
    // loop.
    for (std::sregex_iterator it(table.begin(), table.end(), row), last; it != last; ++it)
        codes.insert(std::stoi((*it)[1]));
    return codes;
}

// Checks the codes in both directions: each case must end with its code, and the set of codes
// exercised must equal the set documented. A new code therefore needs a row in the guide and a
// case here together.
TEST_F(CliTest, ExitCodesAreThoseOfTheUserGuideTable) {
    const std::string db = BuildFixtureDatabase();
    const std::string module = std::string("TOVSREQ_MODULE=") + SREQ_REPORT_MODULE;
    const std::string noModule = "TOVSREQ_MODULE=" + Path("none.so");
    // FixtureRun puts the command word first, so replacing element 0 turns the same window, clock
    // and options into an explain call.
    const auto explain = [&db](std::vector<std::string> extra) {
        std::vector<std::string> args = FixtureRun(db, extra);
        args[0] = "explain";
        return args;
    };
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        int code;
        const char* message;  // on stderr; empty: stderr stays empty
    };
    // The two run cases with --cancel-after-polls differ in how far the report got: after 1 poll
    // no row is stored, after 6 polls one is, and the message must use the singular for it. A
    // cancelled explain has no partial result to count, also in JSON.
    const Case cases[] = {
        {FixtureRun(db), {}, 0, ""},
        {{"help"}, {}, 0, ""},
        {{"--version"}, {module}, 0, ""},
        {FixtureRun(db), {noModule}, 1, "cannot load the module"},
        {{"--version"}, {noModule}, 1, "cannot read the module"},
        {FixtureRun(db, {"-o", Path("no/such/dir/report.txt")}), {}, 1, "cannot write the report to"},
        {FixtureRun(db, {"--trace", Path("no/such/dir/trace.txt")}), {}, 1, "cannot write the trace to"},
        {FixtureRun(db, {"-o", "/dev/full"}), {}, 1, "cannot write the report to /dev/full"},
        {FixtureRun(db, {"--bogus"}), {}, 2, "unknown option --bogus"},
        {{"run", "--db", Path("missing.db"), "--from", "2000-01-02", "--to", "2000-01-03"}, {}, 2, "no such file"},
        {FixtureRun(db, {"--cancel-after-polls", "1"}), {}, 3, "cancelled: the report is incomplete (0 rows stored"},
        {FixtureRun(db, {"--cancel-after-polls", "6"}), {}, 3, "incomplete (1 row stored before the cancel)"},
        {explain({"--item", "1", "--cancel-after-polls", "1"}), {}, 3, "cancelled: nothing explained"},
        {explain({"--item", "1", "--cancel-after-polls", "4", "--format", "json"}), {}, 3, "nothing explained"},
    };
    std::set<int> tested;
    // A copy of the store's bytes from before the cases. Comparing after each one shows that
    // reports, failures and cancels alike leave the file as it was, and names the case that did
    // not.
    const std::string bytes = ReadFile(db);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome outcome = Run(c.args, c.environment);
        // The expected code is recorded, not the one returned, so one failing case does not also
        // upset the comparison with the guide at the end.
        tested.insert(c.code);
        EXPECT_EQ(outcome.exitCode, c.code) << outcome.err;
        if (c.message[0] == '\0') {
            EXPECT_EQ(outcome.err, "");
        } else {
            // A failure is one line on stderr, so a second message about the same cause fails the
            // case even if the expected text is there.
            EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
            EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        }
        EXPECT_EQ(ReadFile(db), bytes) << "the database changed";
    }
    // The cases that write to no/such/dir must fail without creating the missing folders on the
    // way.
    EXPECT_FALSE(FileExists(Path("no")));
    {
        // Code 4 stands outside the list because it needs a lock held while the program runs. The
        // lock lasts to the end of this block, longer than the run, so waiting cannot get the
        // program past it.
        StoreLock lock(db, "BEGIN EXCLUSIVE");  // another program writing, past the busy timeout
        const Outcome busy = Run(FixtureRun(db));
        tested.insert(4);
        EXPECT_EQ(busy.exitCode, 4) << busy.err;
        EXPECT_NE(busy.err.find("the store is busy"), std::string::npos) << busy.err;
    }
    const std::set<int> documented = UserGuideExitCodes();
    EXPECT_FALSE(documented.empty()) << "no exit code table in the user guide";
    EXPECT_EQ(tested, documented) << "every code of the user guide's table needs a case here, and no other code";
}

TEST_F(CliTest, DashIsStandardOutputAndStandardInput) {
    const std::string db = BuildFixtureDatabase();
    const Outcome plain = Run(FixtureRun(db, {"--format", "csv"}));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // Both spellings are covered: the option with its value as the next argument, and the long
    // option joined to it by an equals sign.
    for (const std::vector<std::string>& output : {std::vector<std::string>{"-o", "-"}, {"--output=-"}}) {
        SCOPED_TRACE(output[0]);
        std::vector<std::string> extra = {"--format", "csv"};
        extra.insert(extra.end(), output.begin(), output.end());
        const Outcome dashed = Run(FixtureRun(db, extra));
        EXPECT_EQ(dashed.exitCode, 0) << dashed.err;
        EXPECT_EQ(dashed.out, plain.out);
        // The program runs in the scratch directory, so a dash mistaken for a file name would show
        // up here as a file called "-".
        EXPECT_FALSE(FileExists(Path("-")));
    }

    // The same store imported table by table from standard input.
    const std::string piped = Path("piped.db");
    ASSERT_EQ(Run({"init", "--db", piped}).exitCode, 0);
    // The same tables in the same order as BuildFixtureStore, so the two stores differ only in how
    // the CSV text reached the import.
    for (const char* table : {"items", "scopes", "characteristics", "requirement_sets", "assignments", "requirements",
                              "characteristic_links", "spec_limits", "samples"}) {
        const Outcome import =
            RunWithInput({"import", "--db", piped, table, "-"}, ReadFile(Fixture(std::string(table) + ".csv")));
        EXPECT_EQ(import.exitCode, 0) << table << ": " << import.err;
    }
    // The reports name different store files, so that line is taken out before they are compared.
    EXPECT_EQ(WithoutStoreLine(Run(FixtureRun(piped, {"--format", "csv"})).out), WithoutStoreLine(plain.out));

    const Outcome bad = RunWithInput({"import", "--db", piped, "items", "-"}, "item_id,name\n9,ok\nten,bad\n");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("stdin:3: column \"item_id\""), std::string::npos) << bad.err;
}

TEST_F(CliTest, IdListsComeFromAFileOneIdALine) {
    const std::string db = BuildFixtureDatabase();
    const Outcome inline_ = Run(FixtureRun(db, {"--items", "2", "--scopes", "5,6", "--format", "csv"}));
    ASSERT_EQ(inline_.exitCode, 0) << inline_.err;
    // Guards the comparisons below: if the selection changed nothing, a run that ignored the id
    // files would still match.
    ASSERT_NE(inline_.out, Run(FixtureRun(db, {"--format", "csv"})).out) << "the selection must matter";
    // Blanks around an id, a carriage return before the line break and an empty line must not
    // matter. The scopes file adds a hexadecimal id: 0x6 has to select the same scope as 6.
    WriteFile(Path("items.txt"), "  2 \r\n\n");
    WriteFile(Path("scopes.txt"), "5\n0x6\n");
    // One list is named relative to the scratch directory, where the program runs, and the other
    // by its full path.
    const Outcome fromFiles =
        Run(FixtureRun(db, {"--items", "@items.txt", "--scopes", "@" + Path("scopes.txt"), "--format", "csv"}));
    EXPECT_EQ(fromFiles.exitCode, 0) << fromFiles.err;
    EXPECT_EQ(fromFiles.out, inline_.out);
    const Outcome fromInput = RunWithInput(FixtureRun(db, {"--items", "@-", "--scopes", "5,6", "--format", "csv"}), "2\n");
    EXPECT_EQ(fromInput.exitCode, 0) << fromInput.err;
    EXPECT_EQ(fromInput.out, inline_.out);

    WriteFile(Path("bad.txt"), "1\n2,3\n");
    const Outcome bad = Run(FixtureRun(db, {"--items", "@bad.txt"}));
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--items: bad.txt:2: '2,3' is not an id"), std::string::npos) << bad.err;
}

TEST_F(CliTest, SuccessMessagesGoToStderrInTheSingularAndQuietSilencesThem) {
    const std::string db = Path("store.db");
    WriteFile(Path("one.csv"), "item_id,name\n1,Pump\n");
    WriteFile(Path("two.csv"), "item_id,name\n2,Valve\n3,Gear\n");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The order matters, since init creates the store that the two imports fill. The init message
    // is given only up to the slash that starts the full path, as the scratch directory's name
    // differs from run to run.
    const Case cases[] = {
        {{"init", "--db", db}, "sreq-report: created the empty store /"},
        {{"import", "--db", db, "items", "one.csv"}, "sreq-report: imported 1 row into items\n"},
        {{"import", "--db", db, "items", "two.csv"}, "sreq-report: imported 2 rows into items\n"},
        {{"demo", "--db", "demo.db", "-o", "demo.txt"}, "sreq-report: created the demo database demo.db\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome loud = Run(c.args);
        EXPECT_EQ(loud.exitCode, 0) << loud.err;
        EXPECT_EQ(loud.out, "");
        // Compares only the first characters, as many as the expected message has, so text may
        // follow it. The line count below keeps that text on the same line.
        EXPECT_EQ(loud.err.compare(0, std::string(c.message).size(), c.message), 0) << loud.err;
        EXPECT_EQ(Lines(loud.err).size(), 1u) << loud.err;
    }
    // The same again, quiet, on fresh files.
    std::filesystem::remove(db);
    // Both databases have to go, so that init and demo create them anew and the imports meet an
    // empty store. The CSV files stay for the second pass.
    std::filesystem::remove(Path("demo.db"));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.push_back("-q");
        const Outcome quiet = Run(args);
        EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
        EXPECT_EQ(quiet.out, "");
        EXPECT_EQ(quiet.err, "");
    }
    // The demo report went to a file, and this is the one the quiet pass wrote, so -q is shown to
    // silence messages without touching the report.
    EXPECT_EQ(WithoutStoreLine(ReadFile(Path("demo.txt"))),
              WithoutStoreLine(ReadFile(std::string(SREQ_REPORT_EXPECTED) + "/demo.txt")));
    // -q keeps errors.
    const Outcome failed = Run({"import", "-q", "--db", db, "items", "one.csv"});
    // The quiet pass has already stored item 1 from one.csv, so importing it again is refused as
    // bad input.
    EXPECT_EQ(failed.exitCode, 2);
    EXPECT_NE(failed.err.find("nothing imported"), std::string::npos);
}

TEST_F(CliTest, AWindowAfterTheSystemClockIsReportedWithAWarning) {
    const std::string db = BuildFixtureDatabase();
    // The second pass shows that the warning, unlike the success messages, is not silenced by -q.
    for (const char* quiet : {"", "-q"}) {
        SCOPED_TRACE(quiet);
        // Written out instead of taken from FixtureRun, which pins the clock with --now; here the
        // system clock has to apply, and the window must lie after it.
        std::vector<std::string> args = {"run", "--db", db, "--from", "2067-01-01", "--to", "2067-02-01",
                                         "--format", "table"};
        // An empty string would reach the program as an argument of its own, so the first pass
        // adds nothing.
        if (quiet[0] != '\0') args.push_back(quiet);
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
        EXPECT_NE(outcome.err.find("sreq-report: warning: the clock "), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("is before the window start 2067-01-01T00:00:00Z"), std::string::npos);
        EXPECT_NE(outcome.err.find("the window end is cut back to the clock"), std::string::npos);
        EXPECT_NE(outcome.out.find("(cut back to the clock: "), std::string::npos) << outcome.out;
    }
    // A bad database is the one line, without the warning.
    const Outcome missing = Run({"run", "--db", Path("missing.db"), "--from", "2067-01-01", "--to", "2067-02-01"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(Lines(missing.err).size(), 1u) << missing.err;
    EXPECT_NE(missing.err.find("no such file"), std::string::npos) << missing.err;
    // A clock at the window start is no warning of the clock; the report it leaves without rows says why.
    const Outcome atStart = Run({"run", "--db", db, "--from", "2000-01-02", "--to", "2000-01-03", "--now", "2000-01-02"});
    EXPECT_EQ(atStart.exitCode, 0);
    EXPECT_EQ(atStart.err, "sreq-report: warning: no rows: the clock 2000-01-02T00:00:00Z is at the window start: the "
                           "window, cut back to the clock, holds no due time\n");
}

TEST_F(CliTest, VersionNamesTheProgramTheModuleItLoadsAndSqlite) {
    const std::string module = SREQ_REPORT_MODULE;
    for (const char* option : {"--version", "-V"}) {
        SCOPED_TRACE(option);
        const Outcome outcome = Run({option}, {"TOVSREQ_MODULE=" + module});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const std::vector<std::string> lines = Lines(outcome.out);
        ASSERT_EQ(lines.size(), 3u) << outcome.out;
        // Both match results point into the strings in `lines`, which must stay alive and
        // unchanged while they are read.
        std::smatch program, loaded;
        ASSERT_TRUE(std::regex_match(lines[0], program, std::regex("sreq-report ([0-9]+\\.[0-9]+\\.[0-9]+)")));
        ASSERT_TRUE(std::regex_match(lines[1], loaded,
                                     std::regex("tovSReqCompliance module ([0-9]+\\.[0-9]+\\.[0-9]+) \\((.*)\\)")));
        // Group 1 is the version in both patterns. Group 2 of the module line is the path, which
        // must be the one given in the environment.
        EXPECT_EQ(loaded[1], program[1]) << "program and module are built from one tree";
        EXPECT_EQ(loaded[2], module);
        EXPECT_TRUE(std::regex_match(lines[2], std::regex("SQLite 3\\.[0-9]+\\.[0-9]+.*"))) << lines[2];
    }
    // A file without the version string is named as such.
    WriteFile(Path("fake.so"), "not a module");
    // The file exists and can be read, so this is a different failure from the missing module in
    // the exit code cases.
    const Outcome fake = Run({"--version"}, {"TOVSREQ_MODULE=" + Path("fake.so")});
    EXPECT_EQ(fake.exitCode, 1);
    EXPECT_NE(fake.err.find("fake.so carries no version"), std::string::npos) << fake.err;
}

}  // namespace
