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
