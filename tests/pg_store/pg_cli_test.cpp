/* sreq-report over a PostgreSQL store, run as a subprocess: init, import,
 * demo and run give what they give on SQLite, and servers it cannot use give
 * one line and the documented exit code, never a password. */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "berlin_plant.h"
#include "cli_harness.h"
#include "pg_cli_fixture.h"
#include "test_server.h"

namespace {

using PgCli = PgCliTest;

/* A loopback port nothing listens on: one the kernel gave and took back. */
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST_F(PgCli, DemoPrintsTheSameReportAsOnSqlite) {
    const Outcome onSqlite = Run({"demo", "--db", Path("demo.db")});
    ASSERT_EQ(onSqlite.exitCode, 0) << onSqlite.err;
    const Outcome onServer = Run({"demo", "--db", uri});
    ASSERT_EQ(onServer.exitCode, 0) << onServer.err;
    EXPECT_NE(onServer.err.find("created the demo database"), std::string::npos) << onServer.err;
    EXPECT_EQ(WithoutStoreLine(onServer.out), WithoutStoreLine(onSqlite.out));
    EXPECT_NE(onServer.out.find(uri), std::string::npos) << "the report names the store it read";
    // A second demo reports on the data the first made.
    const Outcome again = Run({"demo", "--db", uri, "--format", "csv"});
    const Outcome againSqlite = Run({"demo", "--db", Path("demo.db"), "--format", "csv"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.err.find("created"), std::string::npos) << again.err;
    EXPECT_EQ(WithoutStoreLine(again.out), WithoutStoreLine(againSqlite.out));
}

TEST_F(PgCli, ADemoWhoseFillFailsLeavesNoStoreAndTheNextDemoBuildsIt) {
    // The database puts a trigger that refuses every row on the samples table as the table is created, so
    // the demo's tables go in and its samples do not.
    std::string error;
    ASSERT_TRUE(pg_test::AdminSql(database, R"(
CREATE FUNCTION refuse_row() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN RAISE EXCEPTION 'sample refused by the test database'; END $$;
CREATE FUNCTION refuse_samples() RETURNS event_trigger LANGUAGE plpgsql AS $$
BEGIN
  IF EXISTS (SELECT 1 FROM pg_event_trigger_ddl_commands() WHERE object_identity = 'public.samples') THEN
    CREATE TRIGGER refuse_samples BEFORE INSERT ON samples FOR EACH ROW EXECUTE FUNCTION refuse_row();
  END IF;
END $$;
CREATE EVENT TRIGGER refuse_samples ON ddl_command_end WHEN TAG IN ('CREATE TABLE')
  EXECUTE FUNCTION refuse_samples();
)", error)) << error;
    const Outcome failed = Run({"demo", "--db", uri});
    EXPECT_EQ(failed.exitCode, 2) << failed.err;
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(Lines(failed.err).size(), 1u) << failed.err;
    EXPECT_NE(failed.err.find("cannot build the demo database"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("sample refused by the test database"), std::string::npos) << failed.err;
    // Nothing of the store is left: no table a report could take for an empty store.
    const Outcome report = Run(FixtureRun(uri));
    EXPECT_EQ(report.exitCode, 2) << report.err;
    EXPECT_NE(report.err.find("not a record store of ours"), std::string::npos) << report.err;

    ASSERT_TRUE(pg_test::AdminSql(database, "DROP EVENT TRIGGER refuse_samples", error)) << error;
    const Outcome built = Run({"demo", "--db", uri, "--format", "csv"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_NE(built.err.find("created the demo database"), std::string::npos) << built.err;
    const Outcome onSqlite = Run({"demo", "--db", Path("demo.db"), "--format", "csv"});
    ASSERT_EQ(onSqlite.exitCode, 0) << onSqlite.err;
    EXPECT_EQ(WithoutStoreLine(built.out), WithoutStoreLine(onSqlite.out));
}

TEST_F(PgCli, ARowTheServerRefusesIsBadInput) {
    BuildFixtureStore(uri);
    // Every item of the file is held already: the server refuses the first repeated key when the COPY ends
    // (--again: past the import log, which knows the file).
    const Outcome again = Run({"import", "--db", uri, "items", Fixture("items.csv"), "--again"});
    EXPECT_EQ(again.exitCode, 2) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(Lines(again.err).size(), 1u) << again.err;
    EXPECT_NE(again.err.find("row refused by the store: "), std::string::npos) << again.err;
}

TEST_F(PgCli, InitImportAndRunGiveTheSqliteReport) {
    BuildFixtureStore(uri);
    const std::string file = BuildFixtureDatabase();
    for (const char* format : {"table", "csv", "json"}) {
        SCOPED_TRACE(format);
        const Outcome onServer = Run(FixtureRun(uri, {"--format", format}));
        const Outcome onFile = Run(FixtureRun(file, {"--format", format}));
        ASSERT_EQ(onServer.exitCode, 0) << onServer.err;
        ASSERT_EQ(onFile.exitCode, 0) << onFile.err;
        if (std::string(format) == "json") {
            // The store's name is a field of its own there.
            std::string a = onServer.out, b = onFile.out;
            a.replace(a.find(uri), uri.size(), "STORE");
            b.replace(b.find(file), file.size(), "STORE");
            EXPECT_EQ(a, b);
        } else {
            EXPECT_EQ(WithoutStoreLine(onServer.out), WithoutStoreLine(onFile.out));
        }
    }
    const Outcome twice = Run({"init", "--db", uri});
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_NE(twice.err.find("already holds"), std::string::npos) << twice.err;
}

/* init --time-zone keeps the plant's zone in a server store as in a store
 * file: the same local times read, the same report written. */
TEST_F(PgCli, AStoreOfBerlinOnTheServerReadsAndWritesItsLocalTimes) {
    BuildStoreOf(uri, BerlinPlant(), {"--time-zone", "Europe/Berlin"});
    const std::string file = BuildStoreOf(Path("berlin.db"), BerlinPlant(), {"--time-zone", "Europe/Berlin"});
    for (const char* command : {"run", "trend"}) {
        SCOPED_TRACE(command);
        const Outcome onServer = Run(BerlinNight(command, uri, {"--format", "csv"}));
        const Outcome onFile = Run(BerlinNight(command, file, {"--format", "csv"}));
        ASSERT_EQ(onServer.exitCode, 0) << onServer.err;
        EXPECT_NE(onServer.out.find("# time_zone: Europe/Berlin"), std::string::npos) << onServer.out;
        EXPECT_NE(onServer.out.find("2026-03-28T22:00:00+01:00"), std::string::npos) << onServer.out;
        EXPECT_NE(onServer.out.find("2026-03-29T06:00:00+02:00"), std::string::npos) << onServer.out;
        EXPECT_EQ(WithoutStoreLine(onServer.out), WithoutStoreLine(onFile.out));
    }
    const Outcome utc = Run(BerlinNight("run", uri, {"--format", "csv", "--time-zone", "UTC"}));
    EXPECT_NE(utc.out.find(",2026-03-28T21:00:00Z,"), std::string::npos)
        << "--time-zone UTC reads the window in UTC, and the interval from 21:00Z starts before it:\n" << utc.out;
}

TEST_F(PgCli, ImportOfABadValueNamesTheLineAndWritesNothing) {
    ASSERT_EQ(Run({"init", "--db", uri}).exitCode, 0);
    const std::string file = Path("plain.db");
    ASSERT_EQ(Run({"init", "--db", file}).exitCode, 0);
    const Outcome onServer = Run({"import", "--db", uri, "samples", Fixture("samples_bad_value.csv")});
    const Outcome onFile = Run({"import", "--db", file, "samples", Fixture("samples_bad_value.csv")});
    EXPECT_EQ(onServer.exitCode, 2);
    EXPECT_EQ(onServer.err, onFile.err);
    EXPECT_NE(onServer.err.find(":3: column \"value\""), std::string::npos) << onServer.err;
    const Outcome run = Run(FixtureRun(uri, {"--format", "csv"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("\ndetail"), std::string::npos) << "a sample of the refused file was stored";
}

TEST_F(PgCli, TraceCountsTheRoundTripsToTheServer) {
    ASSERT_EQ(Run({"demo", "--db", uri, "-q"}).exitCode, 0);
    const Outcome traced = Run({"demo", "--db", uri, "--trace", "-"});
    ASSERT_EQ(traced.exitCode, 0) << traced.err;
    // The demo has twelve items. Its exchanges: the connection's start; one that sets the session, begins the
    // report's transaction and checks the store's tables and its mark; one for the store's time zone and the
    // names; one to count the items and list them; one to read them ahead. Closing the connection ends the
    // read-only transaction without an exchange.
    EXPECT_NE(traced.err.find("# store: 5 round trips to the server, 12 items read ahead"), std::string::npos)
        << traced.err;
}

TEST_F(PgCli, ATraceWhoseStoreLineCannotBeWrittenFailsTheCommand) {
    ASSERT_EQ(Run({"demo", "--db", uri, "-q"}).exitCode, 0);
    const Outcome full = Run({"demo", "--db", uri, "-o", "/dev/null", "--trace", "whole.txt"});
    ASSERT_EQ(full.exitCode, 0) << full.err;
    const std::string whole = ReadFile(Path("whole.txt"));
    const size_t storeLine = whole.find("# store: ");
    ASSERT_NE(storeLine, std::string::npos) << whole;
    ASSERT_EQ(whole.find('\n', storeLine), whole.size() - 1) << "the store's line is the last";
    const std::string moduleLines = whole.substr(0, storeLine);
    ASSERT_GT(moduleLines.size(), 300u) << "room for the one line on stderr";
    // Files may grow to just the module's lines: the store's line then fails (EFBIG, with SIGXFSZ ignored).
    const std::vector<std::string> limited = {
        "/bin/sh", "-c", "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(moduleLines.size()) + " -- \"$@\"",
        "sh"};
    const Outcome cut =
        Finish(Start({"demo", "--db", uri, "-o", "/dev/null", "--trace", "cut.txt"}, {}, limited));
    EXPECT_EQ(cut.exitCode, 1) << cut.err;
    ASSERT_EQ(Lines(cut.err).size(), 1u) << cut.err;
    EXPECT_NE(cut.err.find("cannot write the trace to cut.txt: File too large (the trace is incomplete; the report "
                           "was written)"),
              std::string::npos)
        << cut.err;
    EXPECT_EQ(ReadFile(Path("cut.txt")), moduleLines) << "every line of the module's went out";
}

struct RefusedServer {
    const char* name;
    std::string uri;                       // the --db value
    std::vector<std::string> environment;  // of the program
    int exitCode;
    const char* said;      // in the message
    const char* secret;    // never in anything the program prints; null: none
};

TEST_F(PgCli, ServersItCannotUseGiveOneLineAndTheExitCode) {
    const std::string port = std::to_string(FreeLoopbackPort());
    const std::string tcp = pg_test::TcpUri(database);
    const std::vector<RefusedServer> cases = {
        {"nothing listens", "postgresql://sreq_admin@127.0.0.1:" + port + "/" + database, {}, 1, "store error: ", nullptr},
        {"wrong password", tcp, {"PGPASSWORD=not-the-password-4711", "PGPASSFILE=/nonexistent"}, 1,
         "password authentication failed", "not-the-password-4711"},
        {"no password", tcp, {"PGPASSFILE=/nonexistent"}, 1, "store error: ", nullptr},
        {"password in the URI", "postgresql://sreq_admin:hunter2-secret@127.0.0.1:" + port + "/x", {}, 2,
         "must not hold a password", "hunter2-secret"},
        {"password parameter", "postgres://sreq_admin@127.0.0.1/x?password=hunter3-secret", {}, 2,
         "must not hold a password", "hunter3-secret"},
        {"bad URI", "postgresql://127.0.0.1:notaport/x", {}, 2, "bad PostgreSQL URI", nullptr},
        {"database without a store", uri, {}, 2, "not a record store of ours", nullptr},
    };
    struct Command {
        const char* name;
        std::function<std::vector<std::string>(const std::string& store)> args;
    };
    const std::vector<Command> commands = {
        {"run", [](const std::string& store) { return FixtureRun(store); }},
        {"import",
         [](const std::string& store) {
             return std::vector<std::string>{"import", "--db", store, "items", Fixture("items.csv")};
         }},
        {"init", [](const std::string& store) { return std::vector<std::string>{"init", "--db", store}; }},
    };
    for (const RefusedServer& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Command& command : commands) {
            SCOPED_TRACE(command.name);
            // init makes the store in a database that holds none: no refusal.
            if (std::string(command.name) == "init" && std::string(c.name) == "database without a store") continue;
            const std::vector<std::string> args = command.args(c.uri);
            const Outcome outcome = Run(args, c.environment);
            EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
            EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
            if (c.exitCode == 1) {
                EXPECT_NE(outcome.err.find("store error: "), std::string::npos) << outcome.err;
            }
            if (c.secret != nullptr) {
                EXPECT_EQ(outcome.err.find(c.secret), std::string::npos) << outcome.err;
            }
        }
    }
}

}  // namespace
