/* Report cases the fuzz target turned up: every input is replayed through
 * the target's decoder and checks, and each fault it revealed has a test of
 * its own. */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "report_case.h"

namespace {

std::vector<uint8_t> ReadInput(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string Joined(const rowcheck::Findings& findings) {
    std::string text;
    for (const std::string& finding : findings) text += "\n  " + finding;
    return text;
}

TEST(ReportRegressions, EveryKeptInputRunsClean) {
    const std::filesystem::path folder = std::filesystem::path(REGRESSION_INPUTS) / "report";
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<uint8_t> input = ReadInput(entry.path());
        ASSERT_FALSE(input.empty());
        const rowcheck::Findings findings = fuzzcase::RunReportCase(input.data(), input.size());
        EXPECT_TRUE(findings.empty()) << Joined(findings);
        ++replayed;
    }
    EXPECT_GT(replayed, 0u) << "no input found in " << folder;
}

class FetchBeyondCount : public EngineTest {};

/* A store whose sample fetch reports more records than it was asked for
 * (sample_fetch_beyond_count.bin): the evaluation takes no more records than
 * the count asked for, instead of reading past the buffer. The forced fetch
 * writes nothing, so the three records evaluated are the two bounds and a
 * zero-filled slot; a fourth would be read from past the block. */
TEST_F(FetchBeyondCount, TheEvaluationReadsOnlyTheRecordsAskedFor) {
    for (int32_t reported : {4, 1000, 20000000}) {
        SCOPED_TRACE("fetch reports " + std::to_string(reported));
        Restart();
        testhost::Add(RECORD_ASSIGNMENT, testhost::Assignment(1, 100, 2, 3));
        testhost::Add(RECORD_REQUIREMENT, testhost::Requirement(4, 2, 1, 3, 0, 100));
        testhost::Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(4, 5));
        for (int32_t time : {150, 250, 350}) testhost::Add(RECORD_SAMPLE, testhost::Sample(1, 2, 5, time, time, 1.0));
        testhost::ForceQueryResult(RECORD_SAMPLE, QUERY_FETCH, reported);
        ASSERT_EQ(Process(testhost::Options(0, 1000), 1, 0, 1000), 1);
        const std::vector<ComplianceRow> rows = CopyRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].valueCount, 3) << "as many records as the count found, no more";
    }
}

}  // namespace
