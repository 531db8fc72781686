/* sreq-report's report and import commands run inside this process over a
 * server that goes away in the middle: the test stops it from the module's
 * busy call or from the import's reading of its CSV, which nothing outside
 * the process can time. The program must show one line and exit 1, and
 * print no report or keep no row. */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <streambuf>

#include "cli_harness.h"
#include "in_process_report.h"
#include "lost_server.h"
#include "reference_host.h"
#include "test_server.h"

namespace {

/* A samples CSV of `rows` rows made as it is read; `onRow` is called once,
 * when the reader asks for row `at` (1 the first). */
class SampleRows : public std::streambuf {
public:
    SampleRows(int rows, int at, std::function<void()> onRow) : rows_(rows), at_(at), onRow_(std::move(onRow)) {}

protected:
    int_type underflow() override {
        if (next_ > rows_) return traits_type::eof();
        if (next_ == at_ && onRow_) {
            const std::function<void()> call = std::move(onRow_);
            onRow_ = nullptr;
            call();
        }
        line_ = next_ == 0 ? "sample_time,scope_id,item_id,characteristic_id,value\n"
                           : std::to_string(1000 + next_) + ",1,1,1,2.5\n";
        ++next_;
        setg(&line_[0], &line_[0], &line_[0] + line_.size());
        return traits_type::to_int_type(line_[0]);
    }

private:
    int rows_, at_, next_ = 0;
    std::function<void()> onRow_;
    std::string line_;
};

/* Runs `sreq-report import ... -` here with `input` as its standard input. */
Outcome ImportInProcess(const std::vector<std::string>& args, std::streambuf* input) {
    sreq::ParseResult parsed = sreq::ParseCommandLine(args);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    std::ostringstream out, err;
    std::streambuf* const savedIn = std::cin.rdbuf(input);
    std::streambuf* const savedOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* const savedErr = std::cerr.rdbuf(err.rdbuf());
    Outcome outcome;
    outcome.exitCode = sreq::RunImport(parsed.line);
    std::cin.rdbuf(savedIn);
    std::cin.clear();
    std::cout.rdbuf(savedOut);
    std::cerr.rdbuf(savedErr);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

/* The samples the store at `uri` holds; -1 when it cannot be read. */
long long SamplesIn(const std::string& uri) {
    PGconn* conn = PQconnectdb(uri.c_str());
    PGresult* result = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, "SELECT count(*) FROM samples") : nullptr;
    const long long count = PQresultStatus(result) == PGRES_TUPLES_OK ? std::atoll(PQgetvalue(result, 0, 0)) : -1;
    PQclear(result);
    PQfinish(conn);
    return count;
}

const int kImportRows = 20000, kLossAtRow = 5000;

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

TEST_F(PgCliLostServer, AnImportWhoseConnectionTheServerEndsExits1AndKeepsNoRow) {
    std::string error;
    const std::string name = pg_test::CreateDatabase(error);
    ASSERT_FALSE(name.empty()) << error;
    const std::string uri = pg_test::SocketUri(name);
    ASSERT_TRUE(refhost::CreateStore(uri, error)) << error;
    bool ended = false;
    std::string problem;
    SampleRows rows(kImportRows, kLossAtRow, [&]() {
        // The import's connections are ended, and the call waits until they are gone.
        ended = pg_test::EndConnectionsTo(name, true, problem);
    });
    const Outcome lost = ImportInProcess({"import", "--db", uri, "samples", "-"}, &rows);
    EXPECT_TRUE(ended) << problem;
    EXPECT_EQ(lost.exitCode, 1) << "a lost connection is no fault of the input: " << lost.err;
    EXPECT_EQ(lost.out, "");
    EXPECT_EQ(Lines(lost.err).size(), 1u) << lost.err;
    EXPECT_EQ(lost.err.rfind("sreq-report: nothing imported: ", 0), 0u) << lost.err;
    EXPECT_EQ(lost.err.find("row refused"), std::string::npos) << "no row was refused: " << lost.err;
    EXPECT_EQ(SamplesIn(uri), 0) << "rows of the failed import were kept";
}

TEST_F(PgCliLostServer, AnImportWhoseServerStopsExits1) {
    pg_test::OwnCluster cluster(Path("cluster.state"));
    ASSERT_TRUE(cluster.started());
    const std::string uri = cluster.SocketUri();
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(uri, error)) << error;
    bool stopped = false;
    SampleRows rows(kImportRows, kLossAtRow, [&]() { stopped = cluster.Stop(); });
    const Outcome lost = ImportInProcess({"import", "--db", uri, "samples", "-"}, &rows);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(lost.exitCode, 1) << "a stopped server is no fault of the input: " << lost.err;
    EXPECT_EQ(lost.out, "");
    EXPECT_EQ(Lines(lost.err).size(), 1u) << lost.err;
    EXPECT_EQ(lost.err.rfind("sreq-report: nothing imported: ", 0), 0u) << lost.err;
}

}  // namespace

/* A cancel while the next batch of items is in flight (sent as the module
 * began counting the batch before it): exit 3 and the rows the module had,
 * those of the SQLite store cancelled at the same poll; the connection, its
 * batch read and its transaction ended, gives the next run the whole report. */
TEST_F(PgCliLostServer, ACancelWithTheNextBatchInFlightGivesExit3AndTheRowsTheModuleHad) {
    pg_test::OwnCluster cluster(Path("cluster.state"));
    ASSERT_TRUE(cluster.started());
    const std::string uri = cluster.SocketUri(), file = Path("lost.db");
    pg_test::WriteLostServerStore(uri);
    pg_test::WriteLostServerStore(file);
    // One thread (the next batch sent while the module counts) and workers reading ahead.
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("--threads ") + threads);
        const auto run = [threads](const std::string& store) {
            return std::vector<std::string>{"run",       "--db",    store,   "--from",   "2000-01-01T00:10:00Z",
                                            "--to",      "2000-01-01T01:30:00Z", "--now", "2000-01-02", "--format",
                                            "csv",       "-q",      "--threads", threads};
        };
        const Outcome whole = RunReportInProcess(run(uri));
        ASSERT_EQ(whole.exitCode, 0) << whole.err;
        // A Ctrl-C at the module's n-th busy call: in the first batch, with the second in flight; in the second.
        for (int64_t at : {3, 40}) {
            SCOPED_TRACE("Ctrl-C at busy call " + std::to_string(at));
            const auto pressAt = [at](int64_t calls) {
                if (calls == at) std::raise(SIGINT);
            };
            refhost::SetBusyCallback(pressAt);
            const Outcome onServer = RunReportInProcess(run(uri));
            refhost::SetBusyCallback(pressAt);
            const Outcome onFile = RunReportInProcess(run(file));
            refhost::SetBusyCallback(nullptr);
            EXPECT_EQ(onServer.exitCode, 3) << onServer.err;
            EXPECT_EQ(onFile.exitCode, 3) << onFile.err;
            EXPECT_TRUE(WithoutStoreLine(onServer.out) == WithoutStoreLine(onFile.out))
                << Lines(onServer.out).size() << " lines on the server, " << Lines(onFile.out).size() << " in the file";
            EXPECT_LT(Lines(onServer.out).size(), Lines(whole.out).size()) << "the cancel came too late to tell";
            const Outcome again = RunReportInProcess(run(uri));
            EXPECT_EQ(again.exitCode, 0) << again.err;
            EXPECT_TRUE(again.out == whole.out);
        }
    }
}
