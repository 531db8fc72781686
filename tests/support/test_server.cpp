/* Reading the fixture's state and administering the test cluster. */
#include "test_server.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace pg_test {

// Reads cluster settings from a KEY=VALUE file, builds connection URIs from them, and runs SQL
// over a new connection for each call. Cluster() loads the file named by TOVSREQ_PG_STATE on first
// use and keeps that map for the rest of the process. Value() looks settings up in it for both URI
// builders. CreateDatabase refuses to go on with an empty map, and otherwise sends its statement
// through AdminSql to the `sreq_test` database.
std::map<std::string, std::string> ReadClusterState(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const size_t equals = line.find('=');
        // Splits at the first '=', so "A=b=c" gives key A with value "b=c". Lines without '=' are
        // skipped, and a repeated key keeps its last value.
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

const std::map<std::string, std::string>& Cluster() {
    // Initialised once, so a later change to the environment variable has no effect. The map is
    // never deleted, which keeps the returned reference valid even during static destruction.
    static const std::map<std::string, std::string>* values = [] {
        const char* state = std::getenv("TOVSREQ_PG_STATE");
        return new std::map<std::string, std::string>(ReadClusterState(state != nullptr ? state : ""));
    }();
    return *values;
}

static std::string Value(const char* key) {
    auto found = Cluster().find(key);
    return found != Cluster().end() ? found->second : std::string();
}

std::string SocketUri(const std::string& name) {
    return "postgresql://sreq_admin@/" + name + "?host=" + Value("PG_SOCKET_DIR") + "&port=" + Value("PG_PORT");
}

std::string TcpUri(const std::string& name, const std::string& user) {
    return "postgresql://" + user + "@127.0.0.1:" + Value("PG_PORT") + "/" + name;
}

bool AdminSql(const std::string& name, const std::string& sql, std::string& error) {
    PGconn* conn = PQconnectdb(SocketUri(name).c_str());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        // libpq prints notices to stderr by default; the empty processor keeps them out of the
        // test output.
        PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
        PGresult* result = PQexec(conn, sql.c_str());
        // A statement that returns no rows ends in COMMAND_OK and a query in TUPLES_OK, so both
        // count as success.
        ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        PQclear(result);
    }
    // Must be read before PQfinish, which frees the connection that owns the message.
    if (!ok) error = PQerrorMessage(conn);
    PQfinish(conn);
    return ok;
}

std::string CreateDatabase(std::string& error) {
    static int made = 0;
    if (Cluster().empty()) {
        error = "no test cluster: TOVSREQ_PG_STATE names no state file of a running cluster";
        return std::string();
    }
    // The process id separates concurrent test processes and the counter separates calls within
    // one: process 1234 makes t1234_1, then t1234_2. The leading letter lets the name stand
    // unquoted in the SQL.
    const std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(++made);
    if (!AdminSql("sreq_test", "CREATE DATABASE " + name, error)) return std::string();
    return name;
}

}  // namespace pg_test
