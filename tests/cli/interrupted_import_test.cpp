/* Imports interrupted at any point: the process killed (SIGKILL) at a chosen
 * write, or the disk full. Each import runs the real import command in a
 * child of this process, its store written through a VFS that kills it or
 * refuses writes; the real program then reports on the store, rolls back
 * what is left and checks it. Whatever the point, the store afterwards
 * opens, passes SQLite's integrity check and holds all rows of the import
 * or none. */
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "cli_harness.h"
#include "commands.h"
#include "failing_vfs.h"
#include "reference_host.h"
#include "reference_host_testing.h"

namespace {

/* Enough rows that their pages outgrow SQLite's page cache, so the import
 * writes into the store file itself before it commits. */
const int kImportedRows = 40000;

int64_t SizeOf(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

/* One answer of a query on the store, through SQLite directly. */
std::string AskStore(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    std::string answer = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        else
            answer = sqlite3_errmsg(db);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return answer;
}

class InterruptedImport : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        ::setenv("TOVSREQ_MODULE", SREQ_REPORT_MODULE, 1);
        failing_vfs::Register();
        pristine = BuildFixtureDatabase("pristine.db");
        database = Path("store.db");
        csv = Path("samples.csv");
        std::string text = "sample_time,scope_id,item_id,characteristic_id,value,tag\n";
        for (int i = 0; i < kImportedRows; ++i)
            text += std::to_string(820000000 + i * 17) + "," + std::to_string(1 + i % 3) + "," +
                    std::to_string(1 + i % 4) + "," + std::to_string(1 + i % 5) + "," + std::to_string(i % 97) +
                    ".25," + std::to_string(i) + "\n";
        WriteFile(csv, text);
        rowsBefore = std::stoll(AskStore(pristine, "SELECT count(*) FROM samples"));
    }

    /* A fresh copy of the fixture store, with no journal beside it. */
    void FreshStore() {
        std::filesystem::remove(database + "-journal");
        std::filesystem::copy_file(pristine, database, std::filesystem::copy_options::overwrite_existing);
    }

    /* Runs the import command in a child whose writes meet `fault`; its
     * stderr goes to import.err. Returns the child's wait status. */
    int ImportInChild(failing_vfs::WriteFault fault, int64_t n) {
        const std::string errPath = Path("import.err");
        std::cout.flush();
        const pid_t child = ::fork();
        if (child == 0) {
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(err, 2);
            ::dup2(null, 1);
            sreq::ParseResult parsed = sreq::ParseCommandLine({"import", "--db", database, "samples", csv});
            refhost::ReadSqliteStoresThrough(failing_vfs::kName);
            failing_vfs::FailWrites(fault, n);
            const int code = sreq::RunImport(parsed.line);
            std::cerr.flush();
            ::_exit(code);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    }

    /* The store after an interrupted import: a report on it either works or,
     * with an unfinished write, says so in one line naming the recover
     * command; after recover it passes the integrity check and holds all
     * rows of the import or none. Returns whether an unfinished write was
     * left. */
    bool ExpectAllRowsOrNone() {
        const bool unfinished = refhost::HasUnfinishedWrite(database);
        const Outcome report = Run(FixtureRun(database));
        if (unfinished) {
            EXPECT_EQ(report.exitCode, 2) << report.err;
            EXPECT_EQ(Lines(report.err).size(), 1u) << report.err;
            EXPECT_NE(report.err.find("unfinished write"), std::string::npos) << report.err;
            EXPECT_NE(report.err.find("sreq-report recover --db " + database), std::string::npos) << report.err;
            EXPECT_EQ(report.err.find("delete"), std::string::npos) << report.err;
            const Outcome recovered = Run({"recover", "--db", database});
            EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
            EXPECT_NE(recovered.err.find("rolled back"), std::string::npos) << recovered.err;
            EXPECT_FALSE(refhost::HasUnfinishedWrite(database));
        } else {
            EXPECT_EQ(report.exitCode, 0) << report.err;
        }
        EXPECT_EQ(AskStore(database, "PRAGMA integrity_check"), "ok");
        const int64_t rows = std::stoll(AskStore(database, "SELECT count(*) FROM samples"));
        EXPECT_TRUE(rows == rowsBefore || rows == rowsBefore + kImportedRows) << rows << " rows";
        const Outcome after = Run(FixtureRun(database));
        EXPECT_EQ(after.exitCode, 0) << after.err;
        return unfinished;
    }

    std::string pristine, database, csv;
    int64_t rowsBefore = 0;
};

TEST_F(InterruptedImport, KilledAtAnyWriteTheStoreKeepsAllRowsOrNone) {
    // The writes of a whole import, counted in a child that is not killed.
    FreshStore();
    const std::string countPath = Path("writes");
    const pid_t child = ::fork();
    if (child == 0) {
        sreq::ParseResult parsed = sreq::ParseCommandLine({"import", "--db", database, "samples", csv});
        refhost::ReadSqliteStoresThrough(failing_vfs::kName);
        failing_vfs::FailWrites(failing_vfs::WriteFault::None);
        std::cout.setstate(std::ios::failbit);
        const int code = sreq::RunImport(parsed.line);
        WriteFile(countPath, std::to_string(failing_vfs::Writes()));
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const int64_t writes = std::stoll(ReadFile(countPath));
    ASSERT_GT(writes, 20);

    // The first writes (journal header, first pages), points spread over the
    // spills into the store file, and the last ones (commit, journal removal).
    std::vector<int64_t> points = {1, 2, 3, writes - 2, writes - 1, writes};
    for (int part = 1; part < 10; ++part) points.push_back(writes * part / 10);
    int unfinished = 0, killed = 0;
    for (int64_t point : points) {
        SCOPED_TRACE("killed at write " + std::to_string(point) + " of " + std::to_string(writes));
        FreshStore();
        const int killStatus = ImportInChild(failing_vfs::WriteFault::KillAtNth, point);
        ASSERT_TRUE(WIFSIGNALED(killStatus) && WTERMSIG(killStatus) == SIGKILL) << ReadFile(Path("import.err"));
        ++killed;
        unfinished += ExpectAllRowsOrNone() ? 1 : 0;
    }
    EXPECT_EQ(killed, static_cast<int>(points.size()));
    EXPECT_GT(unfinished, 0) << "no kill left an unfinished write to recover";

    // An import after a kill rolls the unfinished write back itself, then imports.
    FreshStore();
    const int killStatus = ImportInChild(failing_vfs::WriteFault::KillAtNth, writes / 2);
    ASSERT_TRUE(WIFSIGNALED(killStatus) && WTERMSIG(killStatus) == SIGKILL) << ReadFile(Path("import.err"));
    ASSERT_TRUE(refhost::HasUnfinishedWrite(database));
    const Outcome import = Run({"import", "--db", database, "samples", csv});
    EXPECT_EQ(import.exitCode, 0) << import.err;
    EXPECT_EQ(AskStore(database, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(std::stoll(AskStore(database, "SELECT count(*) FROM samples")), rowsBefore + kImportedRows);
}

TEST_F(InterruptedImport, AFullDiskKeepsNoRowAndTheMessageSaysWhatIsLeft) {
    struct Case {
        const char* what;
        failing_vfs::WriteFault fault;
        int64_t room;  // bytes the files may grow by
    };
    const Case cases[] = {
        {"no room at all", failing_vfs::WriteFault::DiskFull, 0},
        {"room for part of the journal", failing_vfs::WriteFault::DiskFull, 20000},
        {"room for pages spilled into the store", failing_vfs::WriteFault::DiskFull, 3000000},
        {"killed right after the disk filled", failing_vfs::WriteFault::DiskFullKill, 3000000},
    };
    int unfinishedLeft = 0, rolledBack = 0;  // of the imports that ended with the disk full
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshStore();
        const int64_t sizeBefore = SizeOf(database);
        const int status = ImportInChild(c.fault, c.room);
        const std::string err = ReadFile(Path("import.err"));
        if (c.fault == failing_vfs::WriteFault::DiskFullKill) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << err;
            EXPECT_TRUE(refhost::HasUnfinishedWrite(database));
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 1) << "a full disk is no fault of the input: " << err;
            EXPECT_EQ(Lines(err).size(), 1u) << err;
            EXPECT_NE(err.find("full"), std::string::npos) << err;
            EXPECT_EQ(err.find("delete"), std::string::npos) << err;
            if (SizeOf(database) > sizeBefore) {
                EXPECT_EQ(err.find("nothing imported"), std::string::npos) << err;
            }
            if (refhost::HasUnfinishedWrite(database)) {
                ++unfinishedLeft;
                EXPECT_NE(err.find("sreq-report recover --db " + database), std::string::npos) << err;
            } else {
                ++rolledBack;
                EXPECT_EQ(err.find("sreq-report: nothing imported: "), 0u)
                    << "the store holds none of the rows: " << err;
            }
        }
        ExpectAllRowsOrNone();
        EXPECT_EQ(std::stoll(AskStore(database, "SELECT count(*) FROM samples")), rowsBefore);
    }
    // The disk is still full, but a rollback only overwrites what the import wrote: the import does it.
    EXPECT_EQ(unfinishedLeft, 0) << "a full disk left an unfinished write that the import could roll back";
    EXPECT_EQ(rolledBack, 3) << "every import that the full disk ended rolls back itself";
}

TEST_F(InterruptedImport, RecoverChecksTheStoreAndRefusesWhatIsNoStore) {
    const struct {
        const char* what;
        void (*make)(const std::string& path, const std::string& pristine);
        int exitCode;
        const char* message;  // on stderr, where the program tells what it did
    } cases[] = {
        {"an intact store", [](const std::string& path, const std::string& pristine) {
             std::filesystem::copy_file(pristine, path);
         }, 0, ": nothing to recover; the store is intact"},
        {"no file", [](const std::string&, const std::string&) {}, 2, ": no such file"},
        {"a text file", [](const std::string& path, const std::string&) { WriteFile(path, "item_id\n1\n"); }, 2,
         ": not a SQLite database"},
        {"a store with a damaged index page",
         [](const std::string& path, const std::string& pristine) {
             // The samples index is the file's last page in the fixture; its cells are overwritten, the
             // page header left, so the file opens and only the check finds the damage.
             std::string bytes = ReadFile(pristine);
             std::fill(bytes.end() - 3000, bytes.end(), '\x11');
             WriteFile(path, bytes);
         },
         1, ": the integrity check failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("recover.db");
        std::filesystem::remove(path);
        c.make(path, pristine);
        const std::string before = FileExists(path) ? ReadFile(path) : std::string();
        const Outcome outcome = Run({"recover", "--db", path});
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        const std::string& text = outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(text.find(path + c.message), std::string::npos) << text;
        EXPECT_EQ(Lines(text).size(), 1u) << text;
        if (FileExists(path)) {
            EXPECT_EQ(ReadFile(path), before) << "recover changed a store with nothing to recover";
        }
    }
}

/* Someone else's SQLite file with an unfinished write of its own: no
 * command rolls it back or changes it, each refuses it as no store of ours. */
TEST_F(InterruptedImport, AForeignFileWithAnUnfinishedWriteIsLeftAlone) {
    const std::string foreign = Path("foreign.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('kept')", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // A write of its own, killed part way: 2,000 rows of 1 KB outgrow the page cache.
    const pid_t child = ::fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(foreign.c_str(), &db, SQLITE_OPEN_READWRITE, failing_vfs::kName);
        sqlite3_exec(db, "PRAGMA cache_size = 10; BEGIN", nullptr, nullptr, nullptr);
        failing_vfs::FailWrites(failing_vfs::WriteFault::KillAtNth, 200);
        for (int i = 0; i < 2000; ++i)
            sqlite3_exec(db, "INSERT INTO notes VALUES (hex(randomblob(512)))", nullptr, nullptr, nullptr);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const std::string bytes = ReadFile(foreign), journal = ReadFile(foreign + "-journal");
    ASSERT_FALSE(journal.empty()) << "the killed write left no journal";
    const std::vector<std::vector<std::string>> commands = {
        FixtureRun(foreign), {"import", "--db", foreign, "samples", csv}, {"recover", "--db", foreign}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        const Outcome outcome = Run(command);
        EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
        EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
        EXPECT_NE(outcome.err.find(foreign + ": not a record store of ours"), std::string::npos) << outcome.err;
        EXPECT_EQ(ReadFile(foreign), bytes) << "the file was changed";
        EXPECT_EQ(ReadFile(foreign + "-journal"), journal) << "its journal was changed";
    }
}

}  // namespace
