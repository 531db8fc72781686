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
#include "module_loader.h"
#include "store_fixture.h"

namespace {

using differential::DataSet;
using differential::FirstDifference;

/* The rows of every run as the reference program wrote them. */
struct ReferenceRun {
    int32_t result;
    std::vector<ComplianceRow> rows;
};

// The reference program writes its structs raw and without a header, so this reads them back in
// the same order: result, row count, rows. Both programs must therefore agree on the layout of
// ComplianceRow and on the number of runs. A short file or a negative count gives false. Runs are
// appended, so the caller passes an empty vector.
bool ReadReference(const std::string& path, size_t runs, std::vector<ReferenceRun>& reference) {
    std::ifstream file(path, std::ios::binary);
    for (size_t i = 0; i < runs; ++i) {
        ReferenceRun run;
        int32_t copied = 0;
        if (!file.read(reinterpret_cast<char*>(&run.result), sizeof run.result) ||
            !file.read(reinterpret_cast<char*>(&copied), sizeof copied) || copied < 0)
            return false;
        run.rows.resize(static_cast<size_t>(copied));
        if (copied > 0 && !file.read(reinterpret_cast<char*>(run.rows.data()),
                       static_cast<std::streamsize>(run.rows.size() * sizeof(ComplianceRow))))
            return false;
        reference.push_back(run);
    }
    // Bytes left over mean that the writer made more runs or rows than this side expects, so they
    // count as an unreadable file too.
    return file.peek() == std::char_traits<char>::eof();
}

class Differential : public ::testing::TestWithParam<uint64_t> {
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
    const uint64_t seed = GetParam();
    const std::vector<differential::Run> runs = differential::Runs();
    const std::string referenceRows = TempPath("reference.rows");
    const std::string storePath = TempPath("differential.db");
    // Set before either file exists, so that TearDown removes whatever an early ASSERT leaves
    // behind.
    files = {referenceRows, storePath};

    const std::string command =
        std::string(REFERENCE_PATH) + " " + std::to_string(seed) + " '" + referenceRows + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<ReferenceRun> reference;
    ASSERT_TRUE(ReadReference(referenceRows, runs.size(), reference)) << "unreadable " << referenceRows;

    // The reference process calls Generate with the same seed, so the comparison holds only while
    // Generate depends on nothing but its argument.
    const DataSet data = differential::Generate(seed);
    size_t deleted = 0;
    for (const SampleRecord& sample : data.samples) deleted += sample.deleted != 0;
    // The reference skips deleted samples while this store receives them, so equal rows show that
    // the store leaves them out. Without a deleted sample the test would not cover that.
    ASSERT_GT(deleted, 0u) << "the data set has no deleted samples to leave out";
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(storePath, error)) << error;
    {
        // The block ends the writer's life before the store is opened for the report.
        refhost::StoreWriter writer;
        ASSERT_TRUE(writer.Open(storePath, error) && writer.Begin(error)) << error;
        differential::DataSetWriter(writer).Write(data);
        ASSERT_TRUE(writer.Commit(error)) << error;
    }
    void* database = refhost::OpenStoreForReport(storePath, error);
    ASSERT_NE(database, nullptr) << error;
    LoadedModule module;
    ASSERT_TRUE(module.ok()) << module.error();
    // The reference pins its own clock to the same kNow; a different time here could change the
    // rows.
    refhost::PinClock(differential::kNow);

    size_t detailRows = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].name);
        refhost::SelectionRequest spec;
        spec.items = runs[i].items;
        spec.scopes = runs[i].scopes;
        spec.characteristics = runs[i].characteristics;
        spec.scopeGroup = runs[i].scopeGroup;
        spec.characteristicGroup = runs[i].characteristicGroup;
        void* selection = refhost::CreateSelection(spec);
        int32_t result = 0;
        const std::vector<ComplianceRow> rows = module.Report(database, runs[i].options, selection, result);
        refhost::DestroySelection(selection);
        // Checked for every run, so that a failed read is not mistaken for a report with fewer
        // rows.
        EXPECT_FALSE(refhost::StoreErrorOf(database).failed())
            << refhost::DescribeStoreError(refhost::StoreErrorOf(database));

        EXPECT_EQ(result, reference[i].result);
        // The sizes are compared first, which keeps memcmp within both buffers, and empty vectors,
        // whose data() may be null, skip it.
        const bool same = rows.size() == reference[i].rows.size() &&
                          (rows.empty() || std::memcmp(rows.data(), reference[i].rows.data(),
                                                       rows.size() * sizeof(ComplianceRow)) == 0);
        EXPECT_TRUE(same) << "first difference: " << FirstDifference(reference[i].rows, rows);
        for (const ComplianceRow& row : rows) detailRows += row.isSummary == 0;
    }
    // Two empty reports would also be equal. The sum over all runs shows that real detail rows
    // were compared.
    EXPECT_GT(detailRows, 50u) << "the data set exercises too little";
    refhost::CloseStore(database);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Differential, ::testing::Values(1u, 2u, 3u, 20260131u));

}  // namespace
