/* A server that goes away while a report reads it: the connection keeps the
 * error, so the host program shows it instead of the rows. Both the report's
 * own connection ended by the server and the whole server stopped. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "lost_server.h"
#include "module_loader.h"
#include "reference_host.h"
#include "report_threads.h"
#include "store_fixture.h"
#include "test_server.h"

namespace {

/* Runs a report over `uri` and calls `loss` at the module's third busy
 * call (items begin with one). */
refhost::StoreError ReportLosingTheServer(const std::string& uri, const std::function<void()>& loss,
                                          size_t& rows) {
    LoadedModule module;
    EXPECT_TRUE(module.ok()) << module.error();
    std::string error;
    void* store = refhost::OpenStoreForReport(uri, error);
    EXPECT_NE(store, nullptr) << error;
    if (store == nullptr || !module.ok()) return refhost::StoreError();
    int64_t calls = 0;
    refhost::SetBusyCallback([&calls, &loss](int64_t) {
        if (++calls == 3) loss();
    });
    refhost::PinClock(100000);
    int32_t result = 0;
    ReportOptions options = RunOptions(500, 5000);
    options.maxItems = pg_test::kLostServerItems;
    rows = module.Report(store, options, nullptr, result).size();
    refhost::UnpinClock();
    refhost::SetBusyCallback(nullptr);
    const refhost::StoreError failure = refhost::StoreErrorOf(store);
    refhost::CloseStore(store);
    EXPECT_GE(calls, 3) << "the server was not lost during the report";
    return failure;
}

/* The report's threads: the loss meets the module's own question, or the worker's read ahead. */
class PgServerLoss : public ::testing::TestWithParam<int32_t> {
protected:
    report_threads::ThreadsForStores threads{GetParam()};
};

TEST_P(PgServerLoss, AConnectionEndedByTheServerIsAStoreError) {
    std::string error;
    const std::string name = pg_test::CreateDatabase(error);
    ASSERT_FALSE(name.empty()) << error;
    pg_test::WriteLostServerStore(pg_test::SocketUri(name));
    size_t rows = 0;
    const refhost::StoreError failure = ReportLosingTheServer(
        pg_test::SocketUri(name),
        [&name]() {
            std::string problem;
            EXPECT_TRUE(pg_test::EndConnectionsTo(name, false, problem)) << problem;
        },
        rows);
    ASSERT_TRUE(failure.failed()) << "a report that lost its server looks complete (" << rows << " rows)";
    EXPECT_EQ(failure.backend, "PostgreSQL");
    EXPECT_TRUE(failure.code == "57P01" || failure.code == "08006") << failure.code;
    EXPECT_EQ(refhost::DescribeStoreError(failure).find('\n'), std::string::npos);
}

TEST_P(PgServerLoss, AServerStoppedMidReportIsAStoreError) {
    // A cluster of this test's own, so that stopping it leaves the others' alone.
    pg_test::OwnCluster cluster(TempPath("own-cluster.state"));
    ASSERT_TRUE(cluster.started());
    pg_test::WriteLostServerStore(cluster.SocketUri());
    size_t rows = 0;
    bool stopped = false;
    const refhost::StoreError failure =
        ReportLosingTheServer(cluster.SocketUri(), [&]() { stopped = cluster.Stop(); }, rows);
    EXPECT_TRUE(stopped);
    ASSERT_TRUE(failure.failed()) << "a report whose server stopped looks complete (" << rows << " rows)";
    EXPECT_EQ(failure.backend, "PostgreSQL");
    EXPECT_EQ(refhost::DescribeStoreError(failure).find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ways, PgServerLoss, report_threads::BothWays(),
                         [](const ::testing::TestParamInfo<int32_t>& info) { return report_threads::Named(info.param); });

}  // namespace
