/* A store on a disk that fills: the import rolls back what it wrote before
 * it gives up, so that reports go on, and creating a store on a full disk is
 * the store's failure (exit 1), not the user's. */
#include "cli_harness.h"

namespace {

/* A samples CSV of `rows` rows of item 1 in the fixture's window. */
std::string ManySamples(int rows) {
    std::string csv = "subgroup_id,sample_time,scope_id,item_id,characteristic_id,value\n";
    for (int i = 0; i < rows; ++i)
        csv += std::to_string(10000 + i) + "," + std::to_string(86400 + i % 36000) + ",5,1,100,10.25\n";
    return csv;
}

TEST_F(CliTest, AnImportThatFillsTheDiskRollsBackSoReportsGoOn) {
    const std::string disk = SmallDisk("disk", 600);
    ASSERT_FALSE(disk.empty());
    const std::string db = BuildFixtureStore(disk + "/plant.db");
    const Outcome before = Run(FixtureRun(db));
    ASSERT_EQ(before.exitCode, 0) << before.err;
    WriteFile(Path("many.csv"), ManySamples(40000));  // far more than the disk holds

    const Outcome import = Run({"import", "--db", db, "samples", Path("many.csv")});
    EXPECT_EQ(import.exitCode, 1) << "a full disk is no fault of the input: " << import.err;
    EXPECT_EQ(import.err.find("sreq-report: nothing imported: "), 0u) << import.err;
    EXPECT_NE(import.err.find("full"), std::string::npos) << import.err;
    EXPECT_FALSE(FileExists(db + "-journal")) << "the import left its unfinished write behind";
    const Outcome after = Run(FixtureRun(db));
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, before.out);
}

TEST_F(CliTest, InitAndDemoOnAFullDiskFailAsTheStoreNotAsBadInput) {
    const std::string disk = SmallDisk("disk", 200);
    ASSERT_FALSE(disk.empty());
    FillDisk(disk);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"init", "--db", disk + "/new.db"}, "database or disk is full"},
        {{"demo", "--db", disk + "/demo.db"}, "cannot build the demo database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_FALSE(FileExists(c.args[2])) << "a store was left";
    }
}

}  // namespace
