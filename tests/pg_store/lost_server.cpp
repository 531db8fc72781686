/* The lost-server store and a cluster of a test's own. */
#include "lost_server.h"

#include <cstdlib>

#include "data_set_writer.h"
#include "store_fixture.h"
#include "test_server.h"

namespace pg_test {

// Prepares what tests need to lose a server midway: a store with many items, a way to cut its
// connections, and a cluster that can be stopped. All rows go through one writer in one
// transaction, so a failure before the commit leaves none of them. The cluster is run by a shell
// script, whose state file gives the values that the other methods read.
void WriteLostServerStore(const std::string& uri) {
    std::string error;
    ASSERT_TRUE(refhost::CreateStore(uri, error)) << error;
    refhost::StoreWriter writer;
    ASSERT_TRUE(writer.Open(uri, error) && writer.Begin(error)) << error;
    for (int item = 1; item <= kLostServerItems; ++item) {
        // One number serves as item and requirement id, so each item has its own requirement and
        // link.
        const std::string id = std::to_string(item);
        differential::InsertRow(writer, "assignments",
                  {{"item_id", id}, {"requirement_set_id", "1"}, {"scope_id", "1"}, {"effective_time", "1000"}});
        differential::InsertRow(writer, "requirements",
                  {{"requirement_id", id}, {"scope_id", "1"}, {"item_id", id}, {"requirement_set_id", "1"},
                   {"sampling_period", "100"}});
        differential::InsertRow(writer, "characteristic_links", {{"requirement_id", id}, {"characteristic_id", "1"}});
        // Times 1000, 1120 and so on to 2920 make 17 samples an item.
        for (int t = 1000; t < 3000; t += 120)
            differential::InsertRow(writer, "samples",
                      {{"sample_time", std::to_string(t)}, {"scope_id", "1"}, {"item_id", id},
                       {"characteristic_id", "1"}, {"value", "2.5"}});
    }
    ASSERT_TRUE(writer.Commit(error)) << error;
}

bool EndConnectionsTo(const std::string& database, bool wait, std::string& problem) {
    // The query spares the connection it runs on. Without the second argument, in milliseconds,
    // the server only signals the processes and does not wait for their end.
    return AdminSql(database,
                    std::string("SELECT pg_terminate_backend(pid") + (wait ? ", 10000" : "") +
                        ") FROM pg_stat_activity WHERE datname = '" + database + "' AND pid <> pg_backend_pid()",
                    problem);
}

OwnCluster::OwnCluster(const std::string& stateFile) : state_(stateFile) {
    const std::string command = std::string("bash ") + PG_CLUSTER_SCRIPT + " start '" + state_ + "' >/dev/null";
    // After a failed start values_ stays empty, which makes started() false and keeps Stop from
    // running the script.
    if (std::system(command.c_str()) != 0) return;
    values_ = ReadClusterState(state_);
}

std::string OwnCluster::SocketUri() const {
    auto found = values_.find("PG_SOCKET_URI");
    return found != values_.end() ? found->second : std::string();
}

bool OwnCluster::Stop() {
    // A stop that succeeded is not repeated, but a failed one leaves stopped_ false, so the
    // destructor tries again.
    if (stopped_ || values_.empty()) return stopped_;
    stopped_ = std::system((std::string("bash ") + PG_CLUSTER_SCRIPT + " stop '" + state_ + "'").c_str()) == 0;
    return stopped_;
}

}  // namespace pg_test
