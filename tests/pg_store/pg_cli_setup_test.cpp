/* A report's setup over a PostgreSQL store: the exchanges before its first
 * item is read (the connection's start, the session, transaction and schema
 * check, the time zone and names, the count and list of items) in few round
 * trips, every one of them in the trace's count, and each way the setup can
 * end early still giving its own message and exit code. */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "exchange_counter.h"
#include "pg_cli_fixture.h"
#include "test_server.h"

namespace {

class PgSetup : public PgCliTest {
protected:
    /* The figures of the trace's store line; false when there is none. */
    static bool Traffic(const std::string& trace, int& roundTrips, int& itemsAhead) {
        std::smatch found;
        if (!std::regex_search(trace, found, std::regex("# store: (\\d+) round trips to the server, (\\d+) items "
                                                        "read ahead")))
            return false;
        roundTrips = std::stoi(found[1]);
        itemsAhead = std::stoi(found[2]);
        return true;
    }
    /* A further database of the test cluster holding the fixture store, with
     * `sql` run in it; its URI, or empty with a failure added. */
    std::string FixtureStoreWith(const std::string& sql) {
        std::string error;
        const std::string name = pg_test::CreateDatabase(error);
        EXPECT_FALSE(name.empty()) << error;
        if (name.empty()) return std::string();
        const std::string store = pg_test::SocketUri(name);
        BuildFixtureStore(store);
        if (!sql.empty() && !pg_test::AdminSql(name, sql, error)) {
            ADD_FAILURE() << error;
            return std::string();
        }
        return store;
    }
};

/* The demo store's twelve items are read ahead in one batch, so every other
 * round trip of a run is its setup: the connection's start, one exchange
 * that sets the session, begins the report's transaction and checks the
 * schema, and two that read what the run asks before its items (the time
 * zone with the names, the count with the list of items; a run that takes
 * neither reads the names with the other). */
TEST_F(PgSetup, AReportsSetupTakesFourRoundTripsWhateverTheRunAsks) {
    ASSERT_EQ(Run({"demo", "--db", uri, "-q"}).exitCode, 0);
    const std::vector<std::string> window = {"--from", "2026-03-02", "--to", "2026-03-09", "--now", "2026-03-10"};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int setupRoundTrips;  // at most
        int itemsAhead;
    };
    const auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"run", "--db", uri, "--trace", "-", "-o", "/dev/null"};
        args.insert(args.end(), window.begin(), window.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    const Case cases[] = {
        {"the demo", {"demo", "--db", uri, "--trace", "-", "-o", "/dev/null"}, 4, 12},
        {"a run of every item", run({}), 4, 12},
        {"a run of the first five items", run({"--max-items", "5"}), 4, 5},
        {"a run in a zone of its own: the names come with the count", run({"--time-zone", "Europe/Berlin"}), 4, 12},
        {"a run of named items: their ids checked, none counted", run({"--items", "1,2,3"}), 4, 3},
        {"the page", run({"--format", "html"}), 4, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome traced = Run(c.args);
        ASSERT_EQ(traced.exitCode, 0) << traced.err;
        int roundTrips = 0, itemsAhead = 0;
        ASSERT_TRUE(Traffic(traced.err, roundTrips, itemsAhead)) << traced.err;
        EXPECT_EQ(itemsAhead, c.itemsAhead);
        EXPECT_LE(roundTrips - 1, c.setupRoundTrips) << "round trips before the first item's batch";
    }
}

/* The administrator's password for TCP logins, from the cluster's password file. */
std::string AdminPassword() {
    const std::string admin = "127.0.0.1:" + pg_test::Cluster().at("PG_PORT") + ":*:sreq_admin:";
    std::ifstream file(pg_test::Cluster().at("PG_PASSFILE"));
    std::string line;
    while (std::getline(file, line))
        if (line.compare(0, admin.size(), admin) == 0) return line.substr(admin.size());
    return std::string();
}

/* Every exchange of a run with the server is in the trace's count, the
 * login's counted as one: a relay between them counts the server's answers
 * on the wire, the login's own (a password login over TCP) among them. */
TEST_F(PgSetup, TheTraceCountsEveryRoundTripOnTheWire) {
    ASSERT_EQ(Run({"demo", "--db", uri, "-q"}).exitCode, 0);
    std::string error;
    pg_test::ExchangeCounter counter;
    ASSERT_TRUE(counter.Start(std::stoi(pg_test::Cluster().at("PG_PORT")), error)) << error;
    const std::string password = AdminPassword();
    ASSERT_FALSE(password.empty());
    const std::string through =
        "postgresql://sreq_admin@127.0.0.1:" + std::to_string(counter.Port()) + "/" + database;
    const char* const keywords[] = {"dbname", "password", nullptr};
    const char* const values[] = {through.c_str(), password.c_str(), nullptr};
    PGconn* login = PQconnectdbParams(keywords, values, 1);
    EXPECT_EQ(PQstatus(login), CONNECTION_OK) << PQerrorMessage(login);
    PQfinish(login);
    ASSERT_EQ(counter.RoundTrips().size(), 1u);
    const int loginTrips = counter.RoundTrips().back();
    ASSERT_GE(loginTrips, 1);

    const std::vector<std::string> window = {"--from", "2026-03-02", "--to", "2026-03-09", "--now", "2026-03-10"};
    const std::vector<std::vector<std::string>> runs = {
        {}, {"--time-zone", "UTC"}, {"--items", "2,4"}, {"--format", "html"}, {"--max-items", "3", "--format", "csv"}};
    for (const std::vector<std::string>& extra : runs) {
        SCOPED_TRACE(extra.empty() ? std::string("every item") : extra[0]);
        std::vector<std::string> args = {"run", "--db", through, "--trace", "-", "-o", "/dev/null"};
        args.insert(args.end(), window.begin(), window.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const size_t connections = counter.RoundTrips().size();
        const Outcome traced = Run(args, {"PGPASSWORD=" + password, "PGPASSFILE=/nonexistent"});
        ASSERT_EQ(traced.exitCode, 0) << traced.err;
        int roundTrips = 0, itemsAhead = 0;
        ASSERT_TRUE(Traffic(traced.err, roundTrips, itemsAhead)) << traced.err;
        ASSERT_EQ(counter.RoundTrips().size(), connections + 1) << "one connection a run";
        EXPECT_EQ(counter.RoundTrips().back(), roundTrips - 1 + loginTrips)
            << "the trace counts " << roundTrips << ", its login as one of " << loginTrips;
    }
}

struct SetupFailure {
    const char* what;
    const char* sql;      // run in the fixture store first
    int exitCode;
    const char* said;     // in the one line on stderr
};

/* The setup's exchanges come in one pipeline, but each step still decides
 * as it did alone: the mark before the schema version before a table's
 * absence before the tables' shapes, and what the report reads only once
 * the schema is ours. */
TEST_F(PgSetup, EachStepOfTheSetupStillGivesItsOwnMessage) {
    const SetupFailure cases[] = {
        {"a database without the mark", "DROP TABLE sreq_store", 2,
         "not a record store of ours (a PostgreSQL database without our schema)"},
        {"the mark and a table missing", "DROP TABLE sreq_store; DROP TABLE samples", 2, "not a record store of ours"},
        {"a mark of another application", "UPDATE sreq_store SET application_id = 7", 2, "not a record store of ours"},
        {"a mark without its row", "DELETE FROM sreq_store", 2, "not a record store of ours"},
        {"a newer schema", "UPDATE sreq_store SET schema_version = 3", 2,
         "made by a newer version of this program (schema version 3; this program reads version 2)"},
        {"a foreign schema", "UPDATE sreq_store SET schema_version = 0", 2,
         "made by a foreign version of this program (schema version 0"},
        {"a newer schema that lacks a table", "UPDATE sreq_store SET schema_version = 3; DROP TABLE requirements", 2,
         "made by a newer version of this program"},
        {"a table missing", "DROP TABLE requirements", 2, "damaged record store: table \"requirements\" is missing"},
        {"a column missing", "ALTER TABLE items DROP COLUMN name", 2,
         "damaged record store: column \"name\" of table \"items\" is missing"},
        {"a view in place of a names table",
         "ALTER TABLE items RENAME TO items_kept; CREATE VIEW items AS SELECT * FROM items_kept", 2,
         "damaged record store: \"items\" is a view, not a table"},
        {"a store of this version without its settings", "DROP TABLE store_settings", 1,
         "PostgreSQL error 42P01: relation \"store_settings\" does not exist"},
    };
    for (const SetupFailure& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string store = FixtureStoreWith(c.sql);
        ASSERT_FALSE(store.empty());
        const Outcome report = Run(FixtureRun(store));
        EXPECT_EQ(report.exitCode, c.exitCode) << report.err;
        EXPECT_EQ(report.out, "");
        EXPECT_EQ(Lines(report.err).size(), 1u) << report.err;
        EXPECT_NE(report.err.find(c.said), std::string::npos) << report.err;
    }
}

/* The names are read with the setup's other questions, before the run: a
 * login that may not read them gets the store error it got after the run,
 * and no report. */
TEST_F(PgSetup, NamesTheLoginMayNotReadAreTheStoreErrorOfTheReport) {
    BuildFixtureStore(uri);
    std::string error;
    ASSERT_TRUE(pg_test::AdminSql(database,
                                  "GRANT CONNECT ON DATABASE " + database + " TO sreq_reader; "
                                  "GRANT USAGE ON SCHEMA public TO sreq_reader; "
                                  "GRANT SELECT ON ALL TABLES IN SCHEMA public TO sreq_reader; "
                                  "REVOKE SELECT ON items FROM sreq_reader",
                                  error))
        << error;
    const std::string reader = pg_test::TcpUri(database, "sreq_reader");
    const std::vector<std::string> environment = {"PGPASSFILE=" + pg_test::Cluster().at("PG_PASSFILE")};
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{}, {"--time-zone", "UTC"}, {"--format", "json"}}) {
        SCOPED_TRACE(extra.empty() ? "the store's zone" : extra[1]);
        const Outcome report = Run(FixtureRun(reader, extra), environment);
        EXPECT_EQ(report.exitCode, 1) << report.err;
        EXPECT_EQ(report.out, "");
        EXPECT_EQ(Lines(report.err).size(), 1u) << report.err;
        EXPECT_NE(report.err.find("store error: "), std::string::npos) << report.err;
        EXPECT_NE(report.err.find("PostgreSQL error 42501: permission denied for table items"), std::string::npos)
            << report.err;
    }
}

}  // namespace
