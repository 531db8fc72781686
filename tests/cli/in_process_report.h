/* sreq-report's report command run inside the test program, its stdout and
 * stderr captured: for what a test must do during a run that nothing outside
 * the process can time or choose (a VFS that fails reads, a server stopped
 * mid-report). */
#ifndef TESTS_CLI_IN_PROCESS_REPORT_H
#define TESTS_CLI_IN_PROCESS_REPORT_H

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "commands.h"
#include "reference_host_testing.h"

/* Runs `sreq-report ARGS` (a report command) here; `vfs` names the SQLite
 * VFS its store is read through, null for the default. */
inline Outcome RunReportInProcess(const std::vector<std::string>& args, const char* vfs = nullptr) {
    sreq::ParseResult parsed = sreq::ParseCommandLine(args);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    refhost::ReadSqliteStoresThrough(vfs);
    std::ostringstream out, err;
    std::streambuf* const savedOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* const savedErr = std::cerr.rdbuf(err.rdbuf());
    Outcome outcome;
    outcome.exitCode = sreq::RunReportCommand(parsed.line);
    refhost::ReadSqliteStoresThrough(nullptr);
    std::cout.rdbuf(savedOut);
    std::cerr.rdbuf(savedErr);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

#endif
