/* A server that goes away while a report reads it: the connection keeps the
 * error, so the host program shows it instead of the rows. Both the report's
 * own connection ended by the server and the whole server stopped. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "module_loader.h"
#include "reference_host.h"
#include "store_fixture.h"
#include "test_server.h"

namespace {

/* More items than one exchange reads ahead, with a few samples each,
 * written at `uri`. */
const int kItems = 80;

void WriteItems(const std::string& uri) {
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(uri, error)) << error;
    refhost::StoreWriter writer;
    ASSERT_TRUE(writer.Open(uri, error) && writer.Begin(error)) << error;
    const auto row = [&writer](const std::string& table, const Row& fields) { InsertRow(writer, table, fields); };
    for (int item = 1; item <= kItems; ++item) {
        const std::string id = std::to_string(item);
        row("assignments", {{"item_id", id}, {"requirement_set_id", "1"}, {"scope_id", "1"}, {"effective_time", "1000"}});
        row("requirements", {{"requirement_id", id}, {"scope_id", "1"}, {"item_id", id}, {"requirement_set_id", "1"},
                             {"sampling_period", "100"}});
        row("characteristic_links", {{"requirement_id", id}, {"characteristic_id", "1"}});
        for (int t = 1000; t < 3000; t += 120)
            row("samples", {{"sample_time", std::to_string(t)}, {"scope_id", "1"}, {"item_id", id},
                            {"characteristic_id", "1"}, {"value", "2.5"}});
    }
    ASSERT_TRUE(writer.Commit(error)) << error;
}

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
    options.maxItems = kItems;
    rows = module.Report(store, options, nullptr, result).size();
    refhost::UnpinClock();
    refhost::SetBusyCallback(nullptr);
    const refhost::StoreError failure = refhost::StoreErrorOf(store);
    refhost::CloseStore(store);
    EXPECT_GE(calls, 3) << "the server was not lost during the report";
    return failure;
}

TEST(PgServerLoss, AConnectionEndedByTheServerIsAStoreError) {
    std::string error;
    const std::string name = pg_test::CreateDatabase(error);
    ASSERT_FALSE(name.empty()) << error;
    WriteItems(pg_test::SocketUri(name));
    size_t rows = 0;
    const refhost::StoreError failure = ReportLosingTheServer(
        pg_test::SocketUri(name),
        [&name]() {
            std::string problem;
            EXPECT_TRUE(pg_test::AdminSql(name,
                                          "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                                              name + "' AND pid <> pg_backend_pid()",
                                          problem))
                << problem;
        },
        rows);
    ASSERT_TRUE(failure.failed()) << "a report that lost its server looks complete (" << rows << " rows)";
    EXPECT_EQ(failure.backend, "PostgreSQL");
    EXPECT_TRUE(failure.code == "57P01" || failure.code == "08006") << failure.code;
    EXPECT_EQ(refhost::DescribeStoreError(failure).find('\n'), std::string::npos);
}

TEST(PgServerLoss, AServerStoppedMidReportIsAStoreError) {
    // A cluster of this test's own, so that stopping it leaves the others' alone.
    const std::string state = TempPath("own-cluster.state");
    const std::string script = std::string("bash ") + PG_CLUSTER_SCRIPT;
    ASSERT_EQ(std::system((script + " start '" + state + "' >/dev/null").c_str()), 0);
    std::map<std::string, std::string> cluster;
    {
        std::ifstream file(state);
        std::string line;
        while (std::getline(file, line)) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos) cluster[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    const std::string uri = cluster["PG_SOCKET_URI"];
    WriteItems(uri);
    size_t rows = 0;
    bool stopped = false;
    const refhost::StoreError failure = ReportLosingTheServer(
        uri, [&]() { stopped = std::system((script + " stop '" + state + "'").c_str()) == 0; }, rows);
    std::system((script + " stop '" + state + "'").c_str());  // also when the test failed before the stop
    EXPECT_TRUE(stopped);
    ASSERT_TRUE(failure.failed()) << "a report whose server stopped looks complete (" << rows << " rows)";
    EXPECT_EQ(failure.backend, "PostgreSQL");
    EXPECT_EQ(refhost::DescribeStoreError(failure).find('\n'), std::string::npos);
}

}  // namespace
