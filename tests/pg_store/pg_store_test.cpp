/* The PostgreSQL store on its own: its URIs, its schema and version, COPY
 * imports, the report's transaction, a SELECT-only login, the query contract
 * on questions no item read ahead answers, and the round trips per item. */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <libpq-fe.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "module_loader.h"
#include "records.h"
#include "reference_host.h"
#include "reference_host_testing.h"
#include "data_set_writer.h"
#include "store_fixture.h"
#include "test_server.h"

namespace {

class PgStore : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        database = pg_test::CreateDatabase(error);
        ASSERT_FALSE(database.empty()) << error;
        uri = pg_test::SocketUri(database);
    }
    void TearDown() override {
        for (void* open : opened) refhost::CloseStore(open);
    }
    void* Open(const std::string& where) {
        std::string error;
        void* handle = refhost::OpenStoreForReport(where, error);
        EXPECT_NE(handle, nullptr) << error;
        if (handle != nullptr) opened.push_back(handle);
        return handle;
    }
    /* One row in a transaction of its own. */
    void Write(const std::string& where, const std::string& table, const Row& row) {
        refhost::StoreWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Open(where, error) && writer.Begin(error)) << error;
        differential::InsertRow(writer, table, row);
        ASSERT_TRUE(writer.Commit(error)) << error;
    }
    std::string database, uri;
    std::vector<void*> opened;
};

TEST(PgUri, RefusesPasswordsAndMalformedUrisWithoutShowingThem) {
    struct Case {
        const char* uri;
        bool accepted;
        const char* said;
    };
    const Case cases[] = {
        {"postgresql://user@localhost:5432/db", true, ""},
        {"postgres:///db?host=/tmp&port=5433", true, ""},
        {"postgresql://localhost/db?sslmode=disable&application_name=sreq", true, ""},
        {"postgresql://user:s3cret-pw@localhost/db", false, "must not hold a password"},
        {"postgresql://user:@localhost/db", false, "must not hold a password"},
        {"postgresql://localhost/db?password=s3cret-pw", false, "must not hold a password"},
        {"postgresql://localhost/db?sslpassword=s3cret-pw", false, "must not hold a password (sslpassword)"},
        {"postgresql://localhost:port/db?sslpassword=s3cret-pw", false, "must not hold a password"},
        {"postgresql://localhost/db?nosuchoption=1", false, "bad PostgreSQL URI"},
        {"postgresql://localhost:port/db", false, "bad PostgreSQL URI"},
        {"/var/lib/store.db", false, "not a PostgreSQL URI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        std::string error;
        EXPECT_EQ(refhost::CheckServerUri(c.uri, error), c.accepted) << error;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_EQ(error.find("s3cret-pw"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    EXPECT_TRUE(refhost::IsServerStore("postgres://x/y"));
    EXPECT_FALSE(refhost::IsServerStore("postgresql.db"));
}

/* The socket trusts every local login as the administrator: only the
 * cluster's own user may reach it, through a directory no one else enters. */
TEST(PgTestCluster, ItsSocketIsReachableOnlyThroughAPrivateDirectory) {
    const std::map<std::string, std::string>& cluster = pg_test::Cluster();
    ASSERT_EQ(cluster.count("PG_CLUSTER_DIR"), 1u);
    const std::string dir = cluster.at("PG_CLUSTER_DIR");
    EXPECT_EQ(pg_test::Cluster().at("PG_SOCKET_DIR").rfind(dir + "/", 0), 0u);
    struct stat info;
    ASSERT_EQ(::stat(dir.c_str(), &info), 0) << dir;
    EXPECT_EQ(info.st_mode & 0077, 0u) << std::oct << (info.st_mode & 0777);
}

TEST_F(PgStore, InitCreatesTheSchemaOnceAndTheStoreRefusesWhatItCannotRead) {
    std::string error;
    void* bare = refhost::OpenStoreForReport(uri, error);
    EXPECT_EQ(bare, nullptr);
    EXPECT_NE(error.find("not a record store of ours"), std::string::npos) << error;

    ASSERT_TRUE(refhost::CreateStore(uri, error)) << error;
    EXPECT_FALSE(refhost::CreateStore(uri, error));
    EXPECT_NE(error.find("already holds a table"), std::string::npos) << error;
    EXPECT_NE(Open(uri), nullptr);

    // int32 and finite checks, positive limit ids: the server refuses what SQLite's checks refuse.
    for (const char* sql : {"INSERT INTO items VALUES (2147483648, '')",
                            "INSERT INTO samples (sample_id, sample_time, scope_id, item_id, characteristic_id, value) "
                            "VALUES (1, 0, 1, 1, 1, 'NaN')",
                            "INSERT INTO spec_limits (spec_limit_id, scope_id, characteristic_id, valid_from) "
                            "VALUES (0, 1, 1, 0)"}) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(pg_test::AdminSql(database, sql, error));
    }

    ASSERT_TRUE(pg_test::AdminSql(database, "UPDATE sreq_store SET schema_version = 3", error)) << error;
    EXPECT_EQ(refhost::OpenStoreForReport(uri, error), nullptr);
    EXPECT_NE(error.find("newer version of this program (schema version 3"), std::string::npos) << error;
    ASSERT_TRUE(pg_test::AdminSql(database, "UPDATE sreq_store SET schema_version = 2; DROP TABLE samples", error));
    EXPECT_EQ(refhost::OpenStoreForReport(uri, error), nullptr);
    EXPECT_NE(error.find("table \"samples\" is missing"), std::string::npos) << error;
}

TEST_F(PgStore, ImportIsAllOrNothingWithTheSqliteStoresMessages) {
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(uri, error)) << error;
    const std::string file = TempPath("import.db");
    ASSERT_TRUE(refhost::CreateStore(file, error)) << error;
    struct Case {
        const char* name;
        const char* csv;
    };
    const Case bad[] = {
        {"not an integer", "item_id,name\n1,a\nx,b\n"},
        {"out of range", "item_id\n1\n2147483648\n"},
        {"missing required column", "name\nwidget\n"},
        {"unknown column", "item_id,colour\n1,red\n"},
        {"too many fields", "item_id,name\n1,a,b\n"},
        {"not finite", "sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,inf\n"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        const std::string table = std::strstr(c.csv, "value") != nullptr ? "samples" : "items";
        std::istringstream a(c.csv), b(c.csv);
        std::string fromServer, fromFile;
        EXPECT_EQ(refhost::ImportCsv(uri, table, a, "in.csv", fromServer), -1);
        EXPECT_EQ(refhost::ImportCsv(file, table, b, "in.csv", fromFile), -1);
        EXPECT_EQ(fromServer, fromFile);
        EXPECT_FALSE(fromServer.empty());
    }
    // The server refuses a repeated key when the COPY ends: the message names the row's line.
    std::istringstream repeated("item_id,name\n1,a\n\n2,b\n\"1\",c\n");
    EXPECT_EQ(refhost::ImportCsv(uri, "items", repeated, "items.csv", error), -1);
    EXPECT_EQ(error.rfind("items.csv:5: row refused by the store: ", 0), 0u) << error;

    std::istringstream good("item_id,name\n1,\"tab\there, \\\\ and\nnewline\"\n2,plain\n");
    EXPECT_EQ(refhost::ImportCsv(uri, "items", good, "items.csv", error), 2) << error;
    void* store = Open(uri);
    ASSERT_NE(store, nullptr);
    refhost::StoreNames names;
    ASSERT_TRUE(refhost::ReadStoreNames(store, names));
    EXPECT_EQ(names.items.size(), 2u) << "only the good file's rows";
    EXPECT_EQ(names.items[1], "tab\there, \\\\ and\nnewline");
    std::remove(file.c_str());
}

/* A statement the server cancels (statement_timeout, SQLSTATE 57014: class
 * 57, operator intervention) fails the import in the store, as a lost
 * server does; a row the server refuses does not. */
TEST_F(PgStore, AnImportTheServerCancelsFailedInTheStoreARefusedRowDoesNot) {
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(uri, error)) << error;
    // A lock of the test's own that the import's lock on the table waits for, until the server cancels it.
    PGconn* holder = PQconnectdb(uri.c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
    PQclear(PQexec(holder, "BEGIN"));
    PGresult* locked = PQexec(holder, "LOCK TABLE samples IN SHARE MODE");
    ASSERT_EQ(PQresultStatus(locked), PGRES_COMMAND_OK) << PQerrorMessage(holder);
    PQclear(locked);
    refhost::SetServerStatementTimeout(1);  // before the lock wait of 2 s ends the statement
    std::istringstream samples("sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,1\n");
    EXPECT_EQ(refhost::ImportCsv(uri, "samples", samples, "samples.csv", error), -1);
    refhost::SetServerStatementTimeout(3600);
    EXPECT_TRUE(refhost::LastImportFailedInTheStore()) << error;
    EXPECT_NE(error.find("statement timeout"), std::string::npos) << error;
    PQclear(PQexec(holder, "ROLLBACK"));
    PQfinish(holder);

    std::istringstream repeated("item_id\n1\n1\n");
    EXPECT_EQ(refhost::ImportCsv(uri, "items", repeated, "items.csv", error), -1);
    EXPECT_FALSE(refhost::LastImportFailedInTheStore()) << error;
    EXPECT_NE(error.find("row refused by the store"), std::string::npos) << error;
}

TEST_F(PgStore, IdsNoRowDefinesAreWarnedOfAsInSqlite) {
    std::string error;
    const std::string file = TempPath("references.db");
    const char* items = "item_id\n1\n";
    const char* samples = "sample_time,scope_id,item_id,characteristic_id,value\n"
                          "1,1,1,1,0.5\n2,1,9,1,0.5\n3,1,9,1,0.5\n4,1,8,1,0.5\n";
    std::vector<std::string> fromServer, fromFile;
    for (const std::string& where : {uri, file}) {
        SCOPED_TRACE(where);
        std::vector<std::string>& warnings = where == uri ? fromServer : fromFile;
        ASSERT_TRUE(refhost::CreateStore(where, error)) << error;
        std::istringstream itemsCsv(items), samplesCsv(samples);
        ASSERT_EQ(refhost::ImportCsv(where, "items", itemsCsv, "items.csv", error), 1) << error;
        ASSERT_EQ(refhost::ImportCsv(where, "samples", samplesCsv, "samples.csv", error, &warnings), 4) << error;
    }
    ASSERT_EQ(fromServer.size(), 4u) << "item_id, scope_id and characteristic_id name rows that are not there, "
                                        "and no requirement counts the samples";
    EXPECT_EQ(fromServer[0], "samples.csv: warning: 3 rows of samples name an item_id that items does not hold "
                             "(2 ids: 8, 9)");
    EXPECT_EQ(fromServer, fromFile);
    std::remove(file.c_str());
}

TEST_F(PgStore, KeysLeftOutFollowTheLargestAsInSqlite) {
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(uri, error)) << error;
    const std::string file = TempPath("keys.db");
    ASSERT_TRUE(refhost::CreateStore(file, error)) << error;
    const std::string csv = "assignment_id,item_id,requirement_set_id,scope_id,effective_time\n"
                            ",1,1,1,10\n7,1,1,1,20\n,1,1,1,30\n";
    for (const std::string& where : {uri, file}) {
        std::istringstream input(csv);
        ASSERT_EQ(refhost::ImportCsv(where, "assignments", input, "a.csv", error), 3) << error;
    }
    for (const std::string& where : {uri, file}) {
        SCOPED_TRACE(where);
        void* store = Open(where);
        ASSERT_NE(store, nullptr);
        AssignmentRecord found[4];
        std::memset(found, 0, sizeof found);
        found[0].itemId = 1;
        int32_t conditions[CONDITION_COLUMNS] = {0};
        conditions[COL_ASSIGNMENT_ITEM] = CONDITION_EQUAL;
        ASSERT_EQ(QueryRecords(nullptr, store, 0, found, RECORD_ASSIGNMENT, 4, conditions, QUERY_FETCH), 3);
        EXPECT_EQ(found[0].assignmentId, 1);
        EXPECT_EQ(found[1].assignmentId, 7);
        EXPECT_EQ(found[2].assignmentId, 8);
    }
    std::remove(file.c_str());
}

/* The questions a report asks, and some it does not, put to both stores with
 * no item read ahead: the same result and the same bytes. */
TEST_F(PgStore, QuestionsOutsideAnItemGetTheSqliteStoresAnswers) {
    std::string error;
    const std::string file = TempPath("contract.db");
    for (const std::string& where : {uri, file}) {
        ASSERT_TRUE(refhost::CreateStore(where, error)) << error;
        Write(where, "scopes", {{"scope_id", "3"}, {"group_value", "9"}, {"sort_key", "2"}});
        Write(where, "scopes", {{"scope_id", "4"}, {"group_value", "9"}, {"sort_key", "1"}});
        Write(where, "scopes", {{"scope_id", "5"}, {"group_value", "8"}, {"sort_key", "0"}});
        for (int i = 0; i < 6; ++i)
            Write(where, "samples", {{"subgroup_id", std::to_string(1 + i / 2)}, {"sample_time", std::to_string(100 + 10 * (i % 3))},
                                     {"scope_id", "3"}, {"item_id", "1"}, {"characteristic_id", "2"},
                                     {"value", std::to_string(0.1 * i)}, {"deleted", i == 4 ? "1" : "0"}});
    }
    void* server = Open(uri);
    void* sqlite = Open(file);
    ASSERT_TRUE(server != nullptr && sqlite != nullptr);
    struct Question {
        const char* name;
        int32_t recordType, count, mode;
        std::vector<std::pair<int, int32_t>> marks;
    };
    const Question questions[] = {
        {"scopes of a group by sort key", RECORD_SCOPE, 5, QUERY_FETCH,
         {{COL_SCOPE_GROUP, CONDITION_EQUAL}, {COL_LIST_SORT_KEY, CONDITION_ORDER_ASCENDING}}},
        {"count of a group", RECORD_SCOPE, 1, QUERY_COUNT, {{COL_SCOPE_GROUP, CONDITION_EQUAL}}},
        {"samples between, by time and subgroup", RECORD_SAMPLE, 10, QUERY_FETCH,
         {{COL_SAMPLE_TIME, CONDITION_BETWEEN | CONDITION_ORDER_ASCENDING}, {COL_SAMPLE_ITEM, CONDITION_EQUAL},
          {COL_SAMPLE_DELETED, CONDITION_EQUAL}, {COL_SAMPLE_SUBGROUP, CONDITION_ORDER_ASCENDING}}},
        {"samples newest first, two", RECORD_SAMPLE, 2, QUERY_FETCH,
         {{COL_SAMPLE_TIME, CONDITION_GREATER_OR_EQUAL | CONDITION_ORDER_DESCENDING}}},
        {"count between", RECORD_SAMPLE, 2, QUERY_COUNT, {{COL_SAMPLE_TIME, CONDITION_BETWEEN}}},
        {"count between without its upper bound", RECORD_SAMPLE, 1, QUERY_COUNT, {{COL_SAMPLE_TIME, CONDITION_BETWEEN}}},
        {"fetch of none", RECORD_SAMPLE, 0, QUERY_FETCH, {{COL_SAMPLE_ITEM, CONDITION_EQUAL}}},
        {"unknown record type", 99, 2, QUERY_FETCH, {{COL_SAMPLE_ITEM, CONDITION_EQUAL}}},
        {"unknown column", RECORD_SAMPLE, 2, QUERY_FETCH, {{40, CONDITION_EQUAL}}},
        {"both orders", RECORD_SAMPLE, 2, QUERY_FETCH,
         {{COL_SAMPLE_TIME, CONDITION_ORDER_ASCENDING | CONDITION_ORDER_DESCENDING}}},
    };
    for (const Question& q : questions) {
        SCOPED_TRACE(q.name);
        int32_t conditions[CONDITION_COLUMNS] = {0};
        for (const auto& mark : q.marks) conditions[mark.first] = mark.second;
        // Templates: group 9, item 1, not deleted, times 100 to 110; the rest of the buffer a pattern.
        std::vector<unsigned char> a(16 * 1024, 0xa5), b;
        if (q.recordType == RECORD_SCOPE) {
            WriteInt32(a.data(), offsetof(ScopeRecord, groupValue), 9);
        } else {
            for (int slot = 0; slot < 2; ++slot) {
                unsigned char* t = a.data() + slot * sizeof(SampleRecord);
                std::memset(t, 0, sizeof(SampleRecord));
                WriteInt32(t, offsetof(SampleRecord, itemId), 1);
                WriteInt32(t, offsetof(SampleRecord, sampleTime), slot == 0 ? 100 : 110);
            }
        }
        b = a;
        const int32_t fromServer = QueryRecords(nullptr, server, 0, a.data(), q.recordType, q.count, conditions, q.mode);
        const int32_t fromFile = QueryRecords(nullptr, sqlite, 0, b.data(), q.recordType, q.count, conditions, q.mode);
        EXPECT_EQ(fromServer, fromFile);
        EXPECT_TRUE(a == b) << "the records written differ";
    }
    EXPECT_FALSE(refhost::StoreErrorOf(server).failed()) << refhost::DescribeStoreError(refhost::StoreErrorOf(server));
    std::remove(file.c_str());
}

int32_t CountSamples(void* store) {
    SampleRecord templ;
    std::memset(&templ, 0, sizeof templ);
    int32_t conditions[CONDITION_COLUMNS] = {0};
    conditions[COL_SAMPLE_DELETED] = CONDITION_EQUAL;
    return QueryRecords(nullptr, store, 0, &templ, RECORD_SAMPLE, 1, conditions, QUERY_COUNT);
}

TEST_F(PgStore, AReportSeesOneStateWhileStationsWrite) {
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(uri, error)) << error;
    const Row sample = {{"sample_time", "100"}, {"scope_id", "1"}, {"item_id", "1"}, {"characteristic_id", "1"},
                        {"value", "1.5"}};
    Write(uri, "samples", sample);
    void* report = Open(uri);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(CountSamples(report), 1);
    Write(uri, "samples", sample);  // a station writes while the report runs
    EXPECT_EQ(CountSamples(report), 1);
    void* later = Open(uri);
    EXPECT_EQ(CountSamples(later), 2);
    // The report's transaction is read-only: the store never writes through a report connection.
    EXPECT_FALSE(refhost::StoreErrorOf(report).failed());
}

/* Owns a PGresult of a statement the test sends itself. */
struct ClearResult {
    void operator()(PGresult* result) const { PQclear(result); }
};
typedef std::unique_ptr<PGresult, ClearResult> Result;

/* The value of the one sample not deleted; NaN when there is not exactly one. */
double OnlySampleValue(void* store) {
    SampleRecord records[2];
    std::memset(records, 0, sizeof records);
    int32_t conditions[CONDITION_COLUMNS] = {0};
    conditions[COL_SAMPLE_DELETED] = CONDITION_EQUAL;
    const int32_t found = QueryRecords(nullptr, store, 0, records, RECORD_SAMPLE, 2, conditions, QUERY_FETCH);
    return found == 1 ? records[0].value : std::nan("");
}

/* Statements of the test's own, sent inside the transaction a report
 * connection reads in: it is READ ONLY and REPEATABLE READ, so every write
 * is refused by the server and the store stays as it was. */
TEST_F(PgStore, AReportConnectionsTransactionRefusesEveryWrite) {
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(uri, error)) << error;
    Write(uri, "samples", {{"sample_time", "100"}, {"scope_id", "1"}, {"item_id", "1"}, {"characteristic_id", "1"},
                           {"value", "1.5"}});
    void* report = Open(uri);
    ASSERT_NE(report, nullptr);
    ASSERT_EQ(CountSamples(report), 1);  // the transaction has read: it is the one the report reads in
    PGconn* conn = static_cast<PGconn*>(refhost::ServerConnectionForTests(report));
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(refhost::ServerConnectionForTests(nullptr), nullptr);

    const struct {
        const char* setting;
        const char* value;
    } settings[] = {{"transaction_read_only", "on"}, {"transaction_isolation", "repeatable read"}};
    for (const auto& s : settings) {
        SCOPED_TRACE(s.setting);
        Result shown(PQexec(conn, (std::string("SHOW ") + s.setting).c_str()));
        ASSERT_EQ(PQresultStatus(shown.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn);
        EXPECT_STREQ(PQgetvalue(shown.get(), 0, 0), s.value);
    }
    const char* writes[] = {
        "INSERT INTO samples (sample_time, scope_id, item_id, characteristic_id, value) VALUES (200, 1, 1, 1, 9)",
        "UPDATE samples SET value = 9",
        "DELETE FROM samples",
        "CREATE TABLE intruder (x integer)",
        "SET TRANSACTION READ WRITE",
    };
    for (const char* write : writes) {
        SCOPED_TRACE(write);
        // A savepoint keeps the transaction usable after a refusal; a write that went through is kept, for
        // the report connection's close to commit.
        Result saved(PQexec(conn, "SAVEPOINT probe"));
        ASSERT_EQ(PQresultStatus(saved.get()), PGRES_COMMAND_OK) << PQerrorMessage(conn);
        Result refused(PQexec(conn, write));
        EXPECT_EQ(PQresultStatus(refused.get()), PGRES_FATAL_ERROR);
        const char* state = PQresultErrorField(refused.get(), PG_DIAG_SQLSTATE);
        // 25006: a read-only transaction; 25001: its mode cannot change once it has read.
        EXPECT_TRUE(state != nullptr && (std::strcmp(state, "25006") == 0 || std::strcmp(state, "25001") == 0))
            << (state != nullptr ? state : "no SQLSTATE") << ": " << PQresultErrorMessage(refused.get());
        const bool wasRefused = PQresultStatus(refused.get()) == PGRES_FATAL_ERROR;
        Result back(PQexec(conn, wasRefused ? "ROLLBACK TO SAVEPOINT probe" : "RELEASE SAVEPOINT probe"));
        ASSERT_EQ(PQresultStatus(back.get()), PGRES_COMMAND_OK) << PQerrorMessage(conn);
    }
    EXPECT_FALSE(refhost::StoreErrorOf(report).failed()) << refhost::DescribeStoreError(refhost::StoreErrorOf(report));
    refhost::CloseStore(report);  // ends the report's transaction
    opened.erase(std::find(opened.begin(), opened.end(), report));

    // A connection opened afterwards sees the store as it was.
    void* later = Open(uri);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(CountSamples(later), 1);
    EXPECT_EQ(OnlySampleValue(later), 1.5);
    EXPECT_FALSE(pg_test::AdminSql(database, "SELECT 1 FROM intruder", error)) << "a table was created";
}

/* A plant of `items` items, each with `intervals` assignments in the window
 * and one requirement linking `characteristics` characteristics with limits
 * and samples. */
void WritePlant(const std::string& where, int items, int intervals, int characteristics) {
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(where, error)) << error;
    refhost::StoreWriter writer;
    ASSERT_TRUE(writer.Open(where, error) && writer.Begin(error)) << error;
    const auto row = [&writer](const std::string& table, const Row& fields) { differential::InsertRow(writer, table, fields); };
    row("requirement_sets", {{"requirement_set_id", "1"}, {"requirement_set_value", "4"}});
    for (int item = 1; item <= items; ++item) {
        for (int i = 0; i < intervals; ++i)
            row("assignments", {{"item_id", std::to_string(item)}, {"requirement_set_id", "1"}, {"scope_id", "1"},
                                {"effective_time", std::to_string(1000 + i * 1000)}});
        const std::string requirement = std::to_string(item);
        row("requirements", {{"requirement_id", requirement}, {"scope_id", "1"}, {"item_id", std::to_string(item)},
                             {"requirement_set_id", "1"}, {"sampling_period", "100"}});
        row("requirement_options", {{"requirement_id", requirement}, {"option_code", "5"}, {"option_value", "1"}});
        for (int c = 1; c <= characteristics; ++c) {
            row("characteristic_links", {{"requirement_id", requirement}, {"characteristic_id", std::to_string(c)}});
            if (item == 1)
                row("spec_limits", {{"scope_id", "1"}, {"characteristic_id", std::to_string(c)}, {"valid_from", "0"},
                                    {"upper_spec_limit", "5"}, {"lower_spec_limit", "1"}});
            for (int t = 1000; t < 1000 + intervals * 1000; t += 150)
                row("samples", {{"sample_time", std::to_string(t)}, {"scope_id", "1"}, {"item_id", std::to_string(item)},
                                {"characteristic_id", std::to_string(c)}, {"value", std::to_string(t % 7)}});
        }
    }
    ASSERT_TRUE(writer.Commit(error)) << error;
}

TEST_F(PgStore, RoundTripsPerItemDoNotGrowWithIntervalsOrCharacteristics) {
    struct Plant {
        int intervals, characteristics;
    };
    std::vector<int64_t> roundTrips;
    LoadedModule module;
    ASSERT_TRUE(module.ok()) << module.error();
    refhost::PinClock(100000);
    for (const Plant plant : {Plant{1, 1}, Plant{6, 8}}) {
        SCOPED_TRACE(std::to_string(plant.intervals) + " intervals, " + std::to_string(plant.characteristics) +
                     " characteristics");
        std::string error;
        const std::string name = pg_test::CreateDatabase(error);
        ASSERT_FALSE(name.empty()) << error;
        WritePlant(pg_test::SocketUri(name), 5, plant.intervals, plant.characteristics);
        void* store = Open(pg_test::SocketUri(name));
        ASSERT_NE(store, nullptr);
        const int64_t before = refhost::TrafficOf(store).roundTrips;
        int32_t result = 0;
        const std::vector<ComplianceRow> rows = module.Report(store, RunOptions(500, 20000), nullptr, result);
        EXPECT_FALSE(refhost::StoreErrorOf(store).failed()) << refhost::DescribeStoreError(refhost::StoreErrorOf(store));
        EXPECT_EQ(rows.size(), static_cast<size_t>(5 * plant.intervals * plant.characteristics) + 1 + plant.characteristics + 1 + 5)
            << "every interval and characteristic of every item is reported";
        EXPECT_EQ(refhost::TrafficOf(store).itemsReadAhead, 5);
        roundTrips.push_back(refhost::TrafficOf(store).roundTrips - before);
    }
    refhost::UnpinClock();
    // The item list, then one exchange for the five items read ahead together, whatever they hold.
    EXPECT_EQ(roundTrips[0], 2);
    EXPECT_EQ(roundTrips[1], roundTrips[0]);
}

/* What a plant holds beside its assignments, requirements, links and samples. */
struct PlantShape {
    const char* name;
    bool names, limits, options;
    int lines;           // scopes each item is assigned on
    int32_t assignedAt;  // the assignments' time from the window start: before, at or inside it
};

const int32_t kShapeWindowStart = 10000, kShapeWindowEnd = 40000;

/* `items` items of `shape`, each with an hourly requirement per line
 * linking three characteristics, samples from before its assignment to the
 * window end. */
void WriteShapedPlant(const std::string& where, const PlantShape& shape, int items) {
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(where, error)) << error;
    refhost::StoreWriter writer;
    ASSERT_TRUE(writer.Open(where, error) && writer.Begin(error)) << error;
    const auto row = [&writer](const std::string& table, const Row& fields) { differential::InsertRow(writer, table, fields); };
    const auto text = [](int64_t value) { return std::to_string(value); };
    row("requirement_sets", {{"requirement_set_id", "1"}, {"requirement_set_value", "4"}});
    const int32_t assigned = kShapeWindowStart + shape.assignedAt;
    for (int line = 1; line <= shape.lines; ++line) {
        if (shape.names) row("scopes", {{"scope_id", text(line)}, {"name", "line " + text(line)}});
        for (int c = 1; c <= 3 && shape.limits; ++c)
            for (int32_t from : {0, 25000})
                row("spec_limits", {{"scope_id", text(line)}, {"characteristic_id", text(c)}, {"valid_from", text(from)},
                                    {"upper_spec_limit", text(5 + from / 25000)}, {"lower_spec_limit", "1"}});
    }
    for (int item = 1; item <= items; ++item) {
        if (shape.names) row("items", {{"item_id", text(item)}, {"name", "item " + text(item)}});
        for (int line = 1; line <= shape.lines; ++line) {
            const std::string requirement = text(item * 10 + line);
            row("assignments", {{"item_id", text(item)}, {"requirement_set_id", "1"}, {"scope_id", text(line)},
                                {"effective_time", text(assigned)}});
            row("requirements", {{"requirement_id", requirement}, {"scope_id", text(line)}, {"item_id", text(item)},
                                 {"requirement_set_id", "1"}, {"sampling_period", "3600"}});
            if (shape.options)
                row("requirement_options", {{"requirement_id", requirement}, {"option_code", "5"}, {"option_value", "1"}});
            for (int c = 1; c <= 3; ++c) {
                row("characteristic_links", {{"requirement_id", requirement}, {"characteristic_id", text(c)}});
                for (int32_t t = assigned - 3000 + item * 7; t < kShapeWindowEnd; t += 1500 + 100 * c)
                    row("samples", {{"sample_time", text(t)}, {"scope_id", text(line)}, {"item_id", text(item)},
                                    {"characteristic_id", text(c)}, {"value", text(t % 7)}});
            }
        }
    }
    ASSERT_TRUE(writer.Commit(error)) << error;
}

/* Every plant shape reads its items in few exchanges, however little it
 * holds of the tables read ahead (a table with no row among a batch's items
 * still answers from the batch), and reports the SQLite store's rows. */
TEST_F(PgStore, EveryPlantShapeReadsItsItemsInFewRoundTrips) {
    const PlantShape shapes[] = {
        {"bare: no names, limits or options, assigned before the window", false, false, false, 1, -5000},
        {"bare, assigned at the window start", false, false, false, 1, 0},
        {"bare, assigned inside the window", false, false, false, 1, 3000},
        {"names", true, false, false, 1, -5000},
        {"limits", false, true, false, 1, -5000},
        {"options (spec limits required) and limits", false, true, true, 1, 0},
        {"three lines", false, false, false, 3, 3000},
        {"everything, three lines, assigned inside", true, true, true, 3, 3000},
    };
    const int items = 70;  // more than one batch
    ReportOptions options = RunOptions(kShapeWindowStart, kShapeWindowEnd);
    options.maxItems = items;
    LoadedModule module;
    ASSERT_TRUE(module.ok()) << module.error();
    refhost::PinClock(100000);
    for (const PlantShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::string error;
        const std::string name = pg_test::CreateDatabase(error);
        ASSERT_FALSE(name.empty()) << error;
        const std::string file = TempPath("plant_shape.db");
        std::remove(file.c_str());
        WriteShapedPlant(pg_test::SocketUri(name), shape, items);
        WriteShapedPlant(file, shape, items);
        void* server = Open(pg_test::SocketUri(name));
        void* sqlite = Open(file);
        ASSERT_TRUE(server != nullptr && sqlite != nullptr);
        const int64_t before = refhost::TrafficOf(server).roundTrips;
        int32_t result = 0, expected = 0;
        const std::vector<ComplianceRow> rows = module.Report(server, options, nullptr, result);
        const int64_t roundTrips = refhost::TrafficOf(server).roundTrips - before;
        EXPECT_FALSE(refhost::StoreErrorOf(server).failed()) << refhost::DescribeStoreError(refhost::StoreErrorOf(server));
        const std::vector<ComplianceRow> wanted = module.Report(sqlite, options, nullptr, expected);
        EXPECT_EQ(result, expected);
        ASSERT_EQ(rows.size(), wanted.size());
        EXPECT_GT(rows.size(), static_cast<size_t>(items));
        EXPECT_EQ(std::memcmp(rows.data(), wanted.data(), rows.size() * sizeof(ComplianceRow)), 0);
        EXPECT_EQ(refhost::TrafficOf(server).itemsReadAhead, items);
        EXPECT_LE(roundTrips, items / 10) << "round trips per item: " << static_cast<double>(roundTrips) / items;
        std::remove(file.c_str());
    }
    refhost::UnpinClock();
}

/* Statements are prepared on each connection's own server session: two
 * connections to two databases in one process, used in turn with the same
 * statements, each read only their own store. */
TEST_F(PgStore, TwoConnectionsToTwoDatabasesEachReadTheirOwnStore) {
    LoadedModule module;
    ASSERT_TRUE(module.ok()) << module.error();
    std::string error;
    const std::string other = pg_test::CreateDatabase(error);
    ASSERT_FALSE(other.empty()) << error;
    const std::vector<std::string> uris = {uri, pg_test::SocketUri(other)};
    WritePlant(uris[0], 3, 2, 2);
    WritePlant(uris[1], 5, 3, 1);
    refhost::PinClock(100000);
    // Each store's report on a connection of its own, alone in the process.
    std::vector<std::vector<ComplianceRow>> alone;
    for (const std::string& where : uris) {
        void* store = refhost::OpenStoreForReport(where, error);
        ASSERT_NE(store, nullptr) << error;
        int32_t result = 0;
        alone.push_back(module.Report(store, RunOptions(500, 20000), nullptr, result));
        refhost::CloseStore(store);
    }
    ASSERT_NE(alone[0].size(), alone[1].size());
    void* stores[2] = {Open(uris[0]), Open(uris[1])};
    ASSERT_TRUE(stores[0] != nullptr && stores[1] != nullptr);
    for (int turn = 0; turn < 4; ++turn) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        const int which = turn % 2;
        int32_t result = 0;
        const std::vector<ComplianceRow> rows = module.Report(stores[which], RunOptions(500, 20000), nullptr, result);
        EXPECT_FALSE(refhost::StoreErrorOf(stores[which]).failed())
            << refhost::DescribeStoreError(refhost::StoreErrorOf(stores[which]));
        ASSERT_EQ(rows.size(), alone[which].size());
        EXPECT_EQ(std::memcmp(rows.data(), alone[which].data(), rows.size() * sizeof(ComplianceRow)), 0);
        refhost::StoreNames names;
        ASSERT_TRUE(refhost::ReadStoreNames(stores[which], names));
        EXPECT_EQ(refhost::CountItemsWithAssignments(stores[which]), which == 0 ? 3 : 5);
    }
    refhost::UnpinClock();
}

TEST_F(PgStore, ASelectOnlyLoginReportsButCannotWrite) {
    std::string error;
    LoadedModule module;
    ASSERT_TRUE(module.ok()) << module.error();
    WritePlant(uri, 3, 2, 2);
    ASSERT_TRUE(pg_test::AdminSql(database,
                                  "GRANT CONNECT ON DATABASE " + database + " TO sreq_reader; "
                                  "GRANT USAGE ON SCHEMA public TO sreq_reader; "
                                  "GRANT SELECT ON ALL TABLES IN SCHEMA public TO sreq_reader",
                                  error))
        << error;
    ASSERT_EQ(setenv("PGPASSFILE", pg_test::Cluster().at("PG_PASSFILE").c_str(), 1), 0);
    const std::string reader = pg_test::TcpUri(database, "sreq_reader");
    refhost::PinClock(100000);
    void* asReader = Open(reader);
    void* asOwner = Open(uri);
    ASSERT_TRUE(asReader != nullptr && asOwner != nullptr);
    int32_t a = 0, b = 0;
    const std::vector<ComplianceRow> readerRows = module.Report(asReader, RunOptions(500, 20000), nullptr, a);
    const std::vector<ComplianceRow> ownerRows = module.Report(asOwner, RunOptions(500, 20000), nullptr, b);
    refhost::UnpinClock();
    EXPECT_FALSE(refhost::StoreErrorOf(asReader).failed()) << refhost::DescribeStoreError(refhost::StoreErrorOf(asReader));
    ASSERT_GT(readerRows.size(), 5u);
    ASSERT_EQ(readerRows.size(), ownerRows.size());
    EXPECT_EQ(std::memcmp(readerRows.data(), ownerRows.data(), readerRows.size() * sizeof(ComplianceRow)), 0);

    std::istringstream csv("item_id,name\n77,x\n");
    EXPECT_EQ(refhost::ImportCsv(reader, "items", csv, "items.csv", error), -1);
    EXPECT_NE(error.find("permission denied"), std::string::npos) << error;
    EXPECT_FALSE(refhost::CreateStore(reader, error));
    unsetenv("PGPASSFILE");
}

}  // namespace
