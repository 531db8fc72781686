/* The PostgreSQL store against the SQLite store: the same generated data
 * sets (shared subgroups, reassignments, limit versions, deleted samples,
 * list groups) written into both through the StoreWriter, the same reports
 * run by the loaded module over each, and the rows compared byte for byte;
 * and both against the in-memory test store on grid plants, where times
 * meet. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data_set_writer.h"
#include "store_fixture.h"
#include "differential_data.h"
#include "differential_runs.h"
#include "lost_server.h"
#include "module_loader.h"
#include "report_threads.h"
#include "test_server.h"

namespace {

using differential::DataSet;
using differential::DataSetWriter;
using differential::RunRows;

/* Creates the store at `where` and writes the data set into it. */
void FillStore(const std::string& where, const DataSet& data) {
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(where, error)) << error;
    refhost::StoreWriter writer;
    ASSERT_TRUE(writer.Open(where, error) && writer.Begin(error)) << error;
    DataSetWriter(writer).Write(data);
    ASSERT_TRUE(writer.Commit(error)) << error;
}

/* Creates the store at `where` and imports every CSV file into it. */
void ImportInto(const std::string& where, const std::map<std::string, std::string>& csvs) {
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(where, error)) << error;
    for (const auto& csv : csvs)
        ASSERT_GE(refhost::ImportCsv(where, csv.first, csv.second, error), 0) << csv.second << ": " << error;
}

/* A SQLite store file and a fresh database of the cluster filled alike and
 * open for reports, the module loaded and the clock pinned for the runs; a
 * seed, and the report's threads (with the worker reading ahead or without). */
class StorePair : public ::testing::TestWithParam<std::tuple<uint64_t, int32_t>> {
protected:
    uint64_t Seed() const { return std::get<0>(GetParam()); }
    bool WithWorker() const { return std::get<1>(GetParam()) > 1; }
    void TearDown() override {
        refhost::CloseStore(sqlite);
        refhost::CloseStore(server);
        refhost::UnpinClock();
        refhost::SetReportThreads(0);
        for (const std::string& file : files) std::remove(file.c_str());
    }
    /* `fill` creates and fills the store it is given, the file's and the server's. */
    void OpenBoth(const std::function<void(const std::string& where)>& fill) {
        std::string error;
        const std::string database = pg_test::CreateDatabase(error);
        ASSERT_FALSE(database.empty()) << error;
        const std::string sqlitePath = TempPath("store_pair.db");
        files.push_back(sqlitePath);
        ASSERT_NO_FATAL_FAILURE(fill(sqlitePath));
        ASSERT_NO_FATAL_FAILURE(fill(pg_test::SocketUri(database)));
        refhost::SetReportThreads(std::get<1>(GetParam()));
        sqlite = refhost::OpenStoreForReport(sqlitePath, error);
        ASSERT_NE(sqlite, nullptr) << error;
        server = refhost::OpenStoreForReport(pg_test::SocketUri(database), error);
        ASSERT_NE(server, nullptr) << error;
        ASSERT_TRUE(module.ok()) << module.error();
        refhost::PinClock(differential::kNow);
    }
    LoadedModule module;
    std::vector<std::string> files;
    void* sqlite = nullptr;
    void* server = nullptr;
};

using PgDifferential = StorePair;

TEST_P(PgDifferential, PostgresStoreGivesTheSqliteStoresRowsByteForByte) {
    const DataSet data = differential::Generate(Seed());
    ASSERT_NO_FATAL_FAILURE(OpenBoth([&data](const std::string& where) { FillStore(where, data); }));
    size_t detailRows = 0;
    for (const differential::Run& run : differential::Runs()) {
        SCOPED_TRACE(run.name);
        detailRows += differential::ExpectRowsOf(module, server, run, differential::RunOn(module, sqlite, run));
    }
    EXPECT_GT(detailRows, 50u) << "the data set exercises too little";
    EXPECT_GT(refhost::TrafficOf(server).itemsReadAhead, 0) << "no item was answered from its records read ahead";
    EXPECT_EQ(refhost::TrafficOf(sqlite).itemsReadAhead > 0, WithWorker());
}

INSTANTIATE_TEST_SUITE_P(Seeds, PgDifferential,
                         ::testing::Combine(::testing::Values(uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(20260131)),
                                            report_threads::BothWays()),
                         report_threads::SeedAndWayName());

/* Grid plants: every time on a coarse grid, so that samples lie exactly on
 * due bounds and window bounds, assignments start at sample times, limit
 * versions take effect at sample times and sample ids run against the
 * times. The same CSV files are imported into both stores, and each
 * store's rows must be the rows of the engine over the in-memory test
 * store, byte for byte. */
using GridPlant = StorePair;

TEST_P(GridPlant, BothStoresImportingTheSameCsvsGiveTheTestStoresRows) {
    const std::vector<differential::Run> runs = differential::Runs();
    const std::string referencePath = TempPath("grid_reference.rows");
    files.push_back(referencePath);
    std::vector<RunRows> reference;
    ASSERT_TRUE(differential::ReferenceRows("--grid " + std::to_string(Seed()), referencePath, runs.size(),
                                            reference))
        << "no reference rows in " << referencePath;
    const std::map<std::string, std::string> csvs =
        differential::WriteCsvFiles(differential::GenerateGrid(Seed()), TempPath("grid_plant_"));
    for (const auto& csv : csvs) files.push_back(csv.second);
    ASSERT_NO_FATAL_FAILURE(OpenBoth([&csvs](const std::string& where) { ImportInto(where, csvs); }));
    size_t detailRows = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].name);
        for (void* store : {sqlite, server}) {
            SCOPED_TRACE(store == sqlite ? "SQLite" : "PostgreSQL");
            detailRows += differential::ExpectRowsOf(module, store, runs[i], reference[i]);
        }
    }
    EXPECT_GT(detailRows, 100u) << "the grid plant exercises too little";
    EXPECT_GT(refhost::TrafficOf(server).itemsReadAhead, 0) << "no item was answered from its records read ahead";
    EXPECT_EQ(refhost::TrafficOf(sqlite).itemsReadAhead > 0, WithWorker());
}

INSTANTIATE_TEST_SUITE_P(Seeds, GridPlant,
                         ::testing::Combine(::testing::Values(uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(4),
                                                              uint64_t(20270101)),
                                            report_threads::BothWays()),
                         report_threads::SeedAndWayName());

}  // namespace

namespace {

/* The report's connections to its database, as the server counts them. */
int64_t ConnectionsOfTheReport(void* database) {
    int64_t connections = -1;
    std::string error;
    EXPECT_TRUE(refhost::QueryStore(
        database,
        "SELECT count(*)::text FROM pg_stat_activity WHERE datname = current_database() AND backend_type = 'client backend'",
        {}, [&connections](const std::vector<std::string>& row) { connections = std::stoll(row[0]); }, error))
        << error;
    return connections;
}

/* A run of more items than a few batches: the further workers read on
 * connections of their own, on the report's snapshot, and the rows are
 * those of one thread and of the SQLite store, byte for byte. */
TEST(PgWorkers, ARunOfManyItemsReadsOnSeveralConnectionsWithTheOneThreadRows) {
    std::string error;
    const std::string name = pg_test::CreateDatabase(error);
    ASSERT_FALSE(name.empty()) << error;
    const std::string file = TempPath("many_items.db");
    pg_test::WriteLostServerStore(pg_test::SocketUri(name));
    pg_test::WriteLostServerStore(file);
    LoadedModule module;
    ASSERT_TRUE(module.ok()) << module.error();
    ReportOptions options = RunOptions(500, 5000);
    options.maxItems = pg_test::kLostServerItems;
    refhost::PinClock(100000);
    std::vector<ComplianceRow> rows[2];
    const int32_t ways[2] = {1, 4};
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(report_threads::Named(ways[way]));
        const report_threads::ThreadsForStores threads(ways[way]);
        void* server = refhost::OpenStoreForReport(pg_test::SocketUri(name), error);
        ASSERT_NE(server, nullptr) << error;
        int32_t result = 0;
        rows[way] = module.Report(server, options, nullptr, result);
        EXPECT_FALSE(refhost::StoreErrorOf(server).failed()) << refhost::StoreErrorOf(server).message;
        EXPECT_EQ(ConnectionsOfTheReport(server), ways[way] == 1 ? 1 : 3);
        refhost::CloseStore(server);
    }
    void* sqlite = refhost::OpenStoreForReport(file, error);
    ASSERT_NE(sqlite, nullptr) << error;
    int32_t result = 0;
    const std::vector<ComplianceRow> fromFile = module.Report(sqlite, options, nullptr, result);
    refhost::CloseStore(sqlite);
    refhost::UnpinClock();
    std::remove(file.c_str());
    ASSERT_GT(rows[0].size(), static_cast<size_t>(pg_test::kLostServerItems));
    for (const std::vector<ComplianceRow>& way : rows) {
        ASSERT_EQ(way.size(), fromFile.size());
        EXPECT_EQ(std::memcmp(way.data(), fromFile.data(), fromFile.size() * sizeof fromFile[0]), 0);
    }
}

}  // namespace

namespace {

/* Samples written while a report is open are no part of it, whichever
 * connection reads them: the further workers' connections open after the
 * write, on the report's snapshot. */
TEST(PgWorkers, RowsWrittenAfterTheReportOpenedAreInNoConnectionsRead) {
    std::string error;
    const std::string name = pg_test::CreateDatabase(error);
    ASSERT_FALSE(name.empty()) << error;
    const std::string uri = pg_test::SocketUri(name);
    pg_test::WriteLostServerStore(uri);
    LoadedModule module;
    ASSERT_TRUE(module.ok()) << module.error();
    void* opened[2] = {nullptr, nullptr};
    for (int way = 0; way < 2; ++way) {
        const report_threads::ThreadsForStores threads(way == 0 ? 1 : 4);
        opened[way] = refhost::OpenStoreForReport(uri, error);
        ASSERT_NE(opened[way], nullptr) << error;
    }
    {
        refhost::StoreWriter writer;
        ASSERT_TRUE(writer.Open(uri, error) && writer.Begin(error)) << error;
        for (int item = 1; item <= pg_test::kLostServerItems; ++item)
            differential::InsertRow(writer, "samples",
                                    {{"sample_time", "1500"}, {"scope_id", "1"}, {"item_id", std::to_string(item)},
                                     {"characteristic_id", "1"}, {"value", "9.5"}});
        ASSERT_TRUE(writer.Commit(error)) << error;
    }
    ReportOptions options = RunOptions(500, 5000);
    options.maxItems = pg_test::kLostServerItems;
    refhost::PinClock(100000);
    std::vector<ComplianceRow> rows[3];
    for (int way = 0; way < 2; ++way) {
        int32_t result = 0;
        rows[way] = module.Report(opened[way], options, nullptr, result);
        EXPECT_FALSE(refhost::StoreErrorOf(opened[way]).failed()) << refhost::StoreErrorOf(opened[way]).message;
        refhost::CloseStore(opened[way]);
    }
    void* after = refhost::OpenStoreForReport(uri, error);
    ASSERT_NE(after, nullptr) << error;
    int32_t result = 0;
    rows[2] = module.Report(after, options, nullptr, result);
    refhost::CloseStore(after);
    refhost::UnpinClock();
    ASSERT_EQ(rows[1].size(), rows[0].size());
    EXPECT_EQ(std::memcmp(rows[1].data(), rows[0].data(), rows[0].size() * sizeof rows[0][0]), 0)
        << "a worker read rows written after the report opened";
    EXPECT_TRUE(rows[2].size() != rows[0].size() ||
                std::memcmp(rows[2].data(), rows[0].data(), rows[0].size() * sizeof rows[0][0]) != 0)
        << "the write changed no row: the test shows nothing";
}

}  // namespace
