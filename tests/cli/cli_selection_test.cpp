/* The selection a report hands the module: each id once, however often the
 * command line names it, and id files read only up to their stated size. */
#include "cli_harness.h"

namespace {

// Runs the whole program on one fixture store with each id given once, then with ids repeated, and
// requires the same output byte for byte. A second test names an id file that has no end and
// requires a refusal.
TEST_F(CliTest, AnIdNamedTwiceIsCountedOnce) {
    const std::string db = BuildFixtureDatabase();
    WriteFile(Path("twice.txt"), "1\n1\n");
    WriteFile(Path("once.txt"), "1\n");
    struct Case {
        const char* what;
        std::vector<std::string> once, repeated;
    };
    const Case cases[] = {
        {"--items", {"--items", "1"}, {"--items", "1,1"}},
        {"--items @FILE", {"--items", "@" + Path("once.txt")}, {"--items", "@" + Path("twice.txt")}},
        {"--items in another order", {"--items", "2,1"}, {"--items", "2,1,2,1"}},
        {"--scopes", {"--scopes", "5"}, {"--scopes", "5,5,5"}},
        {"--characteristics", {"--characteristics", "100,200"}, {"--characteristics", "100,200,100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* format : {"table", "csv"}) {
            std::vector<std::string> once = c.once, repeated = c.repeated;
            for (auto* args : {&once, &repeated}) args->insert(args->end(), {"--format", format});
            const Outcome expected = Run(FixtureRun(db, once));
            const Outcome given = Run(FixtureRun(db, repeated));
            // Stops here when the reference run fails, since two failed runs could print the same
            // output and make the comparison below pass.
            ASSERT_EQ(expected.exitCode, 0) << expected.err;
            EXPECT_EQ(given.exitCode, 0) << given.err;
            EXPECT_EQ(given.out, expected.out);
        }
    }
}

TEST_F(CliTest, AnEndlessIdFileIsRefusedAtItsStatedSize) {
    const std::string db = BuildFixtureDatabase();
    // Reading /dev/zero gives neither an end of file nor a line break, so a reader waiting for one
    // of them would not return; only a byte limit ends it.
    const Outcome endless = Run(FixtureRun(db, {"--items", "@/dev/zero"}));
    EXPECT_EQ(endless.exitCode, 2);
    EXPECT_EQ(endless.out, "");
    EXPECT_NE(endless.err.find("the ids for --items from /dev/zero are more than 128 MiB: not read"),
              std::string::npos)
        << endless.err;
}

}  // namespace
