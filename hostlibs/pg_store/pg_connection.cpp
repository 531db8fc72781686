/* Opening and checking a PostgreSQL store, and running statements over
 * libpq, results in binary. */
#include "pg_connection.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstring>

#include "column_maps.h"
#include "pg_uri.h"
#include "reference_host_testing.h"
#include "store_handles.h"

namespace pg_store {

// Opens connections to a PostgreSQL store, checks that the database holds the expected tables at a
// readable schema version, and runs statements on them. OpenPgConnection connects, starts a
// read-only transaction for a report, verifies the store and then registers the connection, which
// lets PgConnectionFromHandle recognise it later. Statements with parameters go through
// RunPipeline, with Run as its form for one, and are prepared on first use; plain commands go
// through Execute. A failed statement leaves its details in the connection's `error`, to be read
// before another failure replaces them. ClosePgConnection frees the connection and must be the
// last call on it.
const char* const kStoreMarkTable = "sreq_store";

namespace {

/* The longest a statement may run, in seconds (--timeout). */
// Read by a report's workers as they open their connections, so atomic.
std::atomic<int32_t> statementTimeout{kDefaultStatementTimeout};
/* Whether the last error kept was a lock held past the lock wait. */
std::atomic<bool> lastLockWait{false};
const char* const kLockWaitState = "55P03";

}  // namespace

/* The session every connection runs in, whatever the database or the role
 * set: the store's tables found in public alone (the catalog's functions and
 * types before them, as always), so that no schema of the login's name and
 * no search_path of the database puts other tables in their place; a lock
 * waited for as long as the store file waits for one; a statement ended
 * after the timeout. */
std::string SessionSettingsStatement() {
    return "SELECT pg_catalog.set_config('search_path', 'public', false), "
           "pg_catalog.set_config('lock_timeout', '" + std::to_string(kLockWaitSeconds) + "s', false), "
           "pg_catalog.set_config('statement_timeout', '" + std::to_string(statementTimeout.load()) + "s', false)";
}

namespace {

/* Text from the server on one line, without its trailing line break. */
std::string FirstLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    // A server message can go on with lines that quote the statement or give a hint; the first
    // line holds the message proper.
    const size_t end = line.find('\n');
    if (end != std::string::npos) line.erase(end);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

/* Binary parameter buffers for one statement. */
struct ParamBuffers {
    // Parallel arrays in the form libpq takes them, one entry per parameter. They must live until
    // the send call returns.
    std::vector<Oid> types;
    std::vector<std::string> values;
    std::vector<const char*> pointers;
    std::vector<int> lengths, formats;
    explicit ParamBuffers(const std::vector<Param>& params) {
        for (const Param& param : params) {
            std::string bytes;
            if (param.kind == Param::Int32) {
                // Binary integers travel with the high byte first: 1 becomes 00 00 00 01. The cast
                // to unsigned keeps the bit pattern of negative values, so -1 becomes FF FF FF FF.
                const uint32_t net = htonl(static_cast<uint32_t>(param.i));
                bytes.assign(reinterpret_cast<const char*>(&net), sizeof net);
                types.push_back(23);  // int4
                formats.push_back(1);
            } else if (param.kind == Param::Double) {
                uint64_t bits;
                std::memcpy(&bits, &param.d, sizeof bits);
                // The eight bytes are sent high half first, each half in network order. 1.0 has
                // the bits 3FF0000000000000 and goes out as 3F F0 followed by six zero bytes.
                const uint32_t high = htonl(static_cast<uint32_t>(bits >> 32)), low = htonl(static_cast<uint32_t>(bits));
                bytes.assign(reinterpret_cast<const char*>(&high), 4);
                bytes.append(reinterpret_cast<const char*>(&low), 4);
                types.push_back(701);  // float8
                formats.push_back(1);
            } else {
                bytes = param.text;
                types.push_back(0);  // the server infers it
                formats.push_back(0);
            }
            values.push_back(bytes);
        }
        // Pointers are taken in a second loop, once `values` has stopped growing. Growth moves the
        // strings, and a short string keeps its characters inside itself, so a pointer taken
        // earlier could be left dangling.
        for (const std::string& value : values) {
            pointers.push_back(value.data());
            lengths.push_back(static_cast<int>(value.size()));
        }
    }
};

// Any other status is a failure, among them the aborted status libpq gives to statements that
// follow a failed one in a pipeline. A null result counts as a fatal error.
bool Succeeded(const PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
}

/* The store's tables as an array in text: {items,...}. */
std::string TableArray() {
    std::string names = "{";
    for (const store_common::TableMap& table : store_common::Tables())
        names += std::string(names.size() > 1 ? "," : "") + table.name;
    return names + "}";
}

const char* const kTableFacts =
    "SELECT c.relname, c.relkind::text, (c.relrowsecurity OR c.relforcerowsecurity)::text, "
    "(SELECT min(r.rulename) FROM pg_catalog.pg_rewrite r WHERE r.ev_class = c.oid AND r.rulename <> '_RETURN'), "
    "(SELECT min(t.tgname) FROM pg_catalog.pg_trigger t WHERE t.tgrelid = c.oid AND NOT t.tgisinternal) "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = 'public' AND c.relname = ANY($1::text[])";
const char* const kColumnFacts =
    "SELECT c.relname, a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), (a.attgenerated <> '')::text "
    "FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = 'public' AND c.relname = ANY($1::text[]) AND a.attnum > 0 AND NOT a.attisdropped";

const char* PgType(store_common::ColumnKind kind) {
    switch (kind) {
        case store_common::ColumnKind::Int32: return "integer";
        case store_common::ColumnKind::Double: return "double precision";
        case store_common::ColumnKind::Text: return "text";
    }
    return "";
}

/* What makes a table of the store read or write other rows than its own: a
 * view or a table of another kind in its place, row-level security, a rule
 * and, for a writer, a trigger. Empty when there is none. */
std::string TableProblem(const PGresult* facts, int row, bool writer) {
    const std::string name = std::string("\"") + PQgetvalue(facts, row, 0) + "\"";
    const std::string kind = PQgetvalue(facts, row, 1);
    if (kind == "v" || kind == "m") return name + " is a view, not a table";
    if (kind != "r") return name + " is not an ordinary table (relkind " + kind + ")";
    if (std::string(PQgetvalue(facts, row, 2)) == "true")
        return "table " + name + " has row-level security: a report would read only the rows a policy shows it";
    if (!PQgetisnull(facts, row, 3))
        return "table " + name + " has a rule \"" + PQgetvalue(facts, row, 3) +
               "\": what is read or written there may be other rows";
    if (writer && !PQgetisnull(facts, row, 4))
        return "table " + name + " has a trigger \"" + PQgetvalue(facts, row, 4) +
               "\": an import writes no table whose triggers may change or drop its rows (drop the trigger to import)";
    return "";
}

/* The first column of the store's tables that is missing, of another type
 * or generated; empty when there is none. */
std::string ColumnProblem(const PGresult* columns) {
    for (const store_common::TableMap& table : store_common::Tables())
        for (const store_common::ColumnMap& column : table.columns) {
            int found = -1;
            for (int row = 0; row < PQntuples(columns) && found < 0; ++row)
                if (table.name == std::string(PQgetvalue(columns, row, 0)) &&
                    column.name == std::string(PQgetvalue(columns, row, 1)))
                    found = row;
            const std::string where = std::string("column \"") + column.name + "\" of table \"" + table.name + "\"";
            if (found < 0) return where + " is missing";
            if (PgType(column.kind) != std::string(PQgetvalue(columns, found, 2)))
                return where + " is " + PQgetvalue(columns, found, 2) + ", not " + PgType(column.kind);
            if (std::string(PQgetvalue(columns, found, 3)) == "true") return where + " is a generated column";
        }
    return "";
}

/* Checks that the store's tables are ordinary tables of their shape that
 * read and write their own rows, from the answers to kTableFacts and
 * kColumnFacts. */
bool VerifyTables(const PGresult* facts, const PGresult* columns, const std::string& uri, bool writer,
                  std::string& error) {
    std::string problem;
    for (int row = 0; row < PQntuples(facts) && problem.empty(); ++row) problem = TableProblem(facts, row, writer);
    if (problem.empty()) problem = ColumnProblem(columns);
    if (problem.empty()) return true;
    error = uri + ": damaged record store: " + problem;
    return false;
}

/* The statement of the names, in order, of the store's tables and its mark
 * that the connection's database holds (`held`) or lacks (not `held`). */
Statement StoreTablesStatement(bool held) {
    std::string names = TableArray();
    names.insert(names.size() - 1, std::string(",") + kStoreMarkTable);
    return {std::string("SELECT name FROM unnest($1::text[]) AS name WHERE to_regclass(name) IS ") +
                (held ? "NOT NULL" : "NULL") + " ORDER BY name",
            {Param::Str(names)}};
}

/* The first of `count` statements whose result failed or never came. */
size_t FirstFailed(const std::vector<Result>& results, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (i >= results.size() || !Succeeded(results[i].get())) return i;
    return count;
}

/* The statements of a connection's start, in one exchange: for a report,
 * its transaction begun; the session's settings; the store's tables it
 * lacks, its mark and the facts of its tables. In PostgreSQL a REPEATABLE
 * READ transaction takes its snapshot at its first statement after BEGIN,
 * so every read of the report comes after it; the report's session is its
 * transaction, so its settings hold for all of it. */
enum OpeningStatement { kBegin, kSettings, kMissing, kMark, kFacts, kColumns };
std::vector<Statement> OpeningStatements(bool report) {
    std::vector<Statement> statements = {{"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}},
                                         {SessionSettingsStatement(), {}},
                                         StoreTablesStatement(false),
                                         {std::string("SELECT application_id, schema_version FROM ") + kStoreMarkTable, {}},
                                         {kTableFacts, {Param::Str(TableArray())}},
                                         {kColumnFacts, {Param::Str(TableArray())}}};
    if (!report) statements.erase(statements.begin() + kBegin);
    return statements;
}

/* The message of a connection that failed at its start (its login or its
 * session's settings), with the error kept in `failure`. */
void KeepConnectFailure(PGconn* conn, const std::string& uri, std::string& error, store_common::KeptError& failure) {
    KeepPgError(failure, conn, nullptr, "connecting to the server");
    error = uri + ": cannot connect: " + failure.error().message;
}

/* The store's answers to the check: the tables it lacks, its mark and
 * the facts of its tables (null when their statements failed, with the
 * connection's error kept). */
struct StoreFacts {
    const PGresult* missing;
    const PGresult* mark;
    const PGresult* tables;
    const PGresult* columns;
};

/* Checks that the connection's database holds our schema at a version we
 * read: the mark before the version before a table's absence before the
 * tables' shapes. */
bool VerifyStore(PgConnection& connection, const StoreFacts& facts, const std::string& uri, bool writer,
                 std::string& error, store_common::KeptError& failure) {
    bool markMissing = false;
    std::string firstMissing;
    for (int row = 0; row < PQntuples(facts.missing); ++row) {
        const std::string name = PQgetvalue(facts.missing, row, 0);
        if (name == kStoreMarkTable) markMissing = true;
        else if (firstMissing.empty()) firstMissing = name;
    }
    if (markMissing) {  // the statements after the check failed on the mark it lacks
        error = uri + ": not a record store of ours (a PostgreSQL database without our schema)";
        return false;
    }
    if (facts.mark == nullptr) {
        failure = connection.error;
        error = uri + ": cannot be read: " + refhost::DescribeStoreError(failure.error());
        return false;
    }
    if (PQntuples(facts.mark) != 1 || ResultInt32(facts.mark, 0, 0) != store_common::kApplicationId) {
        error = uri + ": not a record store of ours (a PostgreSQL database without our schema)";
        return false;
    }
    const int32_t version = ResultInt32(facts.mark, 0, 1);
    if (version > store_common::kSchemaVersion || version < 1) {
        error = uri + ": made by a " + (version < 1 ? "foreign" : "newer") +
                " version of this program (schema version " + std::to_string(version) +
                "; this program reads version " + std::to_string(store_common::kSchemaVersion) + ")";
        return false;
    }
    if (!firstMissing.empty()) {
        error = uri + ": damaged record store: table \"" + firstMissing + "\" is missing";
        return false;
    }
    connection.schemaVersion = version;
    return VerifyTables(facts.tables, facts.columns, uri, writer, error);
}

/* Opens the connection's session and, for a report, its transaction, and
 * checks the store, in one exchange. Each failure gives the message of the
 * step it stopped at. */
bool OpenAndVerify(PgConnection& connection, const std::string& uri, bool report, std::string& error,
                   store_common::KeptError& failure) {
    const std::vector<Statement> statements = OpeningStatements(report);
    // A writer's statements come one earlier: it begins no transaction here.
    const auto at = [report](OpeningStatement which) { return static_cast<size_t>(which) - (report ? 0 : 1); };
    std::vector<Result> answers;
    const bool answered = RunPipeline(connection, statements, answers);
    const size_t failed = answered ? statements.size() : FirstFailed(answers, statements.size());
    if (report && failed == at(kBegin)) {
        failure = connection.error;
        error = uri + ": cannot open: " + (LastFailureWasLockWait() ? LockWaitMessage() : failure.error().message);
        return false;
    }
    if (failed == at(kSettings)) {
        KeepConnectFailure(connection.conn, uri, error, failure);
        return false;
    }
    if (failed == at(kMissing)) {
        failure = connection.error;
        error = uri + ": cannot be read: " + refhost::DescribeStoreError(failure.error());
        return false;
    }
    const StoreFacts facts = {answers[at(kMissing)].get(), answered ? answers[at(kMark)].get() : nullptr,
                              answered ? answers[at(kFacts)].get() : nullptr,
                              answered ? answers[at(kColumns)].get() : nullptr};
    return VerifyStore(connection, facts, uri, !report, error, failure);
}

}  // namespace

Result StoreTablesOf(PgConnection& connection, bool held) { return Run(connection, StoreTablesStatement(held)); }

bool StartSession(PgConnection& connection, const std::string& uri, std::string& error,
                  store_common::KeptError* failure) {
    if (Run(connection, {SessionSettingsStatement(), {}}) != nullptr) return true;
    store_common::KeptError kept;
    KeepConnectFailure(connection.conn, uri, error, kept);
    if (failure != nullptr) *failure = kept;
    return false;
}

PGconn* ConnectToServer(const std::string& uri, std::string& error, store_common::KeptError* failure) {
    lastLockWait = false;
    return ConnectWorkerToServer(uri, error, failure);
}

PGconn* ConnectWorkerToServer(const std::string& uri, std::string& error, store_common::KeptError* failure) {
    error.clear();
    if (!CheckUri(uri, error)) return nullptr;
    // A server that accepts and never answers is given up after the connect timeout, and one that goes away
    // mid-report is found by TCP keepalives; the URI's own values, given after these, win.
    const std::string connectTimeout = std::to_string(kConnectTimeoutSeconds);
    const char* const keywords[] = {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                                    "keepalives_count", "dbname", nullptr};
    const char* const values[] = {connectTimeout.c_str(), "1", "30", "10", "3", uri.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keywords, values, 1);
    IgnoreNotices(conn);
    if (conn != nullptr && PQstatus(conn) == CONNECTION_OK) return conn;
    store_common::KeptError kept;
    KeepConnectFailure(conn, uri, error, kept);
    if (failure != nullptr) *failure = kept;
    PQfinish(conn);
    return nullptr;
}

std::string PgErrorText(PGconn* conn, const PGresult* result) {
    std::string text = result != nullptr ? FirstLine(PQresultErrorMessage(result)) : "";
    if (text.empty()) text = FirstLine(PQerrorMessage(conn));
    // The server writes two spaces after the colon: from "ERROR:  relation" this removes seven
    // characters, and the loop below takes the remaining space.
    if (text.compare(0, 7, "ERROR: ") == 0) text.erase(0, 7);
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text.empty() ? "the server gave no answer" : text;
}

void KeepPgError(store_common::KeptError& kept, PGconn* conn, const PGresult* result, const std::string& sql) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // No SQLSTATE: the connection itself failed (08006, connection failure).
    const std::string code = state != nullptr && *state != '\0' ? state : "08006";
    if (code == kLockWaitState) lastLockWait = true;
    kept.Keep("PostgreSQL", code, PgErrorText(conn, result), sql);
}

void KeepPgError(PgConnection& connection, const PGresult* result, const std::string& sql, std::string& error) {
    KeepPgError(connection.error, connection.conn, result, sql);
    error = PgErrorText(connection.conn, result);
    if (lastLockWait) error = LockWaitMessage();
}

std::string LockWaitMessage() {
    return "the store is busy: another program holds a lock on it (waited " + std::to_string(kLockWaitSeconds) +
           " s); try again when that program has finished writing";
}

bool LastFailureWasLockWait() { return lastLockWait; }

void SetStatementTimeout(int32_t seconds) { statementTimeout = seconds; }

// The first two characters of an SQLSTATE give its class; these are connection trouble, lack of
// resources, operator intervention, system errors and internal errors. So 57P01 gives true, while
// 42P01, an undefined table, gives false.
bool IsServerFailure(const std::string& sqlstate) {
    if (sqlstate.size() != 5) return false;
    const std::string kind = sqlstate.substr(0, 2);
    return kind == "08" || kind == "53" || kind == "57" || kind == "58" || kind == "XX";
}

PgConnection* OpenPgConnection(const std::string& uri, bool report, std::string& error,
                               store_common::KeptError* failure) {
    PGconn* conn = ConnectToServer(uri, error, failure);
    if (conn == nullptr) return nullptr;
    PgConnection* connection = new PgConnection();
    connection->conn = conn;
    connection->roundTrips = 1;  // the connection's start, however many messages its login took
    store_common::KeptError readFailure;
    if (!OpenAndVerify(*connection, uri, report, error, readFailure)) {
        if (failure != nullptr) *failure = readFailure;
        delete connection;  // and its connection to the server
        return nullptr;
    }
    connection->report = report;
    connection->uri = uri;
    if (report) ReadAheadOnWorkers(*connection);
    return connection;
}

/* A report's transaction only read: closing the connection ends it, with
 * no exchange of its own; the worker's exchange under way ends before. */
PgConnection::~PgConnection() {
    EndReadingAhead();
    PQfinish(conn);
}

Result Run(PgConnection& connection, const Statement& statement) {
    std::vector<Result> results;
    if (!RunPipeline(connection, {statement}, results)) return nullptr;
    // Success from RunPipeline means one result per statement, so the first element exists.
    return std::move(results[0]);
}

namespace {

/* More statements than the store's queries have shapes; past it the
 * server's prepared statements are dropped and prepared anew. */
const size_t kMostPrepared = 512;

/* Sends the statement, preparing it first when the connection has not yet;
 * true when a preparation result comes before the statement's own. */
bool SendPrepared(PgConnection& connection, const Statement& statement, bool& sent) {
    ParamBuffers params(statement.params);
    const int count = static_cast<int>(params.values.size());
    // The SQL text is the key, and the parameter types given at the first preparation stay with
    // it. Values belong in parameters: written into the text, each would make a new prepared
    // statement.
    auto found = connection.prepared.find(statement.sql);
    bool preparing = false;
    if (found == connection.prepared.end()) {
        // The counter is not reset when `prepared` is cleared. After a failed exchange the server
        // may still hold earlier statements, and a reused name would clash with one of them.
        const std::string name = "sreq_" + std::to_string(++connection.namesGiven);
        sent = sent && PQsendPrepare(connection.conn, name.c_str(), statement.sql.c_str(), count, params.types.data()) == 1;
        found = connection.prepared.emplace(statement.sql, name).first;
        preparing = true;
    }
    // The final 1 asks for results in binary, which the ResultInt32, ResultInt64 and ResultDouble
    // readers depend on.
    sent = sent && PQsendQueryPrepared(connection.conn, found->second.c_str(), count, params.pointers.data(),
                                       params.lengths.data(), params.formats.data(), 1) == 1;
    return preparing;
}

}  // namespace

bool SendPipeline(PgConnection& connection, const std::vector<Statement>& statements, SentPipeline& sent) {
    SettleInFlight(connection);
    sent = SentPipeline();
    PGconn* conn = connection.conn;
    if (connection.prepared.size() + statements.size() > kMostPrepared) {
        std::string ignored;
        if (!Execute(connection, "DEALLOCATE ALL", ignored)) return false;
        connection.prepared.clear();
    }
    ++connection.roundTrips;
    if (PQenterPipelineMode(conn) != 1) {
        KeepPgError(connection.error, conn, nullptr, "entering pipeline mode");
        return false;
    }
    sent.inPipeline = true;
    bool ok = true;
    for (const Statement& statement : statements) {
        sent.sql.push_back(statement.sql);
        sent.preparing.push_back(SendPrepared(connection, statement, ok));
    }
    sent.sent = ok && PQpipelineSync(conn) == 1;
    if (!sent.sent) KeepPgError(connection.error, conn, nullptr, statements.empty() ? "" : statements[0].sql);
    return sent.sent;
}

bool ReceivePipeline(PgConnection& connection, SentPipeline& sent, std::vector<Result>& results) {
    results.clear();
    if (!sent.inPipeline) return false;
    PGconn* conn = connection.conn;
    bool ok = sent.sent, reading = sent.sent;
    // Each statement's results (its preparation's first), each followed by a null; then the sync's.
    for (size_t i = 0; reading && i < sent.sql.size(); ++i) {
        for (int part = sent.preparing[i] ? 0 : 1; reading && part < 2; ++part) {
            Result result(PQgetResult(conn));
            if (result == nullptr) {
                KeepPgError(connection.error, conn, nullptr, sent.sql[i]);
                ok = reading = false;
                break;
            }
            if (!Succeeded(result.get())) {
                if (ok) KeepPgError(connection.error, conn, result.get(), sent.sql[i]);
                ok = false;
            }
            if (part == 1) results.push_back(std::move(result));
            while (PGresult* rest = PQgetResult(conn)) PQclear(rest);
        }
    }
    if (reading) {
        while (PGresult* rest = PQgetResult(conn)) {
            const bool synced = PQresultStatus(rest) == PGRES_PIPELINE_SYNC;
            PQclear(rest);
            if (synced) break;
        }
    }
    sent.inPipeline = false;
    if (PQexitPipelineMode(conn) != 1 && ok) {
        KeepPgError(connection.error, conn, nullptr, "leaving pipeline mode");
        ok = false;
    }
    // A failed exchange may have left statements unprepared: prepare them anew next time.
    if (!ok) connection.prepared.clear();
    return ok;
}

bool RunPipeline(PgConnection& connection, const std::vector<Statement>& statements, std::vector<Result>& results) {
    SentPipeline sent;
    if (!SendPipeline(connection, statements, sent)) {
        ReceivePipeline(connection, sent, results);  // leaves pipeline mode
        results.clear();
        return false;
    }
    return ReceivePipeline(connection, sent, results);
}

bool SendInFlight(PgConnection& connection, const std::vector<Statement>& statements) {
    SettleInFlight(connection);
    InFlight& flight = connection.inFlight;
    flight = InFlight();
    flight.ok = SendPipeline(connection, statements, flight.sent);
    if (!flight.ok) ReceivePipeline(connection, flight.sent, flight.results);
    flight.pending = flight.ok;
    return flight.ok;
}

void SettleInFlight(PgConnection& connection) {
    InFlight& flight = connection.inFlight;
    if (!flight.pending) return;
    flight.pending = false;
    flight.ok = ReceivePipeline(connection, flight.sent, flight.results);
    flight.settled = true;
}

bool Execute(PgConnection& connection, const std::string& sql, std::string& error) {
    SettleInFlight(connection);
    ++connection.roundTrips;
    Result result(PQexec(connection.conn, sql.c_str()));
    if (result != nullptr && Succeeded(result.get())) return true;
    KeepPgError(connection, result.get(), sql, error);
    return false;
}

// Replaces libpq's default processor, which prints notices to standard error.
void IgnoreNotices(PGconn* conn) {
    if (conn != nullptr) PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
}

int32_t ResultInt32(const PGresult* result, int row, int column) {
    uint32_t net = 0;
    // A NULL has length 0, so it reads as 0, as does a value of another width. The bytes are
    // copied because the result's memory need not be aligned for an integer.
    if (PQgetlength(result, row, column) == 4) std::memcpy(&net, PQgetvalue(result, row, column), 4);
    return static_cast<int32_t>(ntohl(net));
}

int64_t ResultInt64(const PGresult* result, int row, int column) {
    // Falls back to the four-byte reader, so a column may be int4 or int8; the sign carries over,
    // and -1 stays -1.
    if (PQgetlength(result, row, column) != 8) return ResultInt32(result, row, column);
    uint32_t parts[2];
    std::memcpy(parts, PQgetvalue(result, row, column), 8);
    return static_cast<int64_t>((static_cast<uint64_t>(ntohl(parts[0])) << 32) | ntohl(parts[1]));
}

// Borrows the integer reader to put the eight bytes in host order, then takes the bits as a
// double. The column must be float8, and a NULL gives 0.0.
double ResultDouble(const PGresult* result, int row, int column) {
    const uint64_t bits = static_cast<uint64_t>(ResultInt64(result, row, column));
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool PgConnection::RunSql(const std::string& sql, const std::vector<std::string>& parameters,
                          const std::function<void(const std::vector<std::string>&)>& row, std::string& problem) {
    return RunForRows(*this, sql, parameters, row, problem);
}

bool RunForRows(PgConnection& connection, const std::string& sql, const std::vector<std::string>& parameters,
                const std::function<void(const std::vector<std::string>&)>& row, std::string& error) {
    Statement statement{sql, {}};
    for (const std::string& parameter : parameters) statement.params.push_back(Param::Str(parameter));
    Result result = Run(connection, statement);
    if (result == nullptr) {
        error = connection.error.error().message;
        return false;
    }
    std::vector<std::string> values;
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        values.assign(static_cast<size_t>(PQnfields(result.get())), std::string());
        for (int c = 0; c < PQnfields(result.get()); ++c)
            values[static_cast<size_t>(c)].assign(PQgetvalue(result.get(), r, c),
                                                  static_cast<size_t>(PQgetlength(result.get(), r, c)));
        row(values);
    }
    return true;
}

}  // namespace pg_store

namespace refhost {

void* ServerConnectionForTests(void* database) {
    pg_store::PgConnection* pg = dynamic_cast<pg_store::PgConnection*>(store_api::StoreOfHandle(database));
    return pg != nullptr ? pg->conn : nullptr;
}

}  // namespace refhost
