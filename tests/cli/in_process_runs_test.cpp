/* sreq-report's report command run inside this process, where the test
 * controls what the program cannot be asked for from outside: the SQLite VFS
 * its store is read through (reads that fail at any point of a report) and
 * Ctrl-C arriving during a run. The fixture database is built by the real
 * program, as in the other command-line tests. */
#include <csignal>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "cli_harness.h"
#include "commands.h"
#include "in_process_report.h"
#include "failing_vfs.h"
#include "reference_host.h"
#include "reference_host_testing.h"

namespace {

class InProcessRuns : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        ::setenv("TOVSREQ_MODULE", SREQ_REPORT_MODULE, 1);
        failing_vfs::Register();
        database = BuildFixtureDatabase();
    }
    void TearDown() override {
        failing_vfs::FailReads(failing_vfs::Failing::None);
        refhost::ThrowInHostCall(0);
        refhost::RefuseGlobalAllocation(0);
        refhost::SetBusyCallback(nullptr);
        CliTest::TearDown();
    }

    /* Runs `sreq-report ARGS` here, its store read through `vfs`. */
    Outcome RunHere(const std::vector<std::string>& args, const char* vfs = nullptr) {
        return RunReportInProcess(args, vfs);
    }

    /* The scratch directory's files besides the database. */
    std::vector<std::string> OtherFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            if (entry.path() != database) names.push_back(entry.path().filename());
        return names;
    }

    std::string database;
};

TEST_F(InProcessRuns, EveryFailedReadGivesTheCleanReportOrAStoreError) {
    const std::string report = Path("report.out");
    struct Case {
        const char* what;
        failing_vfs::Failing mode;
        std::vector<std::string> output;
    };
    const Case cases[] = {
        {"every read from the n-th on, table on stdout", failing_vfs::Failing::FromNth, {}},
        {"only the n-th read, table on stdout", failing_vfs::Failing::OnlyNth, {}},
        {"every read from the n-th on, CSV to a file", failing_vfs::Failing::FromNth, {"--format", "csv", "-o", report}},
        {"only the n-th read, JSON to a file", failing_vfs::Failing::OnlyNth, {"--format", "json", "-o", report}},
    };
    for (const Case& c : cases) {
        for (const char* threads : {"1", "4"}) {  // the module's thread alone; and workers reading ahead
            SCOPED_TRACE(std::string(c.what) + ", --threads " + threads);
            std::vector<std::string> options = c.output;
            options.insert(options.end(), {"--threads", threads});
            const std::vector<std::string> args = FixtureRun(database, options);
            const bool toFile = !c.output.empty();
            failing_vfs::FailReads(failing_vfs::Failing::None);
            const Outcome clean = RunHere(args, failing_vfs::kName);
            ASSERT_EQ(clean.exitCode, 0) << clean.err;
            const int64_t reads = failing_vfs::Reads();
            ASSERT_GT(reads, 0) << "the store was not read through the VFS";
            const std::string cleanReport = toFile ? ReadFile(report) : clean.out;
            ASSERT_NE(cleanReport.find("detail"), std::string::npos) << cleanReport;
            std::filesystem::remove(report);

            int64_t failedRuns = 0;
            for (int64_t n = 1; n <= reads; ++n) {
                SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(reads));
                failing_vfs::FailReads(c.mode, n);
                const Outcome outcome = RunHere(args, failing_vfs::kName);
                if (failing_vfs::FailedReads() == 0) {
                    // A run that made fewer reads than the clean one (with workers, which connection reads a
                    // page varies from run to run) must still be the clean report.
                    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
                    EXPECT_EQ(toFile ? ReadFile(report) : outcome.out, cleanReport);
                    std::filesystem::remove(report);
                    continue;
                }
                if (outcome.exitCode == 0) {
                    EXPECT_EQ(toFile ? ReadFile(report) : outcome.out, cleanReport) << "a failed read changed the report";
                    EXPECT_EQ(outcome.err, clean.err);
                    std::filesystem::remove(report);
                    continue;
                }
                ++failedRuns;
                EXPECT_EQ(outcome.exitCode, 1);
                EXPECT_EQ(outcome.out, "");
                EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
                EXPECT_EQ(outcome.err.find("sreq-report: store error: " + database + ": SQLite error 266: disk I/O error"),
                          0u)
                    << outcome.err;
                EXPECT_EQ(OtherFiles(), std::vector<std::string>{}) << "an output file was left behind";
            }
            EXPECT_GT(failedRuns, 0) << "no failed read reached the report";
        }
    }
}

TEST_F(InProcessRuns, RunsAfterACtrlCAreNotCancelled) {
    const std::vector<std::string> args = FixtureRun(database, {"--format", "csv"});
    const Outcome clean = RunHere(args);
    ASSERT_EQ(clean.exitCode, 0) << clean.err;

    // One Ctrl-C as the first run gets busy (a second would end the program): it is cancelled.
    bool pressed = false;
    refhost::SetBusyCallback([&pressed](int64_t) {
        if (!pressed) std::raise(SIGINT);
        pressed = true;
    });
    const Outcome interrupted = RunHere(args);
    EXPECT_EQ(interrupted.exitCode, 3) << interrupted.err;
    EXPECT_NE(interrupted.err.find("cancelled"), std::string::npos) << interrupted.err;
    EXPECT_NE(interrupted.out, clean.out);

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + " after the Ctrl-C");
        const Outcome next = RunHere(args);
        EXPECT_EQ(next.exitCode, 0) << next.err;
        EXPECT_EQ(next.out, clean.out);
    }
}

/* A run whose host functions fail is no report: exit 1, one line naming
 * the failure, no output and no file left behind. */
void ExpectFailedRun(const Outcome& outcome, const std::vector<std::string>& otherFiles) {
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
    EXPECT_EQ(otherFiles, std::vector<std::string>{}) << "an output file was left behind";
}

/* Each host function call of a whole run, in turn, meets a std::bad_alloc
 * inside the host library (as a large fetch or a limit set can). None may
 * unwind through the module: the run returns, and the failure is a store
 * error or an allocation refused, never a report. */
TEST_F(InProcessRuns, AnExceptionInAnyHostFunctionEndsTheRunAsAFailure) {
    const std::string report = Path("report.json");
    const std::vector<std::string> args = FixtureRun(database, {"--format", "json", "-o", report});
    refhost::ThrowInHostCall(0);
    const Outcome clean = RunHere(args);
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    std::filesystem::remove(report);
    const int64_t calls = refhost::HostCalls();
    ASSERT_GT(calls, 50) << "the run made few host calls";

    int64_t storeErrors = 0, outOfMemory = 0;
    for (int64_t n = 1; n <= calls; ++n) {
        SCOPED_TRACE("host call " + std::to_string(n) + " of " + std::to_string(calls));
        refhost::ThrowInHostCall(n);
        const Outcome outcome = RunHere(args);
        ASSERT_GE(refhost::HostCalls(), n) << "the run never came to the failing call";
        ExpectFailedRun(outcome, OtherFiles());
        if (outcome.err.find("sreq-report: store error: " + database + ": SQLite error 7: out of memory in ") == 0)
            ++storeErrors;
        else if (outcome.err == "sreq-report: out of memory: the report is incomplete\n")
            ++outOfMemory;
        else
            ADD_FAILURE() << "unexpected message: " << outcome.err;
    }
    EXPECT_GT(storeErrors, 0) << "no record store call failed";
    EXPECT_GT(outOfMemory, 0) << "no service call failed";
    refhost::ThrowInHostCall(0);
    const Outcome after = RunHere(args);
    EXPECT_EQ(after.exitCode, 0) << after.err;
}

/* Global memory refused at each allocation of a run: the module carries on
 * without what it could not allocate, so the run is no complete report. */
TEST_F(InProcessRuns, ARefusedAllocationMakesTheReportIncomplete) {
    const std::vector<std::string> args = FixtureRun(database, {"--format", "csv"});
    refhost::RefuseGlobalAllocation(0);
    const Outcome clean = RunHere(args);
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    const int64_t allocations = refhost::GlobalAllocations();
    ASSERT_GT(allocations, 2);
    for (const bool fromThenOn : {false, true}) {
        for (int64_t n = 1; n <= allocations; ++n) {
            SCOPED_TRACE((fromThenOn ? "every allocation from " : "only allocation ") + std::to_string(n) + " of " +
                         std::to_string(allocations));
            refhost::RefuseGlobalAllocation(n, fromThenOn);
            const Outcome outcome = RunHere(args);
            ExpectFailedRun(outcome, OtherFiles());
            EXPECT_EQ(outcome.err, "sreq-report: out of memory: the report is incomplete\n");
        }
    }
    refhost::RefuseGlobalAllocation(0);
    const Outcome after = RunHere(args);
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, clean.out);
}

}  // namespace
