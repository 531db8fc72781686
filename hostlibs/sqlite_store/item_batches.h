/* The batches a SQLite report connection's worker reads: every record the
 * module asks about of a batch's items, item by item over the connection's
 * own statements, each item's reads under the connection's lock inside the
 * report's one read transaction. */
#ifndef HOSTLIBS_SQLITE_STORE_ITEM_BATCHES_H
#define HOSTLIBS_SQLITE_STORE_ITEM_BATCHES_H

#include <map>
#include <utility>
#include <vector>

#include "items_ahead_worker.h"

namespace sqlite_store {

struct StoreConnection;

/* The limit versions the worker has read, by table and pair, as records:
 * read once per report, as the module's own limit lookups are. */
class KnownLimits {
public:
    /* Appends the versions of `pair` in `table` to `rows`; false with the error kept. */
    bool AppendVersions(StoreConnection& connection, const store_common::TableMap& table,
                        store_common::ScopeCharacteristic pair, store_common::RecordRows& rows);

private:
    /* More than a report's limit tables hold; past it the versions are read again. */
    static const size_t kMostBytes = size_t(16) << 20;
    std::map<std::pair<const store_common::TableMap*, store_common::ScopeCharacteristic>, std::vector<unsigned char>>
        versions_;
    size_t bytes_ = 0;
};

class SqliteItemBatches : public store_common::BatchReader {
public:
    explicit SqliteItemBatches(StoreConnection& connection) : connection_(connection) {}
    bool ReadBatch(store_common::ItemBatch& batch, const store_common::SampleWindow& window,
                   const std::atomic<bool>& stopping) override;

private:
    StoreConnection& connection_;
    KnownLimits knownLimits_;  // used on the worker alone
};

/* A batch's sizes: SQLite answers at once, so batches stay small, and the
 * module waits for a batch only while the workers fall behind. */
const store_common::BatchSizes kSqliteBatchSizes = {16, 64, size_t(4) << 20, 6, size_t(16) << 20};

/* Gives a report connection its workers, as many as the report's threads
 * allow, three at most: the first reads through the connection itself
 * (under its lock), each further one through a connection of its own to
 * the same file, which reads through its own page cache, not a map of the
 * file (a second map would count the file's pages twice in the program's
 * memory). A
 * further connection reads the state the report's reads: it takes its read
 * lock while the report's connection holds its own, so no write can come
 * between (a file in WAL mode, whose readers could see different states,
 * gets no further connection). A connection that cannot be opened leaves
 * its worker out. */
void ReadAheadOnWorkers(StoreConnection& connection);

}  // namespace sqlite_store

#endif
