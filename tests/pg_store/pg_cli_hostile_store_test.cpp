/* sreq-report over a PostgreSQL store that is not what it seems or does
 * not answer, and an import cut short: each refused or ended with one line
 * and the documented exit code, the store as it was. */
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cli_harness.h"
#include "pg_cli_fixture.h"
#include "import_refusals.h"
#include "test_server.h"

namespace {

// Each test puts a PostgreSQL database, or a bare TCP port, into one awkward state, runs
// sreq-report against it and checks the exit code, the wording on stderr and, in most tests, that
// the stored data or a later report is unchanged. PgCliTest supplies one database per test in
// `database` and `uri`. Tests that alter the schema case by case take a new database from
// NewFixtureDatabase each time, so one case cannot colour the next. Commands that might block go
// through RunAtMost, which bounds the wait.
class PgHostile : public PgCliTest {
protected:
    /* A further database of the test cluster holding the fixture store; its
     * name, or empty with `error` set. */
    std::string NewFixtureDatabase(std::string& error) {
        // The store is built only once the database exists. Callers must check for an empty name
        // before making a URI from it.
        const std::string name = pg_test::CreateDatabase(error);
        if (!name.empty()) BuildFixtureStore(pg_test::SocketUri(name));
        return name;
    }
    void AdminSql(const std::string& sql) {
        std::string error;
        ASSERT_TRUE(pg_test::AdminSql(database, sql, error)) << error;
    }
    /* Runs sreq-report and waits for it at most `seconds`: a command that
     * hangs is killed, and its exit code is -1. */
    Outcome RunAtMost(const std::vector<std::string>& args, int seconds) {
        const pid_t child = Start(args);
        // WNOHANG makes waitpid return at once while the child runs, so this polls ten times a
        // second: 60 seconds is 600 polls, with 100 ms of sleep after each.
        for (int waited = 0; waited < seconds * 10; ++waited) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child) {
                // waitpid has already reaped the child here, so its pid must not be waited for
                // again. Finish gets -1 in its place, and the exit code is filled in from
                // `status`.
                Outcome outcome = Finish(-1);
                // A child ended by a signal has no exit status, so it is reported as -1, which no
                // expected exit code equals.
                outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return outcome;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(child, SIGKILL);
        // Unlike the branch above, this child has not been reaped yet, so its pid is handed to
        // Finish. ADD_FAILURE fails the test without leaving it, so a caller's loop goes on to its
        // next case.
        Finish(child);
        ADD_FAILURE() << args[0] << " still ran after " << seconds << " s";
        return Outcome();
    }
    /* A CSV of two more samples of item 1. */
    std::string MoreSamples() {
        // The same two rows are written at each call, so a loop may call this once per case.
        WriteFile(Path("more.csv"), "subgroup_id,sample_time,scope_id,item_id,characteristic_id,value\n"
                                    "501,87000,5,1,100,10.0\n502,87100,5,1,100,10.1\n");
        return Path("more.csv");
    }
};

const char* const kSamplesOf = "SELECT count(*) FROM samples";

/* The rows a query of `sql` gives on the test server, as text. */
std::string AskServer(const std::string& database, const std::string& sql) {
    PGconn* conn = PQconnectdb(pg_test::SocketUri(database).c_str());
    PGresult* result = PQexec(conn, sql.c_str());
    // Only the first column of the first row is returned, copied into a string before PQclear
    // frees the result. A failed query, or one without rows, gives text starting with "error: "
    // instead.
    const std::string answer = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0
                                   ? PQgetvalue(result, 0, 0)
                                   : std::string("error: ") + PQerrorMessage(conn);
    PQclear(result);
    PQfinish(conn);
    return answer;
}

TEST_F(PgHostile, TablesThatAreNotTheStoresOwnAreRefusedOrNotRead) {
    struct Case {
        const char* what;
        const char* sql;
        const char* refusal;  // null: the report is the clean store's
    };
    // The first four cases change which rows a query sees, what an insert does or a column's type,
    // and must be refused. The last two only affect how an unqualified table name is looked up:
    // PostgreSQL's default search path tries a schema named after the login before public, so the
    // empty sreq_admin.samples would hide the real table. There the report must come out as if
    // nothing had changed.
    const Case cases[] = {
        {"a view in place of samples",
         "ALTER TABLE samples RENAME TO samples_kept; CREATE VIEW samples AS SELECT * FROM samples_kept WHERE value > 10",
         "damaged record store: \"samples\" is a view, not a table"},
        {"row-level security",
         "ALTER TABLE samples ENABLE ROW LEVEL SECURITY; ALTER TABLE samples FORCE ROW LEVEL SECURITY; "
         "CREATE POLICY only_some ON samples USING (value > 10)",
         "damaged record store: table \"samples\" has row-level security"},
        {"a rule", "CREATE RULE quiet AS ON INSERT TO samples DO INSTEAD NOTHING",
         "damaged record store: table \"samples\" has a rule \"quiet\""},
        {"a column of another type", "ALTER TABLE samples ALTER COLUMN value TYPE numeric",
         "damaged record store: column \"value\" of table \"samples\" is numeric, not double precision"},
        {"a schema of the login's name before public",
         "CREATE SCHEMA sreq_admin; CREATE TABLE sreq_admin.samples (LIKE public.samples)", nullptr},
        {"the database's own search_path", "ALTER DATABASE {name} SET search_path = pg_temp", nullptr},
    };
    BuildFixtureStore(uri);
    const Outcome clean = Run(FixtureRun(uri));
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const std::string name = NewFixtureDatabase(error);
        ASSERT_FALSE(name.empty()) << error;
        const std::string store = pg_test::SocketUri(name);
        std::string sql = c.sql;
        // ALTER DATABASE needs the database's name in its text, known only now; 6 is the length of
        // "{name}".
        if (sql.find("{name}") != std::string::npos) sql.replace(sql.find("{name}"), 6, name);
        // A search_path set on the database applies to sessions opened later, so this must run
        // before the report connects.
        ASSERT_TRUE(pg_test::AdminSql(name, sql, error)) << error;
        const Outcome report = Run(FixtureRun(store));
        if (c.refusal == nullptr) {
            EXPECT_EQ(report.exitCode, 0) << report.err;
            // The two reports come from different databases, so the line naming the store is left
            // out of the comparison.
            EXPECT_EQ(WithoutStoreLine(report.out), WithoutStoreLine(clean.out));
            continue;
        }
        EXPECT_EQ(report.exitCode, 2);
        EXPECT_EQ(report.out, "");
        EXPECT_EQ(Lines(report.err).size(), 1u) << report.err;
        EXPECT_NE(report.err.find(c.refusal), std::string::npos) << report.err;
    }
}

TEST_F(PgHostile, AnImportRefusesAStoreWithTriggersOnItsTables) {
    // Neither trigger raises an error: a BEFORE trigger returning NULL makes the server skip the
    // row, and the AFTER trigger deletes others while the insert succeeds. An import that went by
    // statement results alone would report success, so it has to refuse beforehand.
    const struct {
        const char* what;
        const char* sql;
    } cases[] = {
        {"a trigger that drops every row",
         "CREATE FUNCTION drop_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$; "
         "CREATE TRIGGER dropping BEFORE INSERT ON samples FOR EACH ROW EXECUTE FUNCTION drop_row()"},
        {"a trigger that deletes other rows",
         "CREATE FUNCTION delete_rows() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN DELETE FROM samples WHERE "
         "subgroup_id < 3; RETURN NULL; END $$; "
         "CREATE TRIGGER deleting AFTER INSERT ON samples FOR EACH ROW EXECUTE FUNCTION delete_rows()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const std::string name = NewFixtureDatabase(error);
        ASSERT_FALSE(name.empty()) << error;
        const std::string store = pg_test::SocketUri(name);
        ASSERT_TRUE(pg_test::AdminSql(name, c.sql, error)) << error;
        const std::string before = AskServer(name, kSamplesOf);
        const Outcome import = Run({"import", "--db", store, "samples", MoreSamples()});
        EXPECT_EQ(import.exitCode, 2) << import.err;
        EXPECT_NE(import.err.find("has a trigger"), std::string::npos) << import.err;
        EXPECT_EQ(AskServer(name, kSamplesOf), before);
    }
}

TEST_F(PgHostile, ALockHeldByAnotherSessionEndsInExitFourWithTryAgain) {
    BuildFixtureStore(uri);
    PGconn* holder = PQconnectdb(uri.c_str());
    // ACCESS EXCLUSIVE conflicts even with a plain SELECT, so it blocks the report as well as the
    // import. The lock lasts as long as the transaction, which is left open. PQexec returns the
    // last statement's result, so the check below is on LOCK TABLE.
    PGresult* locked = PQexec(holder, "BEGIN; LOCK TABLE samples IN ACCESS EXCLUSIVE MODE");
    ASSERT_EQ(PQresultStatus(locked), PGRES_COMMAND_OK) << PQerrorMessage(holder);
    PQclear(locked);
    for (const std::vector<std::string>& args :
         {FixtureRun(uri), std::vector<std::string>{"import", "--db", uri, "samples", MoreSamples()}}) {
        SCOPED_TRACE(args[0]);
        const Outcome outcome = RunAtMost(args, 60);
        EXPECT_EQ(outcome.exitCode, 4) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find("the store is busy: another program holds a lock on it (waited 2 s); try again"),
                  std::string::npos)
            << outcome.err;
    }
    // Closing the connection makes the server roll back the open transaction and release the lock,
    // which the final run needs.
    PQfinish(holder);
    EXPECT_EQ(Run(FixtureRun(uri)).exitCode, 0) << "the lock gone, the report runs";
}

TEST_F(PgHostile, AServerThatNeverAnswersEndsInExitOneAfterTheConnectTimeout) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at zero, so the kernel picks a free one; getsockname reads it back for the
    // URI.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);  // the kernel takes each connection; no one ever answers on it
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string silent = "postgresql://sreq_admin@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
    // The URI sets no connect_timeout of its own. RunAtMost's 60 seconds is only the backstop
    // should the program wait forever.
    const Outcome outcome = RunAtMost(FixtureRun(silent), 60);
    ::close(listener);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
    EXPECT_NE(outcome.err.find("timeout expired"), std::string::npos) << outcome.err;
}

TEST_F(PgHostile, AnImportStoppedBySignalRollsBackAndSaysNothingWasImported) {
    BuildFixtureStore(uri);
    const Outcome before = Run(FixtureRun(uri));
    ASSERT_EQ(before.exitCode, 0) << before.err;
    // Both signals use the same store, so the second round also starts from what the first left
    // behind.
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const Outcome stopped = ImportStoppedBySignal(uri, signal);
        // This is the shell's convention for a signalled command: 130 for SIGINT (2), 143 for
        // SIGTERM (15).
        EXPECT_EQ(stopped.exitCode, 128 + signal);
        EXPECT_EQ(stopped.err, "sreq-report: stopped by " + std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                   ": nothing imported, " + uri + " is as it was\n");
        const Outcome after = Run(FixtureRun(uri));
        EXPECT_EQ(after.exitCode, 0) << after.err;
        // Both reports read the same URI, so the whole output can be compared, store line
        // included.
        EXPECT_EQ(after.out, before.out);
    }
}

TEST_F(PgHostile, AnImportRefusesValuesAReportWouldMisread) {
    BuildFixtureStore(uri);
    const Outcome before = Run(FixtureRun(uri));
    ASSERT_EQ(before.exitCode, 0) << before.err;
    // All the refused files go to one store, each overwriting the last on disk. The single
    // comparison after the loop therefore covers every case: a row kept from any of them that
    // alters the report would show there.
    for (const ImportRefusal& refusal : ImportRefusals()) {
        SCOPED_TRACE(refusal.what);
        WriteFile(Path("refused.csv"), refusal.csv);
        const Outcome import = Run({"import", "--db", uri, refusal.table, Path("refused.csv")});
        EXPECT_EQ(import.exitCode, 2);
        EXPECT_EQ(Lines(import.err).size(), 1u) << import.err;
        EXPECT_NE(import.err.find(refusal.message), std::string::npos) << import.err;
    }
    EXPECT_EQ(Run(FixtureRun(uri)).out, before.out);
}

}  // namespace
