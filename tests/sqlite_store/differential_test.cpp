/* The SQLite side of the differential test: the same generated data set
 * written into a SQLite store through the StoreWriter, the same reports run
 * by the loaded module, and the rows compared byte for byte with those of
 * the engine over the in-memory test store (differential_reference). */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "data_set_writer.h"
#include "differential_data.h"
#include "differential_runs.h"
#include "module_loader.h"
#include "report_threads.h"
#include "store_fixture.h"

namespace {

using differential::DataSet;
using differential::RunRows;

/* A seed, and the report's threads (with the worker reading ahead or without). */
class Differential : public ::testing::TestWithParam<std::tuple<uint64_t, int32_t>> {
protected:
    // Runs after a failed ASSERT as well, so the pinned clock does not leak into the next test of
    // the process.
    void TearDown() override {
        refhost::UnpinClock();
        for (const std::string& file : files) std::remove(file.c_str());
    }
    std::vector<std::string> files;
};

TEST_P(Differential, SqliteStoreGivesTheTestStoresRowsByteForByte) {
    const uint64_t seed = std::get<0>(GetParam());
    const report_threads::ThreadsForStores threads(std::get<1>(GetParam()));
    const std::vector<differential::Run> runs = differential::Runs();
    const std::string referenceRows = TempPath("reference.rows");
    const std::string storePath = TempPath("differential.db");
    files = {referenceRows, storePath};

    std::vector<RunRows> reference;
    ASSERT_TRUE(differential::ReferenceRows(std::to_string(seed), referenceRows, runs.size(), reference))
        << "no reference rows in " << referenceRows;

    const DataSet data = differential::Generate(seed);
    size_t deleted = 0;
    for (const SampleRecord& sample : data.samples) deleted += sample.deleted != 0;
    ASSERT_GT(deleted, 0u) << "the data set has no deleted samples to leave out";
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(storePath, error)) << error;
    {
        refhost::StoreWriter writer;
        ASSERT_TRUE(writer.Open(storePath, error) && writer.Begin(error)) << error;
        differential::DataSetWriter(writer).Write(data);
        ASSERT_TRUE(writer.Commit(error)) << error;
    }
    void* database = refhost::OpenStoreForReport(storePath, error);
    ASSERT_NE(database, nullptr) << error;
    LoadedModule module;
    ASSERT_TRUE(module.ok()) << module.error();
    refhost::PinClock(differential::kNow);

    size_t detailRows = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].name);
        detailRows += differential::ExpectRowsOf(module, database, runs[i], reference[i]);
    }
    EXPECT_GT(detailRows, 50u) << "the data set exercises too little";
    EXPECT_EQ(refhost::TrafficOf(database).itemsReadAhead > 0, std::get<1>(GetParam()) > 1)
        << "items read ahead on a worker: " << refhost::TrafficOf(database).itemsReadAhead;
    refhost::CloseStore(database);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Differential,
                         ::testing::Combine(::testing::Values(uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(20260131)),
                                            report_threads::BothWays()),
                         report_threads::SeedAndWayName());

}  // namespace
