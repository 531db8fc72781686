/* What the lost-server tests share: a cluster of a test's own, which it may
 * stop without touching the others' server, and a store with more items than
 * one exchange reads ahead, so that a report still needs the server after
 * its first items. */
#ifndef TESTS_PG_STORE_LOST_SERVER_H
#define TESTS_PG_STORE_LOST_SERVER_H

#include <map>
#include <string>

namespace pg_test {

/* Items the lost-server store holds. */
const int kLostServerItems = 1000;  // more than a report reads ahead

/* Creates the store at `uri` and writes kLostServerItems items with a few
 * samples each (a failed write fails the test). */
void WriteLostServerStore(const std::string& uri);

/* Ends every other connection to `database` on the test cluster; with
 * `wait`, returns only when they are gone (at most ten seconds). False with
 * `problem` set when the server refused. */
bool EndConnectionsTo(const std::string& database, bool wait, std::string& problem);

/* A cluster started by scripts/pg-test-cluster.sh for one test; stopped when
 * the test stops it or at the latest when this goes. */
class OwnCluster {
public:
    explicit OwnCluster(const std::string& stateFile);
    ~OwnCluster() { Stop(); }
    OwnCluster(const OwnCluster&) = delete;
    OwnCluster& operator=(const OwnCluster&) = delete;
    bool started() const { return !values_.empty(); }
    /* The administrator's URI of its test database, over its socket. */
    std::string SocketUri() const;
    /* Stops the server at once (as a crash would); true when it stopped. */
    bool Stop();

private:
    std::string state_;
    std::map<std::string, std::string> values_;
    bool stopped_ = false;
};

}  // namespace pg_test

#endif
