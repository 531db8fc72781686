/* An open PostgreSQL record store: the libpq connection, checked to hold our
 * schema, the first error it met, and what it reads ahead. A report
 * connection reads in one READ ONLY, REPEATABLE READ transaction from its
 * open until it closes, so a report sees one state of the store while
 * stations keep writing. The database handle a report passes to the host
 * functions is a PgConnection. */
#ifndef HOSTLIBS_PG_STORE_PG_CONNECTION_H
#define HOSTLIBS_PG_STORE_PG_CONNECTION_H

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "item_ahead.h"
#include "kept_error.h"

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

struct PgConnection {
    PGconn* conn = nullptr;
    bool report = false;  // in the report's read-only transaction
    store_common::KeptError error;
    int64_t roundTrips = 0;  // exchanges with the server since the open (or the last ResetRoundTrips)
    ItemAhead ahead;         // the current item's records, read ahead
    bool windowKnown = false;  // the window of the report under way (EnumerateItems tells it)
    int32_t windowStart = 0, windowEnd = 0;
    std::vector<int32_t> reportItems;  // the report's items in their order, to read the next ones ahead
    std::unordered_map<int32_t, size_t> itemPlace;  // each one's place in reportItems
    int64_t itemsReadAhead = 0;  // items whose records were read ahead
    /* Statements prepared on the server, by their SQL: the server plans each
     * once, not once per item. */
    std::unordered_map<std::string, std::string> prepared;
    int64_t namesGiven = 0;  // names are never reused, so one left on the server cannot clash
    int32_t schemaVersion = 0;  // of the store, from its mark
};

/* Opens the store at `uri` (checked with CheckUri) for a report or for
 * writing, and checks our schema. Null with `error` set otherwise; when the
 * server could not be reached, refused the login or failed while the store
 * was checked, `failure` (if given) keeps that error too. */
PgConnection* OpenPgConnection(const std::string& uri, bool report, std::string& error,
                               store_common::KeptError* failure = nullptr);
void ClosePgConnection(PgConnection* connection);
/* Connects to the server at `uri` (checked with CheckUri), its notices not
 * shown. Null with `error` set otherwise; when the server could not be
 * reached or refused the login, `failure` (if given) keeps that error. */
PGconn* ConnectToServer(const std::string& uri, std::string& error, store_common::KeptError* failure = nullptr);
/* The connection behind a database handle; null for any other handle. */
PgConnection* PgConnectionFromHandle(void* database);

/* Runs one statement (one round trip; the first time, its preparation goes
 * in the same exchange), results in binary. Null, with the error kept, when
 * it fails. */
Result Run(PgConnection& connection, const Statement& statement);
/* Runs the statements in one pipeline (one round trip); `results` gets one
 * result per statement. False, with the first error kept, when any fails. */
bool RunPipeline(PgConnection& connection, const std::vector<Statement>& statements, std::vector<Result>& results);
/* Runs SQL without parameters or results (BEGIN, COMMIT, DDL); text on error. */
bool Execute(PgConnection& connection, const std::string& sql, std::string& error);

/* Keeps the error of `result` (or of the connection, when null) met in `sql`. */
void KeepPgError(store_common::KeptError& kept, PGconn* conn, const PGresult* result, const std::string& sql);
/* Keeps it as the connection's error, and gives its text (PgErrorText) in `error`. */
void KeepPgError(PgConnection& connection, const PGresult* result, const std::string& sql, std::string& error);
/* Whether a kept SQLSTATE tells of the server or the connection failing
 * (classes 08 connection, 53 resources, 57 operator intervention, 58 system
 * error, XX internal error) rather than of the statement or its rows. */
bool IsServerFailure(const std::string& sqlstate);
/* The error of `result` or the connection on one line. */
std::string PgErrorText(PGconn* conn, const PGresult* result);

/* The server's notices (not errors) are not shown: a host program's output
 * is its own. */
void IgnoreNotices(PGconn* conn);

/* Binary values of a result. */
int32_t ResultInt32(const PGresult* result, int row, int column);
int64_t ResultInt64(const PGresult* result, int row, int column);
double ResultDouble(const PGresult* result, int row, int column);

/* The schema's mark: the table that holds the application id and the
 * schema version. */
extern const char* const kStoreMarkTable;
/* The names, in order, of the store's tables and its mark that the
 * connection's database holds (`held`) or lacks (not `held`); null, with the
 * error kept, when the server cannot tell. */
Result StoreTablesOf(PgConnection& connection, bool held);

}  // namespace pg_store

#endif
