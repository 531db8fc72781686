/* The PostgreSQL store against the SQLite store: the same generated data
 * sets (shared subgroups, reassignments, limit versions, deleted samples,
 * list groups) written into both through the StoreWriter, the same reports
 * run by the loaded module over each, and the rows compared byte for byte. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "data_set_writer.h"
#include "store_fixture.h"
#include "differential_data.h"
#include "module_loader.h"
#include "test_server.h"

namespace {

using differential::DataSet;
using differential::DataSetWriter;
using differential::FirstDifference;

/* Creates the store at `where` and writes the data set into it. */
void FillStore(const std::string& where, const DataSet& data) {
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(where, error)) << error;
    refhost::StoreWriter writer;
    ASSERT_TRUE(writer.Open(where, error) && writer.Begin(error)) << error;
    DataSetWriter(writer).Write(data);
    ASSERT_TRUE(writer.Commit(error)) << error;
}

std::vector<ComplianceRow> RunOn(LoadedModule& module, void* database, const differential::Run& run,
                                 int32_t& result) {
    refhost::SelectionRequest spec;
    spec.items = run.items;
    spec.scopes = run.scopes;
    spec.characteristics = run.characteristics;
    spec.scopeGroup = run.scopeGroup;
    spec.characteristicGroup = run.characteristicGroup;
    void* selection = refhost::CreateSelection(spec);
    std::vector<ComplianceRow> rows = module.Report(database, run.options, selection, result);
    refhost::DestroySelection(selection);
    return rows;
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
        int32_t expectedResult = 0, result = 0;
        const std::vector<ComplianceRow> expected = RunOn(module, sqlite, run, expectedResult);
        const std::vector<ComplianceRow> rows = RunOn(module, server, run, result);
        ASSERT_FALSE(refhost::StoreErrorOf(server).failed())
            << refhost::DescribeStoreError(refhost::StoreErrorOf(server));
        EXPECT_EQ(result, expectedResult);
        const bool same = rows.size() == expected.size() &&
                          (rows.empty() || std::memcmp(rows.data(), expected.data(), rows.size() * sizeof rows[0]) == 0);
        EXPECT_TRUE(same) << "first difference: " << FirstDifference(expected, rows);
        for (const ComplianceRow& row : rows) detailRows += row.isSummary == 0;
    }
    EXPECT_GT(detailRows, 50u) << "the data set exercises too little";
    EXPECT_GT(refhost::TrafficOf(server).itemsReadAhead, 0) << "no item was answered from its records read ahead";
}

INSTANTIATE_TEST_SUITE_P(Seeds, PgDifferential, ::testing::Values(1u, 2u, 3u, 20260131u));

}  // namespace
