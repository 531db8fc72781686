/* Runs the real sreq-report as a subprocess in a scratch directory of its
 * own, and builds the small fixture database through its init and import
 * commands. */
#ifndef TESTS_CLI_CLI_HARNESS_H
#define TESTS_CLI_CLI_HARNESS_H

#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>
#include <vector>

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
std::vector<std::string> Lines(const std::string& text);
/* A table or CSV report without the line that names the store it read, for
 * comparing reports of the same data in two store files. */
std::string WithoutStoreLine(const std::string& report);

/* Another program's connection holding a lock on a store from `begin`
 * ("BEGIN EXCLUSIVE", "BEGIN IMMEDIATE") until it goes. */
class StoreLock {
public:
    StoreLock(const std::string& path, const char* begin);
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    struct sqlite3* db_ = nullptr;
};

/* Waits until process `pid` sleeps in a kernel function whose name holds
 * `wchan` ("pipe_read", "pipe_write"), or has ended; false after 20 s. */
bool WaitUntilSleepingIn(pid_t pid, const std::string& wchan);

/* The sanitizer the program was built with, for the tests it changes. */
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

/* A scratch directory per test, removed afterwards. */
class CliTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /* Runs sreq-report with `args` in the scratch directory; `environment`
     * entries ("NAME=value") are added to the program's environment. */
    Outcome Run(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});
    /* The same with `input` on the program's standard input (else /dev/null). */
    Outcome RunWithInput(const std::vector<std::string>& args, const std::string& input);
    /* Starts sreq-report as Run does, without waiting for it; `wrapper` is a
     * command line it runs under (e.g. setpriv). Finish waits for it. */
    pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                const std::vector<std::string>& wrapper = {});
    Outcome Finish(pid_t child);
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    static std::string Fixture(const std::string& name);

    /* init + import of every fixture table into `name`; returns its path. */
    std::string BuildFixtureDatabase(const std::string& name = "fixture.db");
    /* The same into the store `database` names (a path or a server URI). */
    std::string BuildFixtureStore(const std::string& database);
    /* init (with `initExtra`) of `database`, then an import (with
     * `importExtra`) of each table's CSV text, in order; the imports' stderr
     * is added to `importErrors` when given. */
    std::string BuildStoreOf(const std::string& database,
                             const std::vector<std::pair<std::string, std::string>>& tables,
                             const std::vector<std::string>& initExtra, const std::vector<std::string>& importExtra = {},
                             std::string* importErrors = nullptr);

    /* Adds item `item` named `name` to the fixture store `database`: assigned
     * at scope 5 from 2000-01-02, due hourly (requirement item * 10 + 1) for
     * characteristic 100, with one sample of each of `values` ten minutes
     * apart from 00:10. */
    void AddFixtureItem(const std::string& database, int32_t item, const std::string& name,
                        const std::vector<std::string>& values = {});

    /* Mounts a file system of `kib` KiB at the scratch folder `name` (made
     * here), a disk that fills; in a mount namespace of this test process's
     * own, so that nothing outside sees it, and unmounted after the test.
     * Returns its path; empty with a failure added. */
    std::string SmallDisk(const std::string& name, int kib);
    /* Fills the file system that holds `dir` to its last byte. */
    static void FillDisk(const std::string& dir);

    /* An import of samples into `database` from a pipe that holds a header
     * and a few rows and stays open: once the import waits for more, it gets
     * `signal`. Returns how it ended. */
    Outcome ImportStoppedBySignal(const std::string& database, int signal);

    /* The report command over the fixture's whole window, with the clock
     * pinned after it. */
    static std::vector<std::string> FixtureRun(const std::string& database, std::vector<std::string> extra = {});

    std::string dir_;
    std::string inputPath_ = "/dev/null";
    std::vector<std::string> mounts_;
};

#endif
