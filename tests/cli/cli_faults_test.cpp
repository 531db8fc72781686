/* sreq-report under faults: output named after the store's side files,
 * signals while a report is being written, a trace that cannot be written,
 * a store another program keeps locked, a store this user may not read, a
 * directory given as CSV and CSV lines beyond the length limits. */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cli_harness.h"

namespace {

/* The scratch directory's files, without the harness's own. */
std::vector<std::string> ScratchFiles(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (name != ".stdout" && name != ".stderr") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(CliTest, OutputOrTraceOverTheStoresSideFilesIsRefused) {
    const std::string db = BuildFixtureDatabase();
    ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("fixture.db-wal", Path("to-wal").c_str()), 0);     // dangling until SQLite makes it
    ASSERT_EQ(::symlink("fixture.db", Path("link.db").c_str()), 0);        // the store by another name
    WriteFile(Path("fixture.db-shm"), "");                                  // an existing side file ...
    ASSERT_EQ(::link(Path("fixture.db-shm").c_str(), Path("hard-shm").c_str()), 0);  // ... and a hard link to it

    struct Case {
        const char* database;
        std::string target;
        const char* names;
    };
    const Case cases[] = {
        {"fixture.db", "fixture.db-wal", "fixture.db-wal"},
        {"fixture.db", "fixture.db-journal", "fixture.db-journal"},
        {"fixture.db", Path("fixture.db-shm"), "fixture.db-shm"},
        {"fixture.db", "sub/../fixture.db-journal", "fixture.db-journal"},
        {"fixture.db", "./to-wal", "fixture.db-wal"},
        {"fixture.db", "hard-shm", "fixture.db-shm"},
        {"link.db", "fixture.db-wal", "link.db-wal"},
        {"link.db", "fixture.db", "the database link.db"},
    };
    const std::string dbBytes = ReadFile(db);
    const std::vector<std::string> files = ScratchFiles(dir_);
    for (const Case& c : cases) {
        for (const char* option : {"-o", "--trace"}) {
            SCOPED_TRACE(std::string(c.database) + " " + option + " " + c.target);
            const Outcome outcome = Run(FixtureRun(c.database, {option, c.target}));
            EXPECT_EQ(outcome.exitCode, 2);
            EXPECT_EQ(outcome.out, "");
            ASSERT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
            EXPECT_NE(outcome.err.find(std::string("refusing to write the ") +
                                       (option[1] == 'o' ? "report" : "trace") + " over"),
                      std::string::npos)
                << outcome.err;
            EXPECT_NE(outcome.err.find(c.names), std::string::npos) << outcome.err;
            EXPECT_EQ(ReadFile(db), dbBytes) << "the store changed";
            EXPECT_EQ(ScratchFiles(dir_), files) << "a file was made or removed";
        }
    }
    // A name that only looks like a side file is written as asked.
    const Outcome other = Run(FixtureRun(db, {"-o", Path("fixture.db-wal.txt")}));
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_TRUE(FileExists(Path("fixture.db-wal.txt")));
}

/* A FIFO kept full, so that sreq-report blocks on its first trace line,
 * inside the run, with the report's temporary file open. */
class BlockedTrace {
public:
    explicit BlockedTrace(const std::string& path) : path_(path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK);  // reader and writer: opening does not wait
        EXPECT_GE(fd_, 0);
        const std::string chunk(4096, 'x');
        while (::write(fd_, chunk.data(), chunk.size()) > 0) {
        }
        const std::string byte(1, 'x');
        while (::write(fd_, byte.data(), 1) > 0) {
        }
    }
    ~BlockedTrace() { ::close(fd_); }

private:
    std::string path_;
    int fd_ = -1;
};

std::string ProcFile(pid_t pid, const char* name) { return ReadFile("/proc/" + std::to_string(pid) + "/" + name); }

/* Waits until `pid` sleeps writing to a pipe; false after 20 s. */
bool WaitUntilBlockedOnPipe(pid_t pid) { return WaitUntilSleepingIn(pid, "pipe_write"); }

/* Waits until `pid` has taken every pending signal (or has ended); false
 * after 20 s. A signal taken has entered its handler, which blocks that
 * signal until it returns: one sent next waits for the handler to finish. */
bool WaitUntilSignalsTaken(pid_t pid) {
    for (int i = 0; i < 2000; ++i) {
        const std::string status = ProcFile(pid, "status");
        if (status.find("State:\tZ") != std::string::npos ||
            (status.find("SigPnd:\t0000000000000000") != std::string::npos &&
             status.find("ShdPnd:\t0000000000000000") != std::string::npos))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

/* A started child that a failed assertion would leave running: killed and
 * waited for when the test gives up on it before Finish. */
struct KilledUnlessFinished {
    pid_t pid;
    ~KilledUnlessFinished() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

TEST_F(CliTest, ASignalDuringTheReportRemovesItsTemporaryFileAndSaysSo) {
    const std::string db = BuildFixtureDatabase();
    struct Case {
        std::vector<int> signals;
        int exitCode;
        const char* name;
    };
    const Case cases[] = {
        {{SIGTERM}, 128 + SIGTERM, "SIGTERM"},
        {{SIGHUP}, 128 + SIGHUP, "SIGHUP"},
        {{SIGQUIT}, 128 + SIGQUIT, "SIGQUIT"},
        {{SIGINT, SIGINT}, 128 + SIGINT, "SIGINT"},  // the first cancels the run, the second ends the program
    };
    const std::string dbBytes = ReadFile(db);
    for (const Case& c : cases) {
        // ThreadSanitizer runs a handler only when the program next enters a call it watches. The run's
        // Ctrl-C handler resumes the interrupted write (SA_RESTART), which then waits on the full trace
        // for ever: under it that handler never runs.
        if (kUnderThreadSanitizer && c.signals.front() == SIGINT) continue;
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = ScratchFiles(dir_);
        const std::string fifo = Path("trace.fifo");
        std::vector<std::string> expectedFiles = before;
        {
            BlockedTrace trace(fifo);
            const pid_t child = Start(FixtureRun(db, {"-o", "report.txt", "--trace", fifo}));
            ASSERT_GT(child, 0);
            KilledUnlessFinished running{child};
            ASSERT_TRUE(WaitUntilBlockedOnPipe(child)) << "the report never wrote its trace";
            EXPECT_TRUE(FileExists(Path("report.txt.tmp-" + std::to_string(child))));
            for (int signal : c.signals) {
                ASSERT_EQ(::kill(child, signal), 0);
                ASSERT_TRUE(WaitUntilSignalsTaken(child)) << "the signal was never taken";
            }
            const Outcome outcome = Finish(child);
            running.pid = 0;
            EXPECT_EQ(outcome.exitCode, c.exitCode);
            EXPECT_EQ(outcome.err, std::string("sreq-report: stopped by ") + c.name +
                                       "; the report was not written to report.txt\n");
        }
        ASSERT_EQ(::unlink(fifo.c_str()), 0);
        EXPECT_EQ(ScratchFiles(dir_), before) << "a temporary file was left behind";
        EXPECT_EQ(ReadFile(db), dbBytes);
    }
}

TEST_F(CliTest, ACtrlCWhileTheReportIsWrittenEndsTheProgram) {
    ASSERT_EQ(Run({"demo", "-q", "-o", "/dev/null"}).exitCode, 0);  // the demo database, made before
    const std::string fifo = Path("report.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDWR);  // a writer of its own too: a read never sees the end
    ASSERT_GE(reader, 0);
    ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);  // far less than the page
    const std::vector<std::string> before = ScratchFiles(dir_);
    const pid_t child = Start({"demo", "-q", "--format", "html", "-o", fifo});
    ASSERT_GT(child, 0);
    KilledUnlessFinished running{child};
    char first = 0;
    ASSERT_EQ(::read(reader, &first, 1), 1) << "the report never began";  // the run is over
    EXPECT_EQ(first, '<');
    ASSERT_TRUE(WaitUntilBlockedOnPipe(child)) << "the rest of the page was never written";
    ASSERT_EQ(::kill(child, SIGINT), 0);
    const Outcome outcome = Finish(child);
    running.pid = 0;
    ::close(reader);
    // Outside the run a Ctrl-C does not cancel: it ends the program. A FIFO is written in place, so no
    // temporary file was made for it.
    EXPECT_EQ(outcome.exitCode, 128 + SIGINT);
    EXPECT_EQ(outcome.err, "sreq-report: stopped by SIGINT\n");
    EXPECT_EQ(ScratchFiles(dir_), before) << "a file was left behind";
}

TEST_F(CliTest, ATraceThatCannotBeWrittenFailsTheCommand) {
    const std::string db = BuildFixtureDatabase();
    const Outcome outcome = Run(FixtureRun(db, {"--trace", "/dev/full", "--format", "csv"}));
    EXPECT_EQ(outcome.exitCode, 1);
    ASSERT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
    EXPECT_NE(outcome.err.find("cannot write the trace to /dev/full: No space left on device"), std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("(the trace is incomplete; the report was written)"), std::string::npos)
        << outcome.err;
    const Outcome plain = Run(FixtureRun(db, {"--format", "csv"}));
    EXPECT_EQ(outcome.out, plain.out) << "the report itself is still written";
}

TEST_F(CliTest, ATraceThatCannotBeWrittenFailsExplainAfterTheExplanation) {
    const std::string db = BuildFixtureDatabase();
    std::vector<std::string> args = FixtureRun(db, {"--item", "1", "--format", "csv"});
    args[0] = "explain";
    const Outcome plain = Run(args);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_FALSE(plain.out.empty());
    args.insert(args.end(), {"--trace", "/dev/full"});
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exitCode, 1);
    ASSERT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
    EXPECT_NE(outcome.err.find("cannot write the trace to /dev/full: No space left on device (the trace is "
                               "incomplete; the explanation was written)"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out, plain.out) << "the explanation is written as without the trace";

    // To a file as well: the explanation is in place, and no temporary file is left beside it.
    args.insert(args.end(), {"-o", "explained.csv"});
    const Outcome toFile = Run(args);
    EXPECT_EQ(toFile.exitCode, 1);
    EXPECT_EQ(ReadFile(Path("explained.csv")), plain.out);
    EXPECT_EQ(ScratchFiles(dir_), (std::vector<std::string>{"explained.csv", "fixture.db"}));
}

TEST_F(CliTest, AReportAndATraceToTheSameFileAreRefused) {
    const std::string db = BuildFixtureDatabase();
    WriteFile(Path("earlier.txt"), "an earlier report\n");
    ASSERT_EQ(::symlink("earlier.txt", Path("to-earlier").c_str()), 0);
    ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
    struct Case {
        const char* output;
        const char* trace;
    };
    // The report moves into place over the file the trace was written to: the trace would be lost.
    const Case cases[] = {
        {"report.txt", "report.txt"},
        {"report.txt", "./sub/../report.txt"},
        {"earlier.txt", "earlier.txt"},
        {"earlier.txt", "to-earlier"},
    };
    const std::vector<std::string> files = ScratchFiles(dir_);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " " + c.trace);
        const Outcome outcome = Run(FixtureRun(db, {"-o", c.output, "--trace", c.trace}));
        EXPECT_EQ(outcome.exitCode, 2);
        ASSERT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
        EXPECT_NE(outcome.err.find("the report and the trace both go to " + std::string(c.output)), std::string::npos)
            << outcome.err;
        EXPECT_EQ(ScratchFiles(dir_), files);
        EXPECT_EQ(ReadFile(Path("earlier.txt")), "an earlier report\n");
    }
    // Written in place, a device takes both.
    const Outcome devices = Run(FixtureRun(db, {"-o", "/dev/null", "--trace", "/dev/null"}));
    EXPECT_EQ(devices.exitCode, 0) << devices.err;
    EXPECT_EQ(devices.err, "");
}

TEST_F(CliTest, ABusyStoreIsNamedAsBusyWithItsOwnExitCode) {
    const std::string db = BuildFixtureDatabase();
    struct Case {
        const char* lock;  // what the other program holds
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"BEGIN EXCLUSIVE", FixtureRun(db)},
        {"BEGIN EXCLUSIVE", {"import", "--db", db, "samples", Fixture("samples.csv")}},
        {"BEGIN IMMEDIATE", {"import", "--db", db, "samples", Fixture("samples.csv")}},  // reads pass, writes wait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lock) + " " + c.args[0]);
        StoreLock lock(db, c.lock);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.exitCode, 4);
        EXPECT_EQ(outcome.out, "");
        ASSERT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
        EXPECT_NE(outcome.err.find("the store is busy: another program holds a lock on it (waited 2 s); try again"),
                  std::string::npos)
            << outcome.err;
    }
    const Outcome free = Run(FixtureRun(db));
    EXPECT_EQ(free.exitCode, 0) << free.err;
}

TEST_F(CliTest, AStoreThisUserMayNotReadNamesThePermission) {
    const std::string db = BuildFixtureDatabase();
    ASSERT_EQ(::chmod(db.c_str(), 0), 0);
    // As root, only without the capabilities that override file modes does the mode apply.
    const std::vector<std::string> wrapper =
        ::geteuid() == 0 ? std::vector<std::string>{"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"}
                         : std::vector<std::string>{};
    for (const std::vector<std::string>& args :
         {FixtureRun(db), std::vector<std::string>{"import", "--db", db, "samples", Fixture("samples.csv")}}) {
        SCOPED_TRACE(args[0]);
        const Outcome outcome = Finish(Start(args, {}, wrapper));
        EXPECT_EQ(outcome.exitCode, 2);
        ASSERT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
        EXPECT_NE(outcome.err.find("fixture.db: permission denied: this user may not read"), std::string::npos)
            << outcome.err;
    }
    ASSERT_EQ(::chmod(db.c_str(), 0444), 0);
    const Outcome readOnly = Finish(Start({"import", "--db", db, "samples", Fixture("samples.csv")}, {}, wrapper));
    EXPECT_EQ(readOnly.exitCode, 2);
    EXPECT_NE(readOnly.err.find("fixture.db: permission denied: this user may not read and write"), std::string::npos)
        << readOnly.err;
    const Outcome report = Finish(Start(FixtureRun(db), {}, wrapper));
    EXPECT_EQ(report.exitCode, 0) << "a report only reads: " << report.err;
}

TEST_F(CliTest, ADirectoryGivenAsCsvIsCalledADirectory) {
    const std::string db = BuildFixtureDatabase();
    ASSERT_EQ(::mkdir(Path("samples").c_str(), 0755), 0);
    const Outcome outcome = Run({"import", "--db", db, "samples", Path("samples")});
    EXPECT_EQ(outcome.exitCode, 2);
    ASSERT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
    EXPECT_NE(outcome.err.find("samples: is a directory, not a CSV file"), std::string::npos) << outcome.err;
}

TEST_F(CliTest, AnImportStoppedBySignalRollsBackAndSaysNothingWasImported) {
    const std::string db = BuildFixtureDatabase();
    const Outcome before = Run(FixtureRun(db));
    ASSERT_EQ(before.exitCode, 0) << before.err;
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const Outcome stopped = ImportStoppedBySignal(db, signal);
        EXPECT_EQ(stopped.exitCode, 128 + signal);
        EXPECT_EQ(stopped.err, "sreq-report: stopped by " + std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                   ": nothing imported, " + db + " is as it was\n");
        EXPECT_FALSE(FileExists(db + "-journal")) << "the import's write was left unfinished";
        const Outcome after = Run(FixtureRun(db));
        EXPECT_EQ(after.exitCode, 0) << after.err;
        EXPECT_EQ(after.out, before.out);
    }
}

/* The drained end of a BlockedTrace's FIFO: read on a thread of its own
 * until the program is done with it. */
class DrainedFifo {
public:
    explicit DrainedFifo(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)), reader_([this] {
              char block[4096];
              while (!done_) {
                  if (::read(fd_, block, sizeof block) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~DrainedFifo() {
        done_ = true;
        reader_.join();
        ::close(fd_);
    }

private:
    int fd_;
    std::atomic<bool> done_{false};
    std::thread reader_;
};

TEST_F(CliTest, ACtrlCDuringTheRunLeavesTheEarlierReportAndPutsThePartialBesideIt) {
    const std::string db = BuildFixtureDatabase();
    const std::string earlier = "the earlier, complete report\n";
    WriteFile(Path("report.txt"), earlier);
    const std::string fifo = Path("trace.fifo");
    Outcome outcome;
    {
        BlockedTrace trace(fifo);
        const pid_t child = Start(FixtureRun(db, {"-o", "report.txt", "--trace", fifo}));
        ASSERT_GT(child, 0);
        KilledUnlessFinished running{child};
        ASSERT_TRUE(WaitUntilBlockedOnPipe(child)) << "the report never wrote its trace";
        ASSERT_EQ(::kill(child, SIGINT), 0);  // the run's Ctrl-C: a cancel
        ASSERT_TRUE(WaitUntilSignalsTaken(child)) << "the signal was never taken";
        DrainedFifo drained(fifo);
        outcome = Finish(child);
        running.pid = 0;
    }
    EXPECT_EQ(outcome.exitCode, 3) << outcome.err;
    EXPECT_NE(outcome.err.find("cancelled: the report is incomplete"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("; it was written to report.txt.partial, report.txt is as it was"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(ReadFile(Path("report.txt")), earlier);
    EXPECT_NE(ReadFile(Path("report.txt.partial")).find("INCOMPLETE"), std::string::npos);
}

TEST_F(CliTest, AReportPastTheFileSizeLimitIsAnErrorWithNoTemporaryFileLeft) {
    ASSERT_EQ(Run({"demo", "-q", "-o", "/dev/null"}).exitCode, 0);  // the demo database, made before the limit
    const std::vector<std::string> before = ScratchFiles(dir_);
    const Outcome outcome = Finish(Start({"demo", "-q", "--format", "html", "-o", "page.html"}, {},
                                         {"/usr/bin/prlimit", "--fsize=20000", "--"}));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_EQ(outcome.err, "sreq-report: cannot write the report to page.html: File too large\n");
    EXPECT_EQ(ScratchFiles(dir_), before) << "a file was left behind";
}

}  // namespace
