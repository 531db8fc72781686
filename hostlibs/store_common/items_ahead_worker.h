/* Reading a report's items ahead on worker threads. While the module counts
 * the items of one batch on its own thread, workers read the batches after
 * it (each an ItemAhead) through the backend's BatchReaders, one each: at
 * most BatchSizes::batchesAhead batches ready or under way, and no batch
 * begun once BatchSizes::bytesAhead bytes of records are ready, beyond the
 * one the module holds. The module's thread takes a batch when a question
 * opens its first item and answers the items' questions from it; any
 * question it does not hold goes to the store on the module's thread, as
 * without workers.
 *
 * A batch whose read fails carries its store error. The error becomes the
 * connection's when the module reaches that batch, and its items' questions
 * then go to the store: a failure on a worker is the report's store error,
 * as the failed question would have made it. A batch the module never
 * reaches leaves nothing. */
#ifndef HOSTLIBS_STORE_COMMON_ITEMS_AHEAD_WORKER_H
#define HOSTLIBS_STORE_COMMON_ITEMS_AHEAD_WORKER_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstddef>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "item_ahead.h"
#include "kept_error.h"
#include "query_shape.h"
#include "records.h"

namespace store_common {

/* How many threads a report uses, for connections opened from now on: 1
 * reads and counts on the module's thread alone; N reads ahead on up to N-1
 * workers besides it; 0 (the default) takes as many as the machine has
 * cores, up to kMostReportThreads. */
void SetReportThreads(int32_t threads);
const int32_t kMostReportThreads = 4;
/* The workers a connection opened now reads ahead on, at most `most`. */
size_t AheadWorkers(size_t most);

/* The report window whose samples a batch reads. */
struct SampleWindow {
    bool known = false;
    int32_t start = 0, end = 0;
};

/* A batch of the report's items, read on the worker. */
struct ItemBatch {
    std::vector<int32_t> items;
    size_t firstPlace = 0;  // the place of items.front() among the run's items
    bool read = false;      // every record of the items is held
    ItemAhead records;
    KeptError error;        // the store error its read met
};

/* The backend's side, called on the worker thread. */
class BatchReader {
public:
    virtual ~BatchReader() = default;
    /* Fills batch.records (Start, Rows, Seal) with every record the module
     * asks about of batch.items. False when it cannot, with the store's error
     * in batch.error (none when the read stopped because `stopping` turned
     * true). */
    virtual bool ReadBatch(ItemBatch& batch, const SampleWindow& window, const std::atomic<bool>& stopping) = 0;
};

/* While it lives (with the connection's lock held, on the worker), the
 * errors a connection keeps in `kept` are the batch's; the connection's own
 * stay as they were. */
class ErrorsOfBatch {
public:
    ErrorsOfBatch(KeptError& kept, ItemBatch& batch) : kept_(kept), batch_(batch), saved_(kept) { kept_.Clear(); }
    ~ErrorsOfBatch() {
        KeepKept(batch_.error, kept_);
        kept_ = saved_;
    }
    ErrorsOfBatch(const ErrorsOfBatch&) = delete;
    ErrorsOfBatch& operator=(const ErrorsOfBatch&) = delete;

private:
    KeptError& kept_;
    ItemBatch& batch_;
    KeptError saved_;
};

/* How a backend's batches are sized. A batch the module had to wait for
 * makes the next twice as large, up to mostItems, and up to mostBytes of
 * records at the bytes per item the last batch took. */
struct BatchSizes {
    size_t firstItems;
    size_t mostItems;
    size_t mostBytes;
    size_t batchesAhead;  // read batches waiting for the module, at most
    size_t bytesAhead;    // their records' bytes, at most, before another is begun
};

/* The workers and the batches they have read. Each worker reads through
 * a reader of its own (its own connection, or one it shares under a lock);
 * the batches are handed over in the run's order, whichever worker read
 * them. */
class ItemBatchWorker {
public:
    explicit ItemBatchWorker(const BatchSizes& sizes) : sizes_(sizes) {}
    ~ItemBatchWorker() { Stop(); }
    ItemBatchWorker(const ItemBatchWorker&) = delete;
    ItemBatchWorker& operator=(const ItemBatchWorker&) = delete;

    /* Reads `items` in batches from the first, a thread for each reader,
     * forgetting what was read before. False when no thread could be
     * started. */
    bool Start(const std::vector<BatchReader*>& readers, const std::vector<int32_t>& items, const SampleWindow& window);
    /* Stops the workers after the reads under way (an item's or an
     * exchange's) and forgets what they read. */
    void Stop();
    /* The batch that begins with the item at `place`, waited for; the
     * workers start over from there when they read elsewhere. Null when it
     * cannot be had. */
    std::unique_ptr<ItemBatch> Take(size_t place);
    /* A batch the module is done with: its buffers serve a later batch. */
    void Recycle(std::unique_ptr<ItemBatch> batch);

private:
    void Run(BatchReader* reader);
    bool StartFrom(size_t place);
    std::unique_ptr<ItemBatch> NextBatch();
    bool RoomAhead() const;
    bool Coming(size_t place) const;

    const BatchSizes sizes_;
    std::vector<BatchReader*> readers_;  // the run's, changed only while no worker runs
    std::vector<int32_t> items_;         // likewise
    SampleWindow window_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;  // guards what follows
    std::condition_variable changed_;
    std::map<size_t, std::unique_ptr<ItemBatch>> ready_;  // by the place of their first item
    std::set<size_t> reading_;                             // the first places of the batches under way
    std::vector<std::unique_ptr<ItemBatch>> spare_;        // done with, their buffers kept
    size_t bytesReady_ = 0;
    size_t nextPlace_ = 0;     // where the next batch begins
    size_t batchItems_ = 0;    // the next batch's items
    size_t bytesPerItem_ = 0;  // as the last batch read took
    size_t running_ = 0;       // workers that have not ended
};

/* A report connection's side of it: the run's items and window, the batch
 * the module holds, and the answers it gives. Used on the module's thread. */
class WorkerReadAhead {
public:
    /* The first reader serves the first worker, and so on. */
    WorkerReadAhead(std::vector<BatchReader*> readers, const BatchSizes& sizes)
        : readers_(std::move(readers)), sizes_(sizes), worker_(sizes) {}
    /* The window of the run that enumerates its items; its end cut back to `now`, as the module does. */
    void NoteWindow(const ReportOptions& options, int32_t now);
    /* A new run's items, in the order the module takes them: read from the
     * first, by the first `readers` readers (all: every one). */
    void NoteItems(const int32_t* ids, int32_t count, size_t readers = SIZE_MAX);
    /* Answers a question of a shape the store accepts from the batch held,
     * taking the next batch when the question opens an item not held; true
     * with `result` set when answered. The error of a batch that failed is
     * kept in `error`. */
    bool Answer(const TableMap& table, const QueryShape& shape, unsigned char* buffer, int32_t count, int32_t& result,
                KeptError& error);
    /* From the batch held; null when it does not hold the pair. */
    const std::vector<const unsigned char*>* LimitVersions(const TableMap& table, ScopeCharacteristic pair) const;
    /* Ends the run's reading ahead: the workers stop. The batch the module
     * holds stays; a question that opens another of the run's items (a
     * drill-down after the run) reads that item's batch on the module's
     * thread, as a run on one thread does. */
    void Stop();
    /* Items whose records the module took from the worker. */
    int64_t ItemsReadAhead() const { return itemsTaken_; }

private:
    void TakeBatchOf(int32_t item, KeptError& error);
    std::unique_ptr<ItemBatch> ReadHere(size_t place);
    bool Accepts(const TableMap& table, const QueryShape& shape);

    std::vector<BatchReader*> readers_;
    const BatchSizes sizes_;
    ItemBatchWorker worker_;
    SampleWindow window_;
    std::vector<int32_t> items_;
    std::unordered_map<int32_t, size_t> placeOf_;
    std::unique_ptr<ItemBatch> held_;
    bool ended_ = false;  // the run's reading ahead was ended: no workers until the next run's items
    int64_t itemsTaken_ = 0;
    ShapeCache<bool> accepted_;  // whether the store translates a shape (else it finds nothing)
};

/* The item a question is about when it opens one: an assignment question
 * naming the item. */
bool OpensItem(const TableMap& table, const int32_t* conditions, const unsigned char* buffer, int32_t& item);

}  // namespace store_common

#endif
