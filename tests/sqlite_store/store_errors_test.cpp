/* Store errors: every SQLite error a report connection meets is kept, the
 * first one only, with SQLite's code and message and the query it came in;
 * errors while a store opens come back beside the message. Reads fail
 * through the failing VFS, or SQLite finds damaged pages in the file. */
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "failing_vfs.h"
#include "module_loader.h"
#include "reference_host_testing.h"
#include "store_fixture.h"

namespace {

// Runs the host calls of a report against a small SQLite store whose reads can be made to fail,
// and checks what error the store handle keeps. SetUp fills the store and leaves it closed; a test
// then opens it and makes the calls listed by Calls, which use whatever handle is open when they
// run. Failures come from the VFS or from 0xff bytes written over the file. For the host calls,
// VFS failures are switched on after OpenThroughVfs, since that needs working reads and switches
// failures off.
typedef std::vector<std::pair<int, int32_t>> Marks;

const Marks kSampleCount = {{3, 9}, {5, 1}, {6, 1}, {7, 1}, {20, 1}};
const Marks kSampleFetch = {{0, 0x100}, {3, 0x109}, {5, 1}, {6, 1}, {7, 1}, {20, 1}};
const Marks kLinkWalk = {{3, 1}, {4, 0x102}};
const Marks kAssignmentFetch = {{3, 1}};

// Codes are compared as text. This is the extended code: SQLITE_IOERR is 10, and the read case
// adds 1 * 256.
const char* const kIoError = "266";  // SQLITE_IOERR_READ

/* Writes 0xff over `size` of the file's bytes from `from` on (to its end
 * when `size` is 0). */
void Damage(const std::string& path, size_t from, size_t size = 0) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    ASSERT_LT(from, bytes.size());
    // Exclusive end, cut at the file's end: from 4096 with size 4096 covers bytes 4096 to 8191,
    // and with size 0 all the rest.
    const size_t to = size == 0 || from + size > bytes.size() ? bytes.size() : from + size;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to),
              '\xff');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

/* The page size and the root page of every table and index of the store. */
void StorePages(const std::string& path, size_t& pageSize, std::vector<size_t>& roots) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    pageSize = static_cast<size_t>(sqlite3_column_int(statement, 0));
    sqlite3_finalize(statement);
    // Views and triggers have root page 0 and are left out. The schema table is not listed in
    // itself, so page 1 is not among the roots.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE rootpage > 0", -1, &statement,
                                 nullptr),
              SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) roots.push_back(static_cast<size_t>(sqlite3_column_int(statement, 0)));
    // sqlite3_close refuses a connection that still has statements, so both are finalized first.
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

/* One host call of a report and the table it reads. */
struct HostCall {
    const char* what;
    // Has to be the name that follows FROM in the call's SQL, because the tests look for it in the
    // kept query.
    const char* table;
    std::function<int32_t()> call;  // what it found: records, items or an open set (1)
};

class StoreErrors : public StoreTest {
protected:
    // The rows are tied together by scope 7, item 1, requirement 10 and characteristic 3, so each
    // call in Calls finds something. Ten samples lie at times 100 to 1000.
    void SetUp() override {
        StoreTest::SetUp();
        failing_vfs::Register();
        Insert("assignments", {{"item_id", "1"}, {"requirement_set_id", "1"}, {"scope_id", "7"},
                               {"effective_time", "100"}});
        Insert("requirements", {{"requirement_id", "10"}, {"scope_id", "7"}, {"item_id", "1"},
                                {"requirement_set_id", "1"}, {"sampling_period", "100"}});
        Insert("characteristic_links", {{"requirement_id", "10"}, {"characteristic_id", "3"}});
        Insert("spec_limits", {{"scope_id", "7"}, {"characteristic_id", "3"}, {"valid_from", "0"},
                               {"upper_spec_limit", "9.5"}, {"spec_flags", "34"}});
        for (int32_t time = 100; time <= 1000; time += 100)
            Insert("samples", {{"sample_time", std::to_string(time)}, {"scope_id", "7"}, {"item_id", "1"},
                               {"characteristic_id", "3"}, {"value", std::to_string(time / 100.0)}});
        OpenForReport();
        refhost::CloseStore(database);
        database = nullptr;
    }
    void TearDown() override {
        // Comes first so that the base teardown and later tests do not meet failing reads.
        failing_vfs::FailReads(failing_vfs::Failing::None);
        StoreTest::TearDown();
    }

    /* Opens the store afresh, read through the failing VFS. */
    void OpenThroughVfs() {
        refhost::CloseStore(database);
        failing_vfs::FailReads(failing_vfs::Failing::None);
        std::string error;
        refhost::StoreError failure;
        // Set only around this one open and cleared before the assert, which could leave the
        // function early with the setting still on.
        refhost::ReadSqliteStoresThrough(failing_vfs::kName);
        database = refhost::OpenStoreForReport(path, error, failure);
        refhost::ReadSqliteStoresThrough(nullptr);
        ASSERT_NE(database, nullptr) << error;
        EXPECT_FALSE(failure.failed());
    }

    // A member and not a local, because the functions returned by Calls point to it and run after
    // Calls has returned.
    SampleRecord samples[2] = {};
    // The order of the entries matters: one test takes the sample count as entry 0 and the item
    // enumeration as entry 4.
    std::vector<HostCall> Calls() {
        samples[0] = Zeroed<SampleRecord>();
        samples[0].scopeId = 7;
        samples[0].itemId = 1;
        samples[0].characteristicId = 3;
        samples[0].sampleTime = 0;
        samples[1] = samples[0];
        samples[1].sampleTime = 2000;
        return {
            {"sample count", "samples",
             [this] { return Query(samples, RECORD_SAMPLE, 2, kSampleCount, QUERY_COUNT); }},
            {"sample fetch", "samples",
             [this] {
                 // The query overwrites its buffer with the rows found, so it gets a copy and the
                 // bounds in samples stay as they are for later calls.
                 std::vector<SampleRecord> buffer(10, samples[0]);
                 buffer[1] = samples[1];
                 return Query(buffer.data(), RECORD_SAMPLE, 10, kSampleFetch, QUERY_FETCH);
             }},
            {"link walk", "characteristic_links",
             [this] {
                 CharacteristicLinkRecord link = Zeroed<CharacteristicLinkRecord>();
                 link.requirementId = 10;
                 return Query(&link, RECORD_CHARACTERISTIC_LINK, 1, kLinkWalk, QUERY_FETCH);
             }},
            {"assignment fetch", "assignments",
             [this] {
                 AssignmentRecord assignment = Zeroed<AssignmentRecord>();
                 assignment.itemId = 1;
                 return Query(&assignment, RECORD_ASSIGNMENT, 1, kAssignmentFetch, QUERY_FETCH);
             }},
            {"item enumeration", "assignments",
             [this] {
                 ReportOptions options;
                 std::memset(&options, 0, sizeof options);
                 options.maxItems = 10;
                 int32_t ids[10];
                 return EnumerateItems(nullptr, database, &options, nullptr, ids);
             }},
            {"limit set", "spec_limits",
             [this] {
                 void* set = OpenSpecLimitSet(database, samples, 1);
                 CloseSpecLimitSet(set);
                 // A set that could not be read is null, which becomes 0, the same failed result
                 // as the other calls give.
                 return set != nullptr ? 1 : 0;
             }},
        };
    }
};

// The control for the tests below: a result of 0 under failing reads means something only if the
// same call gives more than 0 when reads work.
TEST_F(StoreErrors, EveryHostCallFindsSomethingWhenReadsGoThrough) {
    for (const HostCall& call : Calls()) {
        SCOPED_TRACE(call.what);
        OpenThroughVfs();
        EXPECT_GT(call.call(), 0);
        EXPECT_GT(failing_vfs::Reads(), 0) << "the store was not read through the VFS";
        EXPECT_FALSE(refhost::StoreErrorOf(database).failed()) << refhost::StoreErrorOf(database).message;
    }
}

TEST_F(StoreErrors, AFailedReadIsKeptWithItsCodeMessageAndQuery) {
    for (const HostCall& call : Calls()) {
        SCOPED_TRACE(call.what);
        OpenThroughVfs();
        failing_vfs::FailReads(failing_vfs::Failing::FromNth, 1);
        // A failed call looks just like one that found nothing; only the kept error tells them
        // apart.
        EXPECT_EQ(call.call(), 0);
        EXPECT_GT(failing_vfs::FailedReads(), 0);
        const refhost::StoreError error = refhost::StoreErrorOf(database);
        ASSERT_TRUE(error.failed());
        EXPECT_EQ(error.backend, "SQLite");
        EXPECT_EQ(error.code, kIoError);
        EXPECT_EQ(error.message, "disk I/O error");
        EXPECT_NE(error.query.find(std::string("FROM ") + call.table), std::string::npos) << error.query;
        EXPECT_EQ(refhost::DescribeStoreError(error), "SQLite error 266: disk I/O error, in: " + error.query);
    }
}

TEST_F(StoreErrors, TheFirstErrorIsKeptUntilCleared) {
    const std::vector<HostCall> calls = Calls();
    // The two calls read different tables, so the table in the kept query shows which of them the
    // error came from.
    const HostCall& enumeration = calls[4];
    const HostCall& count = calls[0];
    OpenThroughVfs();
    failing_vfs::FailReads(failing_vfs::Failing::FromNth, 1);
    EXPECT_EQ(enumeration.call(), 0);
    EXPECT_EQ(count.call(), 0);
    EXPECT_NE(refhost::StoreErrorOf(database).query.find("FROM assignments"), std::string::npos)
        << "a later error took the first one's place";

    refhost::ClearStoreError(database);
    EXPECT_FALSE(refhost::StoreErrorOf(database).failed());
    // Reads still fail, so with the earlier error cleared this call's error is now the first and
    // is kept.
    EXPECT_EQ(count.call(), 0);
    EXPECT_NE(refhost::StoreErrorOf(database).query.find("FROM samples"), std::string::npos);

    refhost::CloseStore(database);
    EXPECT_FALSE(refhost::StoreErrorOf(database).failed()) << "a closed handle has an error";
    database = nullptr;
}

TEST_F(StoreErrors, DamagedPagesAreKeptAsErrors) {
    // The tables of this small store fit their root pages; the schema stays whole.
    size_t pageSize = 0;
    std::vector<size_t> roots;
    StorePages(path, pageSize, roots);
    ASSERT_FALSE(roots.empty());
    // Pages are numbered from 1: root 3 with pages of 4096 bytes starts at byte 8192. Page 1 is
    // spared, so the store still opens and the damage is met by the calls.
    for (size_t root : roots) Damage(path, (root - 1) * pageSize, pageSize);

    for (const HostCall& call : Calls()) {
        SCOPED_TRACE(call.what);
        std::string error;
        refhost::CloseStore(database);
        database = refhost::OpenStoreForReport(path, error);
        ASSERT_NE(database, nullptr) << error;
        EXPECT_EQ(call.call(), 0);
        const refhost::StoreError failure = refhost::StoreErrorOf(database);
        ASSERT_TRUE(failure.failed());
        EXPECT_EQ(failure.code, "11");  // SQLITE_CORRUPT
        EXPECT_EQ(failure.message, "database disk image is malformed");
        EXPECT_NE(failure.query.find(std::string("FROM ") + call.table), std::string::npos) << failure.query;
    }
}

TEST_F(StoreErrors, AnOpenThatCannotReadTheStoreSaysWhy) {
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* code;  // empty: a refused file, no store error
        const char* message;
    };
    // The order matters, as the file is not restored between cases: the first two only fail reads,
    // the third ruins the schema and the last the header.
    const Case cases[] = {
        {"every read fails", [] { failing_vfs::FailReads(failing_vfs::Failing::FromNth, 1); }, kIoError,
         "cannot open: disk I/O error"},
        {"the third read fails", [] { failing_vfs::FailReads(failing_vfs::Failing::OnlyNth, 3); }, kIoError,
         "cannot be read: SQLite error 266: disk I/O error"},
        {"the schema is damaged", [this] {
             size_t pageSize = 0;
             std::vector<size_t> roots;
             StorePages(path, pageSize, roots);
             // The first 100 bytes are the SQLite header; with them whole the file is still taken
             // for a database, and the damage shows when the schema is read.
             Damage(path, 100, pageSize - 100);  // the rest of the first page: the schema
         }, "11",
         "cannot be read: SQLite error 11: database disk image is malformed"},
        {"not a SQLite file", [this] { Damage(path, 0, 100); }, "", "not a SQLite database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failing_vfs::FailReads(failing_vfs::Failing::None);
        c.damage();
        std::string error;
        refhost::StoreError failure;
        refhost::ReadSqliteStoresThrough(failing_vfs::kName);
        void* opened = refhost::OpenStoreForReport(path, error, failure);
        refhost::ReadSqliteStoresThrough(nullptr);
        EXPECT_EQ(opened, nullptr);
        refhost::CloseStore(opened);
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(error.find(path + ": "), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST_F(StoreErrors, AWholeReportThroughTheVfsKeepsNone) {
    LoadedModule module;
    ASSERT_TRUE(module.ok()) << module.error();
    refhost::PinClock(5000);
    OpenThroughVfs();
    int32_t result = 0;
    const std::vector<ComplianceRow> rows = module.Report(database, RunOptions(100, 1100), nullptr, result);
    refhost::UnpinClock();
    // Shows the report had rows, so the absence of an error is not that of an empty run.
    EXPECT_GT(result, 0);
    EXPECT_EQ(rows.size(), static_cast<size_t>(result));
    EXPECT_FALSE(refhost::StoreErrorOf(database).failed()) << refhost::StoreErrorOf(database).message;
    EXPECT_GT(failing_vfs::Reads(), 0);
}

}  // namespace
