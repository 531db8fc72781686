/* The item limit: a run takes every item of the selection or the store
 * unless --max-items says fewer, and a report so cut says so in every
 * format and on stderr, with exit 0. */
#include <fstream>

#include "cli_harness.h"

namespace {

/* Lines of a CSV report that begin with `prefix`. */
size_t LinesStartingWith(const std::string& text, const std::string& prefix) {
    size_t count = 0;
    // A line shorter than the prefix compares unequal, so it is not counted and needs no length
    // check.
    for (const std::string& line : Lines(text)) count += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return count;
}

TEST_F(CliTest, TwelveThousandItemsAreAllReportedByDefault) {
    const int kItems = 12000;
    const std::string database = Path("plant.db");
    ASSERT_EQ(Run({"init", "--db", database}).exitCode, 0);
    {
        // The three streams live in their own block. Leaving it closes them and writes out what
        // they still buffer, which must happen before the imports read the files.
        std::ofstream assignments(Path("assignments.csv")), requirements(Path("requirements.csv")),
            links(Path("characteristic_links.csv"));
        assignments << "item_id,requirement_set_id,scope_id,effective_time\n";
        requirements << "requirement_id,scope_id,item_id,requirement_set_id,sampling_period\n";
        links << "requirement_id,characteristic_id\n";
        // Each item gets one assignment, one requirement and one characteristic link, so the
        // report should hold exactly one item row and one detail row for it. The items table
        // itself stays empty, and the ids in these three files are enough.
        for (int item = 1; item <= kItems; ++item) {
            assignments << item << ",1,5,86400\n";
            requirements << item << ",5," << item << ",1,3600\n";
            links << item << ",100\n";
        }
    }
    for (const char* table : {"assignments", "requirements", "characteristic_links"}) {
        const Outcome import = Run({"import", "--db", database, table, Path(std::string(table) + ".csv")});
        ASSERT_EQ(import.exitCode, 0) << table << ": " << import.err;
    }

    const Outcome all = Run(FixtureRun(database, {"--format", "csv"}));
    ASSERT_EQ(all.exitCode, 0) << all.err;
    // A cut report would name its limit on stderr, so the empty text shows that none was applied.
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(LinesStartingWith(all.out, "item,"), static_cast<size_t>(kItems));
    EXPECT_EQ(LinesStartingWith(all.out, "detail,"), static_cast<size_t>(kItems));
    EXPECT_EQ(LinesStartingWith(all.out, "# incomplete"), 0u);
    EXPECT_EQ(LinesStartingWith(all.out, "# max_items: every item"), 1u);

    // The limit is one below the number of items, the smallest cut there can be, so an error of
    // one in the counting would show.
    const Outcome cut = Run(FixtureRun(database, {"--format", "json", "--max-items", "11999"}));
    ASSERT_EQ(cut.exitCode, 0) << cut.err;
    EXPECT_EQ(cut.err, "sreq-report: report covers 11999 of 12000 items (--max-items 11999)\n");
    EXPECT_NE(cut.out.find("\"complete\": false,\n"
                           "  \"incomplete_reason\": \"report covers 11999 of 12000 items (--max-items 11999)\","),
              std::string::npos);
    EXPECT_EQ(LinesStartingWith(cut.out, "    {\"kind\": \"item\""), static_cast<size_t>(kItems - 1));
}

TEST_F(CliTest, ACutReportIsMarkedInEveryFormat) {
    const std::string database = BuildFixtureDatabase();  // items 1 and 2
    const std::string covers = "report covers 1 of 2 items (--max-items 1)";
    struct Case {
        std::vector<std::string> extra;
        int exitCode;
        std::string marker;  // empty: the report is complete and says nothing of it
        std::string stderrLine;
    };
    // The limit is measured against the items selected. Two items with a limit of 1 are cut,
    // whether they come from the store or from --items, while limits of 2 and 5 leave the report
    // complete. Choosing one item with --items is also complete, since nothing selected was left
    // out. The last case is both cut and cancelled: the item limit is named first, and the exit
    // code is 3 for the cancel.
    const Case cases[] = {
        {{"--max-items", "1"}, 0, "\n  INCOMPLETE: " + covers + "\n", "sreq-report: " + covers},
        {{"--max-items", "1", "--format", "csv"}, 0, "# incomplete: " + covers + "\nkind,", "sreq-report: " + covers},
        {{"--max-items", "1", "--format", "json"}, 0, "\"complete\": false,\n  \"incomplete_reason\": \"" + covers + "\"",
         "sreq-report: " + covers},
        {{"--max-items", "1", "--format", "html"}, 0, "<p class=\"incomplete\">Incomplete: " + covers + ".</p>",
         "sreq-report: " + covers},
        {{"--max-items", "1", "--items", "2,1"}, 0, "INCOMPLETE: " + covers, "sreq-report: " + covers},
        {{"--max-items", "2"}, 0, "", ""},
        {{"--max-items", "5", "--format", "json"}, 0, "", ""},
        {{"--items", "1", "--format", "csv"}, 0, "", ""},
        {{"--max-items", "1", "--cancel-after-polls", "6", "--format", "csv"}, 3,
         "# incomplete: " + covers + "\n# incomplete: the run was cancelled; these are the rows stored before the "
                                     "cancel\nkind,",
         "sreq-report: " + covers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.extra));
        const Outcome outcome = Run(FixtureRun(database, c.extra));
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        if (c.marker.empty()) {
            EXPECT_EQ(outcome.err, "");
            // The formats spell the mark differently, so a complete report is searched for each
            // spelling, whatever its own format is.
            for (const char* mark : {"INCOMPLETE", "incomplete", "Incomplete", "\"complete\": false"})
                EXPECT_EQ(outcome.out.find(mark), std::string::npos) << mark;
            continue;
        }
        // Only the start of the report is printed on failure, to keep the message readable.
        EXPECT_NE(outcome.out.find(c.marker), std::string::npos) << outcome.out.substr(0, 400);
        // Only the first line is compared, which leaves room for a cancelled run to say more after
        // it. With nothing on stderr, at() throws and the test fails.
        EXPECT_EQ(Lines(outcome.err).at(0), c.stderrLine);
    }
}

}  // namespace
