/* sreq-report's report command run inside this process over a server that
 * stops in the middle of the report: the test stops it from the module's
 * busy call, which nothing outside the process can time. The program must
 * show one line and exit 1, and print no report. */
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "in_process_report.h"
#include "lost_server.h"
#include "reference_host.h"

namespace {

class PgCliLostServer : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        ::setenv("TOVSREQ_MODULE", SREQ_REPORT_MODULE, 1);
    }
    void TearDown() override {
        refhost::SetBusyCallback(nullptr);
        CliTest::TearDown();
    }
};

TEST_F(PgCliLostServer, AServerStoppedMidReportGivesOneLineAndExit1) {
    pg_test::OwnCluster cluster(Path("cluster.state"));
    ASSERT_TRUE(cluster.started());
    const std::string uri = cluster.SocketUri();
    pg_test::WriteLostServerStore(uri);
    const std::vector<std::string> run = {"run", "--db", uri, "--from", "2000-01-01T00:10:00Z", "--to",
                                          "2000-01-01T01:30:00Z", "--now", "2000-01-02", "--format", "csv",
                                          "-o", Path("report.csv")};
    const Outcome whole = RunReportInProcess(run);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    ASSERT_TRUE(FileExists(Path("report.csv")));
    std::remove(Path("report.csv").c_str());

    int64_t calls = 0;
    bool stopped = false;
    refhost::SetBusyCallback([&](int64_t) {
        if (++calls == 3) stopped = cluster.Stop();
    });
    const Outcome lost = RunReportInProcess(run);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(lost.exitCode, 1) << lost.err;
    EXPECT_EQ(lost.out, "");
    EXPECT_EQ(Lines(lost.err).size(), 1u) << lost.err;
    EXPECT_EQ(lost.err.rfind("sreq-report: store error: " + uri + ": PostgreSQL error ", 0), 0u) << lost.err;
    EXPECT_FALSE(FileExists(Path("report.csv"))) << "a partial report was left as the output file";
}

}  // namespace
