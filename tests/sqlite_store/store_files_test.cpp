/* Which files open as a store, with what message the others are refused, and
 * that a report leaves the file's bytes as they were. */
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "module_loader.h"
#include "store_fixture.h"

namespace {

/* The file's bytes; empty for anything but a regular file. */
std::string FileBytes(const std::string& path) {
    // A missing path, a directory and an empty file all compare as an empty string, so
    // RefusedBothWays can make the same before and after comparison for each kind of path.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::string();
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// An output stream opened this way truncates the file, so the bytes given become its whole
// content. That lets a test undo any tampering by writing the pristine bytes back. The stream
// closes on return, so the bytes are on file before the next open.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}

// Runs one or more statements, separated by semicolons, on a connection of its own. A failed
// ASSERT returns from this helper only; the calling test records the failure and goes on.
void Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // A missing file is created here, which the cases that start from no store at all rely on.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

/* Expects `path` refused for a report and for writing, its bytes as they
 * were; the report's message. */
std::string RefusedBothWays(const std::string& path) {
    const std::string before = FileBytes(path);
    std::string error, writeError;
    void* database = refhost::OpenStoreForReport(path, error);
    EXPECT_EQ(database, nullptr);
    // Reached even when the expectation above fails, so a store that opened after all is closed
    // before the writer tries the same file.
    refhost::CloseStore(database);
    refhost::StoreWriter writer;
    EXPECT_FALSE(writer.Open(path, writeError)) << "opened for writing";
    // Read after both attempts, so a change made by either of them shows.
    EXPECT_EQ(FileBytes(path), before) << "a refused file was changed";
    return error;
}

TEST(StoreFiles, RefusedWithAOneLineMessage) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas can capture nothing and get the path as their
        // argument. They return void, as ASSERT_TRUE needs inside one of them.
        void (*make)(const std::string& path);
        // Some part of the expected message. To SQLite a file of no bytes is a valid, empty
        // database, so that case is refused for not being a store of ours, while the text file is
        // refused as no database at all.
        const char* message;
    } cases[] = {
        {"missing file", [](const std::string&) {}, "no such file"},
        {"a directory", [](const std::string& path) { ::mkdir(path.c_str(), 0700); }, "not a file"},
        {"a text file",
         [](const std::string& path) { WriteFile(path, "item_id,name\n1,a text file that is not a database\n"); },
         "not a SQLite database"},
        {"a SQLite file of someone else",
         [](const std::string& path) { Sql(path, "CREATE TABLE notes (text TEXT)"); }, "not a record store of ours"},
        {"an empty file", [](const std::string& path) { WriteFile(path, ""); }, "not a record store of ours"},
        {"our schema at a newer version",
         [](const std::string& path) {
             std::string error;
             ASSERT_TRUE(refhost::CreateStore(path, error)) << error;
             // The mark and the tables stay as CreateStore made them, so only the version can
             // cause this refusal. The last case sets version 2 and gets as far as the check of
             // the tables.
             Sql(path, "PRAGMA user_version = 3");
         },
         "newer version"},
        {"our mark without our tables",
         [](const std::string& path) { Sql(path, "PRAGMA application_id = 1397900625; PRAGMA user_version = 2"); },
         "table \"items\" is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = TempPath("refused.db");
        c.make(path);
        const std::string error = RefusedBothWays(path);
        // Position 0 means that the message begins with the path; finding it further on would not
        // do.
        EXPECT_EQ(error.find(path), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // The cases leave a file, a directory or nothing, so both calls are made and their results
        // ignored. The next case asks for the same name and needs it free: CreateStore, for one,
        // refuses a file that exists.
        std::remove(path.c_str());
        ::rmdir(path.c_str());
    }
}

/* Our store with `tamper` run on it through an ordinary connection. */
void TamperedStore(const std::string& path, const std::string& tamper) {
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(path, error)) << error;
    // Run after the store is complete, so its mark and version are still right and a refusal has
    // to come from the shape of the tables.
    Sql(path, tamper);
}

/* The samples table made anew, with `value` declared as given and the
 * columns after it as `tail` says. */
std::string SamplesWithValue(const std::string& value,
                             const std::string& tail = ", deleted INTEGER, state INTEGER, kind INTEGER") {
    // `value` is the whole declaration, name included, and `tail` has to begin with its comma.
    // With "value REAL" and ", deleted INTEGER, state INTEGER" the statement ends in "flag
    // INTEGER, value REAL, deleted INTEGER, state INTEGER)", which lacks `kind`. The table is not
    // STRICT, since SQLite would reject a column without a type in a strict one.
    return "DROP TABLE samples; CREATE TABLE samples (subgroup_id INTEGER, sample_id INTEGER PRIMARY KEY, "
           "sample_time INTEGER, scope_id INTEGER, item_id INTEGER, characteristic_id INTEGER, tag INTEGER, "
           "flag INTEGER, " + value + tail + ")";
}

/* A foreign or tampered file can hold our mark and table names with other
 * things behind them; each would change what a report reads. */
TEST(StoreFiles, TablesOutOfShapeAreRefused) {
    const struct {
        const char* what;
        // Held as a string of its own because SamplesWithValue returns a temporary, to which a
        // plain pointer would be left dangling.
        std::string tamper;
        // The end of the message, after the path and the common prefix. The view offers three of
        // the columns of samples yet is reported as a view: what kind of object it is comes before
        // which columns it lacks.
        const char* message;
    } cases[] = {
        {"a view in place of a table",
         "DROP TABLE samples; CREATE VIEW samples AS SELECT 1 AS subgroup_id, 2 AS sample_id, 0 AS sample_time",
         "\"samples\" is a view, not a table"},
        {"a virtual table in place of a table",
         "DROP TABLE scopes; CREATE VIRTUAL TABLE scopes USING fts5(scope_id, group_value, sort_key, name)",
         "\"scopes\" is a virtual table, not an ordinary one"},
        {"a generated column in place of a stored one",
         SamplesWithValue("value REAL GENERATED ALWAYS AS (sample_time * 2.0) STORED"),
         "column \"value\" of table \"samples\" is a generated column"},
        {"a generated column beside the stored ones",
         "ALTER TABLE spec_limits ADD COLUMN shifted REAL GENERATED ALWAYS AS (upper_spec_limit + 1) VIRTUAL",
         "column \"shifted\" of table \"spec_limits\" is a generated column"},
        {"a column of another declared type", SamplesWithValue("value TEXT"),
         "column \"value\" of table \"samples\" is declared TEXT, not REAL"},
        {"a column without a declared type", SamplesWithValue("value"),
         "column \"value\" of table \"samples\" is declared without a type, not REAL"},
        {"a column missing", SamplesWithValue("value REAL", ", deleted INTEGER, state INTEGER"),
         "column \"kind\" of table \"samples\" is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = TempPath("tampered.db");
        // The virtual table case needs a SQLite built with FTS5; without it the tampering
        // statement itself fails.
        TamperedStore(path, c.tamper);
        // Compared whole, unlike the test above, so any change to the wording or to the prefix has
        // to be made here too.
        EXPECT_EQ(RefusedBothWays(path), path + ": damaged record store: " + c.message);
        std::remove(path.c_str());
    }
}

TEST(StoreFiles, CreateRefusesAnExistingFile) {
    const std::string path = TempPath("existing.db");
    WriteFile(path, "precious");
    std::string error;
    EXPECT_FALSE(refhost::CreateStore(path, error));
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;
    EXPECT_EQ(FileBytes(path), "precious");
    std::remove(path.c_str());
    // The parent directory does not exist, and CreateStore is expected to fail rather than make
    // it.
    EXPECT_FALSE(refhost::CreateStore(TempPath("no-such-dir/x.db"), error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

/* The SQLite connections of this process that are open, while a
 * PermissiveConnections lives. */
std::set<sqlite3*>& LiveConnections() {
    // The set holds borrowed pointers. Each must be erased before SQLite frees the connection, or
    // ExpectDefensiveConnections would query a dead handle.
    static std::set<sqlite3*> live;
    return live;
}

int ForgetClosed(unsigned type, void*, void* db, void*) {
    // For a close event SQLite passes the connection itself as the third argument, while it is
    // still valid as a key.
    if (type == SQLITE_TRACE_CLOSE) LiveConnections().erase(static_cast<sqlite3*>(db));
    return 0;
}

/* Opens every SQLite connection the way a SQLite built with the most
 * permissive defaults would (not defensive, the schema trusted, extensions
 * loadable, from C and from SQL), before its opener sees it, and notes it
 * while it is open. So a setting the store does not make itself shows. */
int OpenPermissively(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 1, nullptr);
    // This call switches on both the C function and the SQL function load_extension, so the store
    // has to turn off both.
    sqlite3_enable_load_extension(db, 1);
    LiveConnections().insert(db);
    // A connection has a single trace callback. Code that set another one on it would replace
    // this, and the closed connection would stay in the set.
    sqlite3_trace_v2(db, SQLITE_TRACE_CLOSE, ForgetClosed, nullptr);
    // Any other result would make the opening of the connection fail.
    return SQLITE_OK;
}

// Registration is for the whole process: every connection opened while this object lives is
// affected, and one opened earlier is neither changed nor noted. It therefore has to exist before
// the store under test is opened.
struct PermissiveConnections {
    // SQLite declares the parameter as a function without arguments but calls it with the three
    // that OpenPermissively takes, hence the cast.
    PermissiveConnections() { sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(OpenPermissively)); }
    ~PermissiveConnections() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)(void)>(OpenPermissively));
        // A connection still open keeps its callback after this; erasing a pointer that is no
        // longer in the set does nothing.
        LiveConnections().clear();
    }
};

/* Checks that every open connection to the file `path` is defensive: a
 * tampered schema cannot change what a report reads. */
void ExpectDefensiveConnections(const std::string& path, int connections) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    int checked = 0;
    for (sqlite3* db : LiveConnections()) {
        // SQLite gives the full path, which may resolve the temporary directory otherwise.
        const char* opened = sqlite3_db_filename(db, "main");
        const std::string file = opened != nullptr ? opened : "";
        // Matches the last component only. For a file "/tmp/defensive.db" of 17 characters and the
        // name "defensive.db" of 12, the comparison starts at 17 - 12 - 1 = 4, at the slash, so
        // "/tmp/xdefensive.db" does not match. The size test comes first because the unsigned
        // subtraction would wrap for a shorter file name.
        if (file.size() <= name.size() || file.compare(file.size() - name.size() - 1, std::string::npos, "/" + name) != 0)
            continue;
        ++checked;
        const struct {
            const char* name;
            int option;
            int wanted;
        } settings[] = {{"defensive mode", SQLITE_DBCONFIG_DEFENSIVE, 1},
                        {"trusted schema", SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                        {"extension loading", SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0}};
        for (const auto& setting : settings) {
            // Neither 0 nor 1, so a value that SQLite did not fill in cannot pass for a wanted
            // one.
            int value = -1;
            // A negative argument asks for the current setting without changing it.
            ASSERT_EQ(sqlite3_db_config(db, setting.option, -1, &value), SQLITE_OK);
            EXPECT_EQ(value, setting.wanted) << setting.name;
        }
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA trusted_schema", -1, &statement, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(statement, 0), 0) << "PRAGMA trusted_schema";
        sqlite3_finalize(statement);
        // Loading from SQL is refused as well.
        char* message = nullptr;
        // The permission is checked before the file is looked for, so the message has to be "not
        // authorized". An error about the missing file would mean that loading had been allowed.
        EXPECT_EQ(sqlite3_exec(db, "SELECT load_extension('/nonexistent/extension')", nullptr, nullptr, &message),
                  SQLITE_ERROR);
        EXPECT_NE(std::string(message != nullptr ? message : "").find("not authorized"), std::string::npos)
            << (message != nullptr ? message : "");
        // The message was allocated by SQLite and has to be released by its own function; a null
        // pointer is fine here.
        sqlite3_free(message);
    }
    // Without this count the test would pass when no connection matched the path and the loop
    // checked nothing.
    EXPECT_EQ(checked, connections) << "connections of the store open";
}

TEST(StoreFiles, TheStoresConnectionsAreDefensive) {
    const std::string path = TempPath("defensive.db");
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(path, error)) << error;
    // Made after CreateStore, so the connections noted are those of the two openings below.
    PermissiveConnections permissive;
    {
        SCOPED_TRACE("an import's");
        refhost::StoreWriter writer;  // what an import writes through
        ASSERT_TRUE(writer.Open(path, error)) << error;
        // Has to run while the writer is in scope, since a closed connection leaves the set.
        ExpectDefensiveConnections(path, 1);
    }
    {
        SCOPED_TRACE("a report's, and its second worker's");
        refhost::SetReportThreads(3);
        void* database = refhost::OpenStoreForReport(path, error);
        // Put back before the assertion, so that a failed opening does not leave the thread
        // setting to later tests.
        refhost::SetReportThreads(0);
        ASSERT_NE(database, nullptr) << error;
        ExpectDefensiveConnections(path, 2);
        refhost::CloseStore(database);
    }
    std::remove(path.c_str());
}

TEST(StoreFiles, APathThatLooksLikeAUriIsAFileName) {
    char previous[4096];
    // SQLite recognises a URI only by "file:" at the very start of the name, so the path must be
    // relative and the test has to work inside the temporary directory.
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(::testing::TempDir().c_str()), 0);
    // Read as a URI this would name a database in memory, and no file would appear. The process id
    // keeps simultaneous runs apart.
    const std::string path = "file:uri_" + std::to_string(::getpid()) + ".db?mode=memory";
    std::string error;
    // The checks from here on do not end the test, so the cleanup and the return to the previous
    // directory still happen.
    EXPECT_TRUE(refhost::CreateStore(path, error)) << error;
    void* database = refhost::OpenStoreForReport(path, error);
    EXPECT_NE(database, nullptr) << error;
    refhost::CloseStore(database);
    struct stat info;
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << "the store is not the file named";
    std::remove(path.c_str());
    ASSERT_EQ(::chdir(previous), 0);
}

class ReportOnStore : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The assignment takes effect at 1000, and the requirement below adds 100 for the first
        // due and 100 for each further one: 1100, 1200 and so on.
        Insert("assignments", {{"item_id", "1"}, {"requirement_set_id", "1"}, {"scope_id", "1"},
                               {"effective_time", "1000"}});
        Insert("requirements", {{"requirement_id", "1"}, {"scope_id", "1"}, {"item_id", "1"},
                                {"requirement_set_id", "1"}, {"first_due_offset", "100"},
                                {"sampling_period", "100"}});
        Insert("characteristic_links", {{"requirement_id", "1"}, {"characteristic_id", "1"}});
        Insert("characteristic_links", {{"requirement_id", "1"}, {"characteristic_id", "2"}});
        // With limits 1 and 3, the values inserted below run 1.5, 2.5, 3.5 and repeat, so those of
        // i = 2 and i = 5 lie above the upper limit.
        Insert("spec_limits", {{"scope_id", "1"}, {"characteristic_id", "1"}, {"valid_from", "0"},
                               {"upper_spec_limit", "3"}, {"lower_spec_limit", "1"}, {"spec_flags", "34"}});
        for (int i = 0; i < 8; ++i) {
            // Times run from 1050 to 1750, each halfway between two multiples of 100 and so never
            // on a due time.
            const std::string time = std::to_string(1050 + 100 * i);
            // No sample_id is given, so the rows are numbered as they are inserted: odd ids belong
            // to characteristic 1, even ones to the deleted samples of characteristic 2. Later
            // cases tamper with ids 3, 5 and 7 and depend on this order.
            Insert("samples", {{"subgroup_id", std::to_string(i)}, {"sample_time", time}, {"scope_id", "1"},
                               {"item_id", "1"}, {"characteristic_id", "1"}, {"value", std::to_string(1.5 + i % 3)}});
            // Characteristic 2 has deleted samples only.
            Insert("samples", {{"sample_time", time}, {"scope_id", "1"}, {"item_id", "1"},
                               {"characteristic_id", "2"}, {"value", "100"}, {"deleted", "1"}});
        }
        OpenForReport();
        options = RunOptions(1000, 2000);
        // Later than every sample and than the end of the range at 2000, and the same on each run.
        refhost::PinClock(5000);
    }
    void TearDown() override {
        // The pinned clock is not part of the fixture object, so it would carry over into the next
        // test.
        refhost::UnpinClock();
        StoreTest::TearDown();
    }
    ReportOptions options;
};

TEST_F(ReportOnStore, AReportLeavesTheFileAsItWasAndSkipsDeletedSamples) {
    LoadedModule module;
    ASSERT_TRUE(module.ok()) << module.error();
    const std::string before = FileBytes(path);
    int32_t result = 0;
    const std::vector<ComplianceRow> rows = module.Report(database, options, nullptr, result);
    ASSERT_GT(result, 0);
    EXPECT_EQ(FileBytes(path), before);
    struct stat info;
    // A stat that fails is the wanted outcome: the side file does not exist.
    EXPECT_NE(::stat((path + "-journal").c_str(), &info), 0) << "a report left a journal";
    EXPECT_NE(::stat((path + "-wal").c_str(), &info), 0) << "a report left a write-ahead log";

    bool sawFirst = false;
    for (const ComplianceRow& row : rows) {
        if (row.isSummary != 0) continue;
        if (row.characteristicId == 1) {
            sawFirst = true;
            EXPECT_EQ(row.valueCount, 8);
            EXPECT_EQ(row.specFlags, 34);
            EXPECT_GT(row.capabilityA, 0.0);
        } else {
            EXPECT_EQ(row.characteristicId, 2);
            // Were the deleted flag ignored, this would be 8, one for each pass of the insert
            // loop.
            EXPECT_EQ(row.valueCount, 0) << "a deleted sample reached the report";
            EXPECT_EQ(row.takenCount, 0);
        }
    }
    // Guards the loop above, which would pass without checking anything if the report held no
    // detail rows.
    EXPECT_TRUE(sawFirst);
}

/* Values that the store's column types do not allow, put in past the
 * checks: each is a store error naming the table, the column and the row,
 * never a number cut to 32 bits or a text read as 0. */
TEST_F(ReportOnStore, AValueOutsideItsColumnsTypeIsAStoreError) {
    const struct {
        const char* what;
        // Null where the bad value still fits a strict column: an integer may take 64 bits, and
        // 1e999 becomes infinity, which is still a real number. Text or a blob in a numeric column
        // needs the strictness removed first.
        const char* unstrict;  // a table made to take any type, or null
        const char* tamper;
        // The numbers are picked so that cutting would go unnoticed: 4294970896 less 2^32 is 3600,
        // a believable period, and -2147483649 would wrap to 2147483647.
        const char* message;
    } cases[] = {
        {"a period beyond 32 bits", nullptr,
         "UPDATE requirements SET sampling_period = 4294970896",
         "table \"requirements\", column \"sampling_period\", row requirement_id = 1: holds 4294970896, outside "
         "the 32-bit integer range"},
        {"a negative subgroup beyond 32 bits", nullptr,
         "UPDATE samples SET subgroup_id = -2147483649 WHERE sample_id = 5",
         "table \"samples\", column \"subgroup_id\", row sample_id = 5: holds -2147483649, outside the 32-bit "
         "integer range"},
        {"text in an integer column of the samples", "samples", "UPDATE samples SET tag = 'seven' WHERE sample_id = 3",
         "table \"samples\", column \"tag\", row sample_id = 3: holds text, not an integer"},
        {"a blob in a real column of the samples", "samples", "UPDATE samples SET value = x'0102' WHERE sample_id = 7",
         "table \"samples\", column \"value\", row sample_id = 7: holds a blob, not a real number"},
        {"text in the limits' flags", "spec_limits", "UPDATE spec_limits SET spec_flags = 'upper and lower'",
         "table \"spec_limits\", column \"spec_flags\", row spec_limit_id = 1: holds text, not an integer"},
        {"an endless limit", nullptr, "UPDATE spec_limits SET upper_spec_limit = 1e999",
         "table \"spec_limits\", column \"upper_spec_limit\", row spec_limit_id = 1: holds a value that is not "
         "finite"},
        {"text as an item of the assignments", "assignments", "UPDATE assignments SET item_id = 'one'",
         "table \"assignments\", column \"item_id\", row assignment_id = 1: holds text, not an integer"},
        {"text as an item of a later assignment", "assignments",
         "INSERT INTO assignments (assignment_id, item_id, requirement_set_id, scope_id, effective_time) "
         "VALUES (7, 'seven', 1, 1, 1500)",
         "table \"assignments\", column \"item_id\", row assignment_id = 7: holds text, not an integer"},
    };
    refhost::CloseStore(database);
    // Marks the store as closed, so that nothing uses the old handle before the next
    // OpenForReport.
    database = nullptr;
    // Taken with the store closed, as each case rewrites the file underneath and opens it afresh.
    const std::string pristine = FileBytes(path);
    LoadedModule module;
    ASSERT_TRUE(module.ok()) << module.error();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, pristine);
        // Edits the stored CREATE statement, so "(...) STRICT" becomes "(...)". The connection
        // making the edit has already parsed the old schema; the tampering runs through a second
        // Sql call, whose new connection reads the edited one.
        if (c.unstrict != nullptr)
            Sql(path, std::string("PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, ') STRICT', "
                                  "')') WHERE name = '") + c.unstrict + "'");
        Sql(path, std::string("PRAGMA ignore_check_constraints = 1; ") + c.tamper);
        OpenForReport();
        int32_t result = 0;
        module.Report(database, options, nullptr, result);
        // The store keeps the error, so it has to be fetched before CloseStore.
        const refhost::StoreError failure = refhost::StoreErrorOf(database);
        EXPECT_EQ(failure.code, std::to_string(SQLITE_MISMATCH));
        EXPECT_NE(failure.message.find(c.message), std::string::npos) << failure.message;
        refhost::CloseStore(database);
        database = nullptr;
    }
    // Leaves the fixture as SetUp did, with an untampered file and an open store, for TearDown.
    WriteFile(path, pristine);
    OpenForReport();
}

/* A fetch whose equality test fixes the key leaves the key out of its
 * results: a value out of its type is still named by the key asked for. */
TEST_F(ReportOnStore, AFetchByKeyNamesTheRowOfABadValueByThatKey) {
    refhost::CloseStore(database);
    database = nullptr;
    Sql(path, "PRAGMA ignore_check_constraints = 1; UPDATE requirements SET sampling_period = 4294970896");
    OpenForReport();
    RequirementRecord requirement;
    std::memset(&requirement, 0, sizeof requirement);
    requirement.requirementId = 1;
    // The bad value does not make the fetch fail: it still reports one record, and the error is
    // found only by asking StoreErrorOf.
    EXPECT_EQ(Query(&requirement, RECORD_REQUIREMENT, 1, {{COL_REQUIREMENT_ID, CONDITION_EQUAL}}, QUERY_FETCH), 1);
    EXPECT_EQ(requirement.samplingPeriod, 0) << "a value outside 32 bits is read as 0, never cut";
    const refhost::StoreError failure = refhost::StoreErrorOf(database);
    EXPECT_EQ(failure.code, std::to_string(SQLITE_MISMATCH));
    EXPECT_NE(failure.message.find("table \"requirements\", column \"sampling_period\", row requirement_id = 1: "
                                   "holds 4294970896"),
              std::string::npos)
        << failure.message;
}

TEST_F(ReportOnStore, TraceFollowsTheRun) {
    LoadedModule module;
    ASSERT_TRUE(module.ok()) << module.error();
    std::FILE* stream = std::tmpfile();
    refhost::SetTraceStream(stream);
    int32_t result = 0;
    module.Report(database, options, nullptr, result);
    // Detached before the stream is read and closed, so that no later trace is written to it.
    refhost::SetTraceStream(nullptr);
    // Going from writing to reading on one stream requires repositioning; this also returns to the
    // first line, the only one compared.
    std::rewind(stream);
    char line[128];
    ASSERT_NE(std::fgets(line, sizeof line, stream), nullptr);
    EXPECT_STREQ(line, "tovSReqCompliance KRVSREQ_SREQ_COMPLIANCE\n");
    std::fclose(stream);
}

/* Stores written before the import gave blank subgroups one of their own
 * hold subgroup 0 for such samples; the store keeps that meaning. Ten
 * samples on their due times, all of subgroup 0: the first due is taken and
 * the rest fall into its subgroup. */
TEST_F(StoreTest, AStoredSubgroupZeroStillReadsAsBefore) {
    Insert("assignments",
           {{"item_id", "1"}, {"requirement_set_id", "1"}, {"scope_id", "1"}, {"effective_time", "1000"}});
    Insert("requirements", {{"requirement_id", "1"}, {"scope_id", "1"}, {"item_id", "1"}, {"requirement_set_id", "1"},
                            {"first_due_offset", "100"}, {"sampling_period", "100"}});
    Insert("characteristic_links", {{"requirement_id", "1"}, {"characteristic_id", "1"}});
    // The times 1100 to 2000 are exactly the ten due times that the offset and period give, so
    // sample times alone would let every due be met.
    for (int i = 1; i <= 10; ++i)
        Insert("samples", {{"sample_time", std::to_string(1000 + 100 * i)}, {"scope_id", "1"}, {"item_id", "1"},
                           {"characteristic_id", "1"}, {"value", "1"}, {"subgroup_id", i % 2 ? "0" : ""}});
    OpenForReport();
    const ReportOptions options = RunOptions(1000, 2000);
    refhost::PinClock(5000);
    LoadedModule module;
    ASSERT_TRUE(module.ok()) << module.error();
    int32_t result = 0;
    const std::vector<ComplianceRow> rows = module.Report(database, options, nullptr, result);
    refhost::UnpinClock();
    ASSERT_FALSE(rows.empty());
    // Relies on the report putting the detail row after any summary; the next line checks that it
    // is one.
    const ComplianceRow& detail = rows.back();
    EXPECT_EQ(detail.isSummary, 0);
    EXPECT_EQ(detail.expectedCount, 10);
    EXPECT_EQ(detail.takenCount, 1);
    // The ten expected are one taken and nine missed: the other samples share the subgroup of the
    // first and do not count as taken again.
    EXPECT_EQ(detail.missedCount, 9);
}

TEST_F(StoreTest, NamesAreReadForDisplay) {
    Insert("items", {{"item_id", "1"}, {"name", "Pump housing"}});
    // Expected to be absent from the map, rather than present with a blank name.
    Insert("items", {{"item_id", "2"}});  // no name: left out
    Insert("scopes", {{"scope_id", "10"}, {"name", "Line 1"}});
    // The comma and the quotes must come back unchanged, as reading names does no quoting or
    // escaping.
    Insert("characteristics", {{"characteristic_id", "101"}, {"name", "Bore, \"inner\""}});
    Insert("requirement_sets", {{"requirement_set_id", "1"}, {"name", "Standard plan"}});
    OpenForReport();
    refhost::StoreNames names;
    ASSERT_TRUE(refhost::ReadStoreNames(database, names));
    EXPECT_FALSE(refhost::StoreErrorOf(database).failed());
    EXPECT_EQ(names.items, (std::map<int32_t, std::string>{{1, "Pump housing"}}));
    EXPECT_EQ(names.scopes, (std::map<int32_t, std::string>{{10, "Line 1"}}));
    EXPECT_EQ(names.characteristics, (std::map<int32_t, std::string>{{101, "Bore, \"inner\""}}));
    EXPECT_EQ(names.requirementSets, (std::map<int32_t, std::string>{{1, "Standard plan"}}));
    // The maps still hold the names read above. A call without a store has to return false and
    // also empty them, so that a caller cannot mistake old names for new ones.
    EXPECT_FALSE(refhost::ReadStoreNames(nullptr, names));
    EXPECT_TRUE(names.items.empty());
}

}  // namespace
