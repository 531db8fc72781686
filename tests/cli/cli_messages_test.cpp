/* Messages that say what happened: values an import refuses, memory that
 * ran out, a store in a folder this user may not write, a password hidden
 * in a URI's user part. */
#include <sqlite3.h>
#include <unistd.h>

#include "cli_harness.h"
#include "import_refusals.h"

namespace {

/* Runs `sql` on the store file at `path` as another program would. */
void ChangeStore(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The error text belongs to the open connection, so it has to be read before the close below.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST_F(CliTest, AnImportRefusesAStoreWithTriggersOnItsTables) {
    const struct {
        const char* what;
        const char* sql;
    } cases[] = {
        {"a trigger that drops every row",
         "CREATE TRIGGER dropping BEFORE INSERT ON samples BEGIN SELECT RAISE(IGNORE); END"},
        {"a trigger that rewrites and deletes",
         "CREATE TRIGGER rewriting AFTER INSERT ON samples BEGIN UPDATE samples SET value = 0 WHERE subgroup_id = "
         "NEW.subgroup_id; DELETE FROM samples WHERE subgroup_id < 3; END"},
    };
    WriteFile(Path("more.csv"), "subgroup_id,sample_time,scope_id,item_id,characteristic_id,value\n"
                                "501,87000,5,1,100,10.0\n502,87100,5,1,100,10.1\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // "CREATE TRIGGER " is 15 characters long, so the next 8 give "dropping" and "rewritin".
        // Each case thus gets a store file of its own, without the other's trigger.
        const std::string db = BuildFixtureDatabase(std::string(c.sql).substr(15, 8) + ".db");  // the trigger's name
        ChangeStore(db, c.sql);
        // Read after the trigger is in place, so the comparison below covers the import alone.
        const std::string before = ReadFile(db);
        const Outcome import = Run({"import", "--db", db, "samples", Path("more.csv")});
        EXPECT_EQ(import.exitCode, 2) << import.err;
        EXPECT_EQ(Lines(import.err).size(), 1u) << import.err;
        EXPECT_NE(import.err.find("has a trigger"), std::string::npos) << import.err;
        EXPECT_TRUE(ReadFile(db) == before) << "the store was changed";
        const Outcome report = Run(FixtureRun(db));
        EXPECT_EQ(report.exitCode, 0) << "a report fires no trigger: " << report.err;
    }
}

TEST_F(CliTest, AnImportRefusesValuesAReportWouldMisread) {
    // One store serves all the refusals, as none of them may leave anything behind. The report
    // compared after the loop would show rows that slipped in from any case, if they alter its
    // output.
    const std::string db = BuildFixtureDatabase();
    const Outcome before = Run(FixtureRun(db));
    for (const ImportRefusal& refusal : ImportRefusals()) {
        SCOPED_TRACE(refusal.what);
        WriteFile(Path("refused.csv"), refusal.csv);
        const Outcome import = Run({"import", "--db", db, refusal.table, Path("refused.csv")});
        EXPECT_EQ(import.exitCode, 2);
        EXPECT_EQ(Lines(import.err).size(), 1u) << import.err;
        EXPECT_NE(import.err.find("nothing imported: " + Path("refused.csv") + ":2: "), std::string::npos)
            << import.err;
        EXPECT_NE(import.err.find(refusal.message), std::string::npos) << import.err;
    }
    EXPECT_EQ(Run(FixtureRun(db)).out, before.out);
}

TEST_F(CliTest, TheExamplePlantWithAnAssignmentOf1999IsRefused) {
    const std::string db = Path("plant.db");
    ASSERT_EQ(Run({"init", "--db", db}).exitCode, 0);
    std::string assignments = ReadFile(std::string(SREQ_REPORT_FIXTURES) + "/../../../examples/plant/assignments.csv");
    const size_t at = assignments.find("3,1,20,2026-03-02T06:00:00Z");
    // Without this check, a changed example file would make replace() throw std::out_of_range for
    // npos instead of failing with a message that names the cause.
    ASSERT_NE(at, std::string::npos) << "the example plant's reassignment of item 3";
    assignments.replace(at, std::string("3,1,20,2026-03-02T06:00:00Z").size(), "3,1,20,1999-12-31T00:00:00Z");
    WriteFile(Path("assignments.csv"), assignments);
    const Outcome import = Run({"import", "--db", db, "assignments", Path("assignments.csv")});
    EXPECT_EQ(import.exitCode, 2) << import.err;
    // The bound itself is excluded: a time must lie after 2000-01-01T00:00:00Z, and the one put in
    // is a day before it.
    EXPECT_NE(import.err.find("1999-12-31T00:00:00Z is not after 2000-01-01T00:00:00Z"), std::string::npos)
        << import.err;
}

TEST_F(CliTest, MemoryThatRunsOutGivesItsOwnLine) {
    if (kUnderAddressSanitizer || kUnderThreadSanitizer)
        GTEST_SKIP() << "AddressSanitizer and ThreadSanitizer reserve more address space than the limit allows "
                        "and end the program themselves when memory runs out";
    const std::string db = BuildFixtureDatabase();
    std::string ids;
    // Each id takes two bytes, the digit and the line break, so 20,000,000 of them make the 40 MB.
    for (int i = 0; i < 20000000; ++i) ids += "1\n";  // 40 MB, read into memory and parsed
    WriteFile(Path("ids.txt"), ids);
    // prlimit caps the address space of the command it starts, not that of the test. 150 << 20 is
    // 157,286,400 bytes, more than the text itself takes, so the memory has to run out while the
    // command works on it.
    const Outcome outcome = Finish(Start(FixtureRun(db, {"--items", "@" + Path("ids.txt")}), {},
                                         {"/usr/bin/prlimit", "--as=" + std::to_string(150 << 20), "--"}));
    EXPECT_EQ(outcome.exitCode, 1);
    // An empty stdout shows that no part of a report was written before the failure, as the
    // message claims.
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "sreq-report: out of memory: the command did not finish, and wrote nothing\n");
}

TEST_F(CliTest, AStoreInAFolderThisUserMayNotWriteSaysSo) {
    // The folder starts out writable because the store has to be created in it; only then does
    // 0555 take the write permission away.
    ASSERT_EQ(::mkdir(Path("shelf").c_str(), 0755), 0);
    const std::string db = BuildFixtureStore(Path("shelf/plant.db"));
    ASSERT_EQ(::chmod(Path("shelf").c_str(), 0555), 0);
    // As root, only without the capabilities that override file modes does the mode apply.
    const std::vector<std::string> wrapper =
        ::geteuid() == 0 ? std::vector<std::string>{"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"}
                         : std::vector<std::string>{};
    WriteFile(Path("items.csv"), "item_id,name\n7,Bracket\n");
    // The mode is put back directly after the run, ahead of the expectations, since files cannot
    // be removed from a folder without write permission.
    const Outcome import = Finish(Start({"import", "--db", db, "items", Path("items.csv")}, {}, wrapper));
    ::chmod(Path("shelf").c_str(), 0755);
    EXPECT_EQ(import.exitCode, 2);
    EXPECT_EQ(Lines(import.err).size(), 1u) << import.err;
    EXPECT_NE(import.err.find("cannot write the store: its folder " + Path("shelf") +
                              " may not be written by this user, and SQLite keeps the store's journal beside it"),
              std::string::npos)
        << import.err;
}

TEST_F(CliTest, APasswordPercentEncodedInTheUserPartIsRefusedUnshown) {
    // %3A and %3a both decode to a colon, so the user part reads alice:secret once decoded, though
    // no plain colon separates a password. The two URIs also vary the scheme and leave out the
    // host in one.
    for (const char* uri : {"postgresql://alice%3Asecret@127.0.0.1:1/plant", "postgres://alice%3aSECRET@/plant"}) {
        SCOPED_TRACE(uri);
        const Outcome outcome = Run(FixtureRun(uri));
        EXPECT_EQ(outcome.exitCode, 2);
        // Comparing the whole of stderr, not a part of it, also proves that neither the password
        // nor the URI is repeated there.
        EXPECT_EQ(outcome.err, "sreq-report: a PostgreSQL URI must not hold a password: give it in PGPASSWORD or the "
                               "password file (~/.pgpass)\n");
    }
}

}  // namespace
