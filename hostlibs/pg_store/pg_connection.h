/* An open PostgreSQL record store: the libpq connection, checked to hold our
 * schema, the first error it met, and what it reads ahead. A report
 * connection reads in one READ ONLY, REPEATABLE READ transaction from its
 * open until it closes, so a report sees one state of the store while
 * stations keep writing. A report connection is the ReportStore of this
 * backend. */
#ifndef HOSTLIBS_PG_STORE_PG_CONNECTION_H
#define HOSTLIBS_PG_STORE_PG_CONNECTION_H

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "item_ahead.h"
#include "items_ahead_worker.h"
#include "kept_error.h"
#include "pg_kind.h"
#include "pg_schema.h"
#include "query_translation.h"
#include "store_backend.h"

namespace pg_store {

/* A statement's parameter, sent in binary: an int32, a double or text. */
struct Param {
    enum Kind { Int32, Double, Text } kind = Int32;
    int32_t i = 0;
    double d = 0;
    std::string text;
    static Param Int(int32_t value) {
        Param p;
        p.i = value;
        return p;
    }
    static Param Real(double value) {
        Param p;
        p.kind = Double;
        p.d = value;
        return p;
    }
    static Param Str(const std::string& value) {
        Param p;
        p.kind = Text;
        p.text = value;
        return p;
    }
};

/* A statement of a pipeline: its SQL and parameters. */
struct Statement {
    std::string sql;
    std::vector<Param> params;
};

/* Owns a PGresult. */
struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
typedef std::unique_ptr<PGresult, ResultDeleter> Result;

/* Statements sent in one pipeline, their results not yet read. */
struct SentPipeline {
    std::vector<std::string> sql;  // each statement's, for its error
    std::vector<bool> preparing;   // whether a preparation's result comes first
    bool inPipeline = false;       // the connection is in pipeline mode for them
    bool sent = false;             // every statement and the sync went out
};

/* The one exchange a connection may leave open while it does other work:
 * sent, its results read only when they are asked for or before any other
 * exchange (which would otherwise come after them). */
struct InFlight {
    bool pending = false;  // sent, results not yet read
    bool settled = false;  // results read into `results`
    bool ok = false;       // sent and every statement succeeded
    SentPipeline sent;
    std::vector<Result> results;
    std::vector<int32_t> items;  // what the exchange reads: the items of a batch read ahead,
    bool withSamples = false;    // with their samples
};

/* A query of one shape in PostgreSQL's terms: the SQL with $n parameters. */
struct PgQuery {
    bool accepted = false;
    store_common::QueryPlan plan;
};

struct PgConnection : store_common::ReportStore {
    /* Ends the connection, and with it the report's transaction, if any. */
    ~PgConnection() override;
    /* The report's questions (pg_queries.cpp, pg_names.cpp). */
    int32_t QueryRecords(const store_common::TableMap& table, unsigned char* buffer, int32_t count,
                         const int32_t* conditions, int32_t mode) override;
    /* The window tells which samples to read ahead. */
    void NoteReportWindow(const ReportOptions& options) override;
    /* A question about one of these items reads it and the next few ahead. */
    void NoteReportItems(const int32_t* ids, int32_t count) override;
    void EndReadingAhead() override;
    /* From the list read with the count, when it was (NoteItemsToList). */
    int32_t EnumerateItems(int32_t maxItems, int32_t* ids) override;
    void NoteItemsToList(int32_t maxItems) override { itemsToList = maxItems; }
    /* With the items to list and the names not yet held, in one exchange. */
    int64_t CountItemsWithAssignments() override;
    /* From the item read ahead, or else from the server. */
    std::shared_ptr<const store_common::LimitVersions> VersionsOf(const store_common::TableMap& table, int32_t scopeId,
                                                                  int32_t characteristicId) override;
    /* Both in one exchange, the first asked; then from what it read (pg_names.cpp). */
    bool ReadNames(refhost::StoreNames& names) override;
    bool ReadTimeZone(std::string& timeZone) override;
    void NoteNamesWanted() override { namesWanted = true; }
    store_common::KeptError& Error() override { return error; }
    bool RunSql(const std::string& sql, const std::vector<std::string>& parameters,
                const std::function<void(const std::vector<std::string>&)>& row, std::string& problem) override;
    void KeepHostFault(const std::string& what, bool outOfMemory) override {
        error.Keep("PostgreSQL", outOfMemory ? "out of memory" : "host fault", what, "");
    }
    refhost::StoreTraffic Traffic() const override {
        refhost::StoreTraffic traffic;
        traffic.roundTrips = roundTrips;
        traffic.roundTrips += WorkerRoundTrips();
        traffic.itemsReadAhead = itemsReadAhead + (onWorker != nullptr ? onWorker->ItemsReadAhead() : 0);
        return traffic;
    }

    PGconn* conn = nullptr;
    bool report = false;  // in the report's read-only transaction
    store_common::KeptError error;
    int64_t roundTrips = 0;  // exchanges with the server, the open's among them
    store_common::ItemAhead ahead;  // the current item's records, read ahead
    bool windowKnown = false;  // the window of the report under way (EnumerateItems tells it)
    int32_t windowStart = 0, windowEnd = 0;
    std::vector<int32_t> reportItems;  // the report's items in their order, to read the next ones ahead
    std::unordered_map<int32_t, size_t> itemPlace;  // each one's place in reportItems
    int64_t itemsReadAhead = 0;  // items whose records were read ahead
    InFlight inFlight;           // the next items' batch, sent while the current one is counted
    size_t batchItems = 0;       // items the next batch reads (0: not yet sized)
    std::chrono::steady_clock::time_point countingSince;  // when the batch held was handed to the module
    /* Statements prepared on the server, by their SQL: the server plans each
     * once, not once per item. */
    std::unordered_map<std::string, std::string> prepared;
    int64_t namesGiven = 0;  // names are never reused, so one left on the server cannot clash
    store_common::ShapeCache<PgQuery> queries;  // the questions that go to the server, by shape
    int32_t schemaVersion = 0;  // of the store, from its mark
    /* What the report's setup read, kept for when it is asked. */
    bool zoneRead = false;
    std::string timeZone;       // the plant's, empty when the store holds none
    bool namesWanted = false;  // the names go with the setup's next exchange
    bool namesHeld = false;
    refhost::StoreNames names;
    int32_t itemsToList = 0;     // items the next count lists too (0: none)
    bool itemsListed = false;    // the list below is held
    int32_t listedUpTo = 0;      // the most items it was asked for
    std::vector<int32_t> listed;  // the items with assignments, by id, from the first
    /* Reading ahead on a worker (report connections, when the report uses
     * more than one thread) instead of the batch in flight: the worker and
     * the module's thread take turns on the connection under `access`. */
    std::mutex access;
    std::string uri;               // for the further workers' connections, and the snapshot they
    std::string exportedSnapshot;  // read in (pg_export_snapshot), once a run needs them
    std::vector<std::unique_ptr<store_common::BatchReader>> batches;  // a reader per worker
    std::unique_ptr<store_common::WorkerReadAhead> onWorker;
    /* The exchanges of the further workers' connections. */
    int64_t WorkerRoundTrips() const;
};

/* Gives a report connection its workers, as many as the report's threads
 * allow, three at most: the first exchanges batches over the connection
 * itself (under its lock); each further one opens a connection of its own
 * to the same server, the first time a run of more items than a few
 * batches hold needs it, in a read-only transaction on the report's
 * snapshot (exported by the report's transaction), so that every worker
 * reads the state the report reads, and the server reads the batches in as
 * many processes. A connection that cannot be opened leaves its worker's
 * batches to the module's thread. */
void ReadAheadOnWorkers(PgConnection& connection);
/* The batches' sizes: from a few items, growing while the module waits for them. */
const store_common::BatchSizes kPgBatchSizes = {32, 4096, size_t(16) << 20, 5, size_t(32) << 20};

/* Opens the store at `uri` (checked with CheckUri) for a report or for
 * writing, and checks our schema: the connection's start, then one exchange
 * that begins a report's transaction, sets the session and reads what the
 * check needs. Null with `error` set otherwise; when the
 * server could not be reached, refused the login or failed while the store
 * was checked, `failure` (if given) keeps that error too. The caller
 * deletes the result. */
PgConnection* OpenPgConnection(const std::string& uri, bool report, std::string& error,
                               store_common::KeptError* failure = nullptr);
/* Connects to the server at `uri` (checked with CheckUri), its notices not
 * shown, its session not yet set (StartSession). Null with `error` set
 * otherwise; when the server could not be reached or refused the login,
 * `failure` (if given) keeps that error. */
PGconn* ConnectToServer(const std::string& uri, std::string& error, store_common::KeptError* failure = nullptr);
/* The same for a report's worker, on its thread: it leaves the program's
 * last failure (LastFailureWasLockWait) as it was. */
PGconn* ConnectWorkerToServer(const std::string& uri, std::string& error, store_common::KeptError* failure = nullptr);
/* Sets the session of a connection ConnectToServer made, in one exchange
 * (OpenPgConnection sends the settings with its store's check). False with
 * `error` (and `failure`, if given) set as when the connection failed. */
bool StartSession(PgConnection& connection, const std::string& uri, std::string& error,
                  store_common::KeptError* failure = nullptr);

/* The statement that sets a connection's session: its search path, lock
 * wait and statement timeout. */
std::string SessionSettingsStatement();

/* Runs one statement (one round trip; the first time, its preparation goes
 * in the same exchange), results in binary. Null, with the error kept, when
 * it fails. */
Result Run(PgConnection& connection, const Statement& statement);
/* Runs the statements in one pipeline (one round trip); `results` gets one
 * result per statement. False, with the first error kept, when any fails. */
bool RunPipeline(PgConnection& connection, const std::vector<Statement>& statements, std::vector<Result>& results);
/* RunPipeline in two halves: sends the statements (entering pipeline mode),
 * then reads their results (leaving it). Nothing else may be sent between. */
bool SendPipeline(PgConnection& connection, const std::vector<Statement>& statements, SentPipeline& sent);
bool ReceivePipeline(PgConnection& connection, SentPipeline& sent, std::vector<Result>& results);
/* Sends the statements as the connection's exchange in flight (replacing a
 * settled one); false, with the error kept, when they cannot be sent. */
bool SendInFlight(PgConnection& connection, const std::vector<Statement>& statements);
/* Reads the results of the exchange in flight, if one is pending, into
 * connection.inFlight. Every other exchange does this first. */
void SettleInFlight(PgConnection& connection);
/* Runs SQL without parameters or results (BEGIN, COMMIT, DDL); text on error. */
bool Execute(PgConnection& connection, const std::string& sql, std::string& error);
/* Runs `sql` with text `parameters` for $1, $2, ... (their types the server
 * infers) and hands each result row to `row` as text; every column the query
 * selects must be text. False with `error` (the connection keeps it). */
bool RunForRows(PgConnection& connection, const std::string& sql, const std::vector<std::string>& parameters,
                const std::function<void(const std::vector<std::string>&)>& row, std::string& error);

/* Keeps the error of `result` (or of the connection, when null) met in `sql`. */
void KeepPgError(store_common::KeptError& kept, PGconn* conn, const PGresult* result, const std::string& sql);
/* Keeps it as the connection's error, and gives its text (PgErrorText) in `error`. */
void KeepPgError(PgConnection& connection, const PGresult* result, const std::string& sql, std::string& error);
/* Whether a kept SQLSTATE tells of the server or the connection failing
 * (classes 08 connection, 53 resources, 57 operator intervention, 58 system
 * error, XX internal error) rather than of the statement or its rows. */
bool IsServerFailure(const std::string& sqlstate);

/* The limits of every connection: the connect timeout, the wait for a lock
 * (as long as a store file waits), and the default statement timeout, in
 * seconds. */
const int32_t kConnectTimeoutSeconds = 10;
const int32_t kLockWaitSeconds = 2;
const int32_t kDefaultStatementTimeout = 3600;
/* The error of `result` or the connection on one line. */
std::string PgErrorText(PGconn* conn, const PGresult* result);

/* The server's notices (not errors) are not shown: a host program's output
 * is its own. */
void IgnoreNotices(PGconn* conn);

/* Binary values of a result. */
int32_t ResultInt32(const PGresult* result, int row, int column);
int64_t ResultInt64(const PGresult* result, int row, int column);
double ResultDouble(const PGresult* result, int row, int column);

/* The store's name queries, when its names are wanted and not yet held; HoldNames keeps
 * their answers, from results[first] on (pg_names.cpp). */
void AppendNameQueries(const PgConnection& connection, std::vector<Statement>& statements);
void HoldNames(PgConnection& connection, const std::vector<Result>& results, size_t first);

/* The names, in order, of the store's tables and its mark that the
 * connection's database holds (`held`) or lacks (not `held`); null, with the
 * error kept, when the server cannot tell. */
Result StoreTablesOf(PgConnection& connection, bool held);

}  // namespace pg_store

#endif
