/* The PostgreSQL store against the SQLite store: the same generated data
 * sets (shared subgroups, reassignments, limit versions, deleted samples,
 * list groups) written into both through the StoreWriter, the same reports
 * run by the loaded module over each, and the rows compared byte for byte. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "data_set_writer.h"
#include "store_fixture.h"
#include "differential_data.h"
#include "differential_runs.h"
#include "module_loader.h"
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

class PgDifferential : public ::testing::TestWithParam<uint64_t> {
protected:
    void TearDown() override {
        refhost::CloseStore(sqlite);
        refhost::CloseStore(server);
        refhost::UnpinClock();
        std::remove(sqlitePath.c_str());
    }
    std::string sqlitePath;
    void* sqlite = nullptr;
    void* server = nullptr;
};

TEST_P(PgDifferential, PostgresStoreGivesTheSqliteStoresRowsByteForByte) {
    const DataSet data = differential::Generate(GetParam());
    std::string error;
    const std::string database = pg_test::CreateDatabase(error);
    ASSERT_FALSE(database.empty()) << error;
    sqlitePath = TempPath("pg_differential.db");
    FillStore(sqlitePath, data);
    FillStore(pg_test::SocketUri(database), data);
    sqlite = refhost::OpenStoreForReport(sqlitePath, error);
    ASSERT_NE(sqlite, nullptr) << error;
    server = refhost::OpenStoreForReport(pg_test::SocketUri(database), error);
    ASSERT_NE(server, nullptr) << error;
    LoadedModule module;
    ASSERT_TRUE(module.ok()) << module.error();
    refhost::PinClock(differential::kNow);

    size_t detailRows = 0;
    for (const differential::Run& run : differential::Runs()) {
        SCOPED_TRACE(run.name);
        const RunRows expected = differential::RunOn(module, sqlite, run);
        const RunRows made = differential::RunOn(module, server, run);
        ASSERT_FALSE(refhost::StoreErrorOf(server).failed())
            << refhost::DescribeStoreError(refhost::StoreErrorOf(server));
        differential::ExpectSameRows(expected, made);
        detailRows += differential::DetailRows(made);
    }
    EXPECT_GT(detailRows, 50u) << "the data set exercises too little";
    EXPECT_GT(refhost::TrafficOf(server).itemsReadAhead, 0) << "no item was answered from its records read ahead";
}

INSTANTIATE_TEST_SUITE_P(Seeds, PgDifferential, ::testing::Values(1u, 2u, 3u, 20260131u));

/* Grid plants: every time on a coarse grid, so that samples lie exactly on
 * due bounds and window bounds, assignments start at sample times, limit
 * versions take effect at sample times and sample ids run against the
 * times. The same CSV files are imported into both stores, and each
 * store's rows must be the rows of the engine over the in-memory test
 * store, byte for byte. */
class GridPlant : public ::testing::TestWithParam<uint64_t> {
protected:
    void TearDown() override {
        refhost::CloseStore(sqlite);
        refhost::CloseStore(server);
        refhost::UnpinClock();
        for (const std::string& file : files) std::remove(file.c_str());
    }
    /* Creates the store at `where` and imports every CSV file into it. */
    void ImportInto(const std::string& where, const std::map<std::string, std::string>& csvs) {
        std::string error;
        ASSERT_TRUE(refhost::CreateStore(where, error)) << error;
        for (const auto& csv : csvs)
            ASSERT_GE(refhost::ImportCsv(where, csv.first, csv.second, error), 0) << csv.second << ": " << error;
    }
    std::vector<std::string> files;
    void* sqlite = nullptr;
    void* server = nullptr;
};

TEST_P(GridPlant, BothStoresImportingTheSameCsvsGiveTheTestStoresRows) {
    const std::vector<differential::Run> runs = differential::Runs();
    const std::string referencePath = TempPath("grid_reference.rows");
    const std::string sqlitePath = TempPath("grid_plant.db");
    files = {referencePath, sqlitePath};
    std::vector<RunRows> reference;
    ASSERT_TRUE(differential::ReferenceRows("--grid " + std::to_string(GetParam()), referencePath, runs.size(),
                                            reference))
        << "no reference rows in " << referencePath;
    const std::map<std::string, std::string> csvs =
        differential::WriteCsvFiles(differential::GenerateGrid(GetParam()), TempPath("grid_plant_"));
    for (const auto& csv : csvs) files.push_back(csv.second);
    std::string error;
    const std::string database = pg_test::CreateDatabase(error);
    ASSERT_FALSE(database.empty()) << error;
    ImportInto(sqlitePath, csvs);
    ImportInto(pg_test::SocketUri(database), csvs);
    sqlite = refhost::OpenStoreForReport(sqlitePath, error);
    ASSERT_NE(sqlite, nullptr) << error;
    server = refhost::OpenStoreForReport(pg_test::SocketUri(database), error);
    ASSERT_NE(server, nullptr) << error;
    LoadedModule module;
    ASSERT_TRUE(module.ok()) << module.error();
    refhost::PinClock(differential::kNow);

    size_t detailRows = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].name);
        for (void* store : {sqlite, server}) {
            SCOPED_TRACE(store == sqlite ? "SQLite" : "PostgreSQL");
            const RunRows made = differential::RunOn(module, store, runs[i]);
            ASSERT_FALSE(refhost::StoreErrorOf(store).failed())
                << refhost::DescribeStoreError(refhost::StoreErrorOf(store));
            differential::ExpectSameRows(reference[i], made);
            detailRows += differential::DetailRows(made);
        }
    }
    EXPECT_GT(detailRows, 100u) << "the grid plant exercises too little";
    EXPECT_GT(refhost::TrafficOf(server).itemsReadAhead, 0) << "no item was answered from its records read ahead";
}

INSTANTIATE_TEST_SUITE_P(Seeds, GridPlant, ::testing::Values(1u, 2u, 3u, 4u, 20270101u));

}  // namespace
