/* The subprocess harness of the command-line tests. */
#include "cli_harness.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program. Start copies the list to build the child's
// environment.
extern char** environ;

// Reads bytes unchanged, so that stores and reports can be compared exactly. A file that cannot be
// opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. The stream is closed on return, so a program started afterwards
// sees the whole text.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// A final line break does not add an empty line, but empty lines inside the text count: "a\n\nb\n"
// gives three lines and "" gives none. A last line without a break counts too.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each kept line gets a line break, even if the last one had none, so compare a result only with
// another result of this function.
std::string WithoutStoreLine(const std::string& report) {
    std::string kept;
    for (const std::string& line : Lines(report))
        if (line.compare(0, 9, "# store: ") != 0 && line.compare(0, 8, "  store ") != 0) kept += line + "\n";
    return kept;
}

// The statement has to take its lock at once, as BEGIN EXCLUSIVE does; a plain BEGIN locks nothing
// until the first access. A constructor has no result to return, so a failure is recorded as a
// test failure.
StoreLock::StoreLock(const std::string& path, const char* begin) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, begin, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
}

StoreLock::~StoreLock() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
}

void CliTest::SetUp() {
    const char* base = std::getenv("TMPDIR");  // where the user keeps scratch files; /tmp without one
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/sreq-cli-test-XXXXXX";
    // mkdtemp writes the name it chose over the X characters, hence the pointer into a writable
    // string. The fatal assertion keeps the test body from running without a directory.
    ASSERT_NE(::mkdtemp(&pattern[0]), nullptr) << pattern << ": " << std::strerror(errno);
    // Set only once the directory exists, because TearDown deletes whatever this names.
    dir_ = pattern;
}

void CliTest::TearDown() {
    // Unmounting comes first, since a mount point cannot be removed while it is in use. MNT_DETACH
    // takes it out of the tree even if something still has a file open there.
    for (const std::string& mount : mounts_) ::umount2(mount.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string CliTest::Fixture(const std::string& name) { return std::string(SREQ_REPORT_FIXTURES) + "/" + name; }

// The input goes through a file, so the program meets its end after the last byte. Start takes the
// path from `inputPath_`, which is set back afterwards so that the next run reads /dev/null again.
Outcome CliTest::RunWithInput(const std::vector<std::string>& args, const std::string& input) {
    WriteFile(Path(".stdin"), input);
    inputPath_ = Path(".stdin");
    const Outcome outcome = Run(args);
    inputPath_ = "/dev/null";
    ::unlink(Path(".stdin").c_str());
    return outcome;
}

Outcome CliTest::Run(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    return Finish(Start(args, environment));
}

// The child's output goes to two fixed files in the scratch directory, so a started program has to
// be finished before the next one starts. The wrapper's first word must be a path, as execve does
// not search PATH.
pid_t CliTest::Start(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                     const std::vector<std::string>& wrapper) {
    const std::string inPath = inputPath_;
    const std::string outPath = Path(".stdout"), errPath = Path(".stderr");
    std::vector<std::string> argv = wrapper;
    argv.push_back(SREQ_REPORT_PROGRAM);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.push_back(*entry);
    env.insert(env.end(), environment.begin(), environment.end());

    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int none = ::open(inPath.c_str(), O_RDONLY);
        // Exit code 126 means that the child's files or directory could not be set up, and 127
        // below that the program could not be executed. _exit skips the exit handlers and stream
        // buffers inherited from the test process, which would otherwise run or print twice.
        if (out < 0 || err < 0 || none < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(126);
        ::dup2(none, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // execve takes arrays of pointers that end in a null. These point into `argv` and `env`,
        // which must not change from here on.
        std::vector<char*> cargv, cenv;
        for (std::string& arg : argv) cargv.push_back(&arg[0]);
        cargv.push_back(nullptr);
        for (std::string& entry : env) cenv.push_back(&entry[0]);
        cenv.push_back(nullptr);
        ::execve(cargv[0], cargv.data(), cenv.data());
        ::_exit(127);
    }
    return child;
}

Outcome CliTest::Finish(pid_t child) {
    const std::string outPath = Path(".stdout"), errPath = Path(".stderr");
    Outcome outcome;
    int status = 0;
    // The code stays -1 when the fork or the wait failed and also when a signal ended the program,
    // so -1 is never a code the program returned.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    // Read only after the wait, when the child can write no more.
    outcome.out = ReadFile(outPath);
    outcome.err = ReadFile(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return outcome;
}

std::string CliTest::BuildFixtureDatabase(const std::string& name) { return BuildFixtureStore(Path(name)); }

// Imports follow the order of `tables`, so rows that others refer to belong first. A failed step
// is recorded and the rest still runs; the path comes back either way.
std::string CliTest::BuildStoreOf(const std::string& database,
                                  const std::vector<std::pair<std::string, std::string>>& tables,
                                  const std::vector<std::string>& initExtra, const std::vector<std::string>& importExtra,
                                  std::string* importErrors) {
    std::vector<std::string> init = {"init", "--db", database};
    init.insert(init.end(), initExtra.begin(), initExtra.end());
    const Outcome made = Run(init);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    for (const auto& table : tables) {
        const std::string csv = Path(table.first + ".csv");
        WriteFile(csv, table.second);
        std::vector<std::string> import = {"import", "--db", database, table.first, csv};
        import.insert(import.end(), importExtra.begin(), importExtra.end());
        const Outcome imported = Run(import);
        EXPECT_EQ(imported.exitCode, 0) << table.first << ": " << imported.err;
        if (importErrors != nullptr) *importErrors += imported.err;
    }
    return database;
}

std::string CliTest::BuildFixtureStore(const std::string& database) {
    const Outcome init = Run({"init", "--db", database});
    EXPECT_EQ(init.exitCode, 0) << init.err;
    for (const char* table : {"items", "scopes", "characteristics", "requirement_sets", "assignments", "requirements",
                              "characteristic_links", "spec_limits", "samples"}) {
        const Outcome import = Run({"import", "--db", database, table, Fixture(std::string(table) + ".csv")});
        EXPECT_EQ(import.exitCode, 0) << table << ": " << import.err;
    }
    return database;
}

void CliTest::AddFixtureItem(const std::string& database, int32_t item, const std::string& name,
                             const std::vector<std::string>& values) {
    // Ids derive from the item's: item 7 gets requirement 71 and samples numbered from 7000. More
    // than 1000 values would run into the numbers of item 8.
    const std::string id = std::to_string(item), requirement = std::to_string(item * 10 + 1);
    std::string quoted = "\"";
    // CSV writes a quote inside a quoted field twice, so the name 5" pipe becomes "5"" pipe". The
    // closing quote is added where the items row is put together.
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    std::string samples = "subgroup_id,sample_time,scope_id,item_id,characteristic_id,value\n";
    // For item 7 the second value gets number 7001 and time 87000 + 600 = 87600, which is 00:20 on
    // the day that starts at 86400.
    for (size_t i = 0; i < values.size(); ++i)
        samples += std::to_string(item * 1000 + static_cast<int32_t>(i)) + "," + std::to_string(87000 + 600 * i) +
                   ",5," + id + ",100," + values[i] + "\n";
    const std::vector<std::pair<const char*, std::string>> tables = {
        {"items", "item_id,name\n" + id + "," + quoted + "\"\n"},
        {"assignments", "item_id,requirement_set_id,scope_id,effective_time\n" + id + ",1,5,86400\n"},
        {"requirements", "requirement_id,scope_id,item_id,requirement_set_id,first_due_offset,requirement_param,"
                         "sampling_period\n" + requirement + ",5," + id + ",1,0,0,3600\n"},
        {"characteristic_links", "requirement_id,characteristic_id\n" + requirement + ",100\n"},
        {"samples", samples}};
    for (const auto& [table, text] : tables) {
        // Without values the text is only a header, so the import is left out.
        if (std::string(table) == "samples" && values.empty()) continue;
        WriteFile(Path(".added.csv"), text);
        const Outcome import = Run({"import", "--db", database, table, Path(".added.csv")});
        EXPECT_EQ(import.exitCode, 0) << table << ": " << import.err;
    }
    ::unlink(Path(".added.csv").c_str());
}

namespace {

/* Gives this process a mount namespace of its own, whose mounts nothing
 * outside sees: as root directly, else inside a user namespace of its own
 * in which it is root. */
bool OwnMountNamespace(std::string& error) {
    // The namespace belongs to the process, not to one test, so it is made once and later tests in
    // the same process reuse it.
    static bool owned = false;
    if (owned) return true;
    // Read before unshare: inside a new user namespace the ids show as the overflow id until the
    // maps below are written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            error = std::string("cannot make a mount namespace: ") + std::strerror(errno);
            return false;
        }
        // The kernel lets an unprivileged process write gid_map only after setgroups is denied, so
        // this comes first. The maps hold one id each: for user 1000 the line is "0 1000 1", which
        // makes that user root inside.
        WriteFile("/proc/self/setgroups", "deny");
        WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    // A new namespace starts with copies of the mounts, which may still pass changes on to the
    // originals. Making the whole tree private stops that before anything is mounted.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error = std::string("cannot make the mounts private: ") + std::strerror(errno);
        return false;
    }
    owned = true;
    return true;
}

}  // namespace

std::string CliTest::SmallDisk(const std::string& name, int kib) {
    std::string error;
    const std::string path = Path(name);
    // The steps stop at the first failure. A namespace failure leaves its text in `error`; for
    // mkdir and mount that stays empty and the message comes from errno. Programs started later
    // inherit the namespace and so see the disk.
    if (!OwnMountNamespace(error) || ::mkdir(path.c_str(), 0777) != 0 ||
        ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + std::to_string(kib) + "k").c_str()) != 0) {
        ADD_FAILURE() << "cannot mount a small disk at " << path << ": " << (error.empty() ? std::strerror(errno) : error);
        return "";
    }
    mounts_.push_back(path);
    return path;
}

void CliTest::FillDisk(const std::string& dir) {
    const int fd = ::open((dir + "/.filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string block(4096, 'x');
    // Whole blocks first for speed, then single bytes for a remainder smaller than a block. The
    // file is left in place, since removing it would free the space again.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

bool WaitUntilSleepingIn(pid_t pid, const std::string& wchan) {
    for (int i = 0; i < 2000; ++i) {
        const std::string proc = "/proc/" + std::to_string(pid) + "/";
        // An ended child stays a zombie, state Z, until Finish waits for it. Counting that as
        // success spares the caller the full wait of 2000 rounds of 10 ms when the program stopped
        // early.
        if (ReadFile(proc + "wchan").find(wchan) != std::string::npos ||
            ReadFile(proc + "status").find("State:\tZ") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

Outcome CliTest::ImportStoppedBySignal(const std::string& database, int signal) {
    const std::string fifo = Path(".import.fifo");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening for both reading and writing does not block on Linux, although no reader exists yet,
    // and it lets the rows be written before the child starts.
    const int writer = ::open(fifo.c_str(), O_RDWR);  // open at both ends: the import never sees the end
    const std::string rows = "subgroup_id,sample_time,scope_id,item_id,characteristic_id,value\n"
                             "901,87000,5,1,100,10.0\n902,87600,5,1,100,10.1\n";
    EXPECT_EQ(::write(writer, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
    inputPath_ = fifo;
    const pid_t child = Start({"import", "--db", database, "samples", "-"});
    inputPath_ = "/dev/null";
    // Sleeping in pipe_read means that the import has used up the rows and wants more, so the
    // signal arrives in the middle of its work. It is sent after a timeout too, so that Finish has
    // an end to wait for.
    if (!WaitUntilSleepingIn(child, "pipe_read")) ADD_FAILURE() << "the import never waited for its input";
    ::kill(child, signal);
    // The write end is closed only after the program has ended; closing it earlier could let the
    // import see the end of its input and complete.
    const Outcome outcome = Finish(child);
    ::close(writer);
    ::unlink(fifo.c_str());
    return outcome;
}

std::vector<std::string> CliTest::FixtureRun(const std::string& database, std::vector<std::string> extra) {
    // The clock is a day past the window's start and so beyond its end at 10:00, which keeps the
    // window from being cut back. The command word must stay first, as callers replace it.
    std::vector<std::string> args = {"run",  "--db",  database, "--from", "2000-01-02T00:00:00Z",
                                     "--to", "2000-01-02T10:00:00Z", "--now", "2000-01-03"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}
