/* The module's global memory under sreq-report.exe on Windows: kernel32's
 * GlobalAlloc and GlobalReAlloc, watched through the loaded module's import
 * table. A refused block makes the run no report: the command line says
 * "out of memory" and exits 1, as on Linux. Runs beside the module and the
 * host DLLs in bin/. */
#include <windows.h>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "reference_host.h"
#include "reference_host_testing.h"

namespace {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

/* The command line run in this process, its stdout and stderr taken. */
Outcome RunHere(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    std::streambuf* const savedOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* const savedErr = std::cerr.rdbuf(err.rdbuf());
    Outcome outcome;
    outcome.exitCode = sreq::RunCommandLine(args);
    std::cout.rdbuf(savedOut);
    std::cerr.rdbuf(savedErr);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

std::string TemporaryStore() {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "sreq-allocations-" + std::to_string(GetCurrentProcessId()) + ".db";
    DeleteFileA(path.c_str());
    return path;
}

TEST(ModuleAllocations, ARefusedBlockMakesTheRunNoReport) {
    const std::string store = TemporaryStore();
    ASSERT_EQ(RunHere({"demo", "--db", store, "-q"}).exitCode, 0);
    const std::vector<std::string> run = {"run", "--db", store, "--from", "2026-01-19T00:00:00Z", "--to",
                                          "2026-01-26T00:00:00Z", "--now", "2026-01-26T08:00:00Z", "--format", "csv"};
    refhost::RefuseGlobalAllocation(0);
    const Outcome clean = RunHere(run);
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    const int64_t allocations = refhost::GlobalAllocations();
    ASSERT_GT(allocations, 2) << "the module's GlobalAlloc and GlobalReAlloc are not watched";
    struct Case {
        int64_t n;
        bool fromThenOn;
    };
    const Case cases[] = {{1, false}, {allocations / 2, false}, {allocations, false}, {allocations / 2, true}};
    for (const Case& refused : cases) {
        SCOPED_TRACE((refused.fromThenOn ? "every allocation from " : "only allocation ") +
                     std::to_string(refused.n) + " of " + std::to_string(allocations));
        refhost::RefuseGlobalAllocation(refused.n, refused.fromThenOn);
        const Outcome outcome = RunHere(run);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "sreq-report: out of memory: the report is incomplete\n");
    }
    refhost::RefuseGlobalAllocation(0);
    const Outcome after = RunHere(run);
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, clean.out);
    DeleteFileA(store.c_str());
}

}  // namespace
