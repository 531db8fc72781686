/* sreq-report over a PostgreSQL store that is not what it seems or does
 * not answer, and an import cut short: each refused or ended with one line
 * and the documented exit code, the store as it was. */
#include <gtest/gtest.h>
#include <signal.h>

#include "cli_harness.h"
#include "import_refusals.h"
#include "test_server.h"

namespace {

class PgHostile : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        std::string error;
        database = pg_test::CreateDatabase(error);
        ASSERT_FALSE(database.empty()) << error;
        uri = pg_test::SocketUri(database);
    }
    void AdminSql(const std::string& sql) {
        std::string error;
        ASSERT_TRUE(pg_test::AdminSql(database, sql, error)) << error;
    }
    std::string database, uri;
};

TEST_F(PgHostile, AnImportStoppedBySignalRollsBackAndSaysNothingWasImported) {
    BuildFixtureStore(uri);
    const Outcome before = Run(FixtureRun(uri));
    ASSERT_EQ(before.exitCode, 0) << before.err;
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const Outcome stopped = ImportStoppedBySignal(uri, signal);
        EXPECT_EQ(stopped.exitCode, 128 + signal);
        EXPECT_EQ(stopped.err, "sreq-report: stopped by " + std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                   ": nothing imported, " + uri + " is as it was\n");
        const Outcome after = Run(FixtureRun(uri));
        EXPECT_EQ(after.exitCode, 0) << after.err;
        EXPECT_EQ(after.out, before.out);
    }
}

TEST_F(PgHostile, AnImportRefusesValuesAReportWouldMisread) {
    BuildFixtureStore(uri);
    const Outcome before = Run(FixtureRun(uri));
    ASSERT_EQ(before.exitCode, 0) << before.err;
    for (const ImportRefusal& refusal : ImportRefusals()) {
        SCOPED_TRACE(refusal.what);
        WriteFile(Path("refused.csv"), refusal.csv);
        const Outcome import = Run({"import", "--db", uri, refusal.table, Path("refused.csv")});
        EXPECT_EQ(import.exitCode, 2);
        EXPECT_EQ(Lines(import.err).size(), 1u) << import.err;
        EXPECT_NE(import.err.find(refusal.message), std::string::npos) << import.err;
    }
    EXPECT_EQ(Run(FixtureRun(uri)).out, before.out);
}

}  // namespace
