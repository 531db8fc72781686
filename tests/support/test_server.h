/* The throwaway PostgreSQL cluster the tests and benchmarks run against
 * (started by the pg_cluster fixture or scripts/bench.sh, with
 * scripts/pg-test-cluster.sh): its state, its URIs, and a fresh database per
 * test. */
#ifndef TESTS_PG_STORE_TEST_SERVER_H
#define TESTS_PG_STORE_TEST_SERVER_H

#include <map>
#include <string>

namespace pg_test {

/* The KEY=VALUE lines of a state file that scripts/pg-test-cluster.sh wrote;
 * empty when there is none. */
std::map<std::string, std::string> ReadClusterState(const std::string& path);

/* The cluster's settings from the fixture's state file (TOVSREQ_PG_STATE):
 * PG_SOCKET_DIR, PG_PORT, PG_BIN, PG_PASSFILE, ...; empty when it is not
 * running. */
const std::map<std::string, std::string>& Cluster();

/* A URI of database `name` as the administrator, over the Unix socket. */
std::string SocketUri(const std::string& name);
/* A URI of database `name` as `user`, over loopback TCP (a password login). */
std::string TcpUri(const std::string& name, const std::string& user = "sreq_admin");

/* Creates a database of a name no other test uses and returns its name;
 * empty with `error` set on failure. */
std::string CreateDatabase(std::string& error);

/* Runs SQL as the administrator in database `name`; false with `error`. */
bool AdminSql(const std::string& name, const std::string& sql, std::string& error);

}  // namespace pg_test

#endif
