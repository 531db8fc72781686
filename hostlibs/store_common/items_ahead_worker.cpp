/* The worker that reads a report's item batches ahead, and the module
 * thread's side of it. */
#include "items_ahead_worker.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#if defined(__unix__)
#include <pthread.h>
#include <signal.h>
#endif

#include "query_translation.h"

namespace store_common {
namespace {

std::atomic<int32_t> reportThreads{0};

/* While it lives, signals are blocked on this thread, so the threads it
 * starts inherit a mask that blocks them: a Ctrl-C or a termination always
 * reaches the program's own threads, whose handlers expect it there. */
class SignalsBlocked {
public:
    SignalsBlocked() {
#if defined(__unix__)
        sigset_t all;
        sigfillset(&all);
        blocked_ = pthread_sigmask(SIG_BLOCK, &all, &previous_) == 0;
#endif
    }
    ~SignalsBlocked() {
#if defined(__unix__)
        if (blocked_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
#endif
    }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
#if defined(__unix__)
    sigset_t previous_;
    bool blocked_ = false;
#endif
};

/* The batch of at most `most` of the run's `items` from `place` on. */
void TakeItems(const std::vector<int32_t>& items, size_t place, size_t most, ItemBatch& batch) {
    const size_t end = std::min(items.size(), place + most);
    batch.firstPlace = place;
    batch.items.assign(items.begin() + static_cast<std::ptrdiff_t>(place),
                       items.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

void SetReportThreads(int32_t threads) { reportThreads = threads < 0 ? 0 : threads; }

size_t AheadWorkers(size_t most) {
    int64_t threads = reportThreads;
    if (threads == 0) threads = std::min<int64_t>(std::thread::hardware_concurrency(), kMostReportThreads);
    const int64_t workers = std::max<int64_t>(0, std::min<int64_t>(threads, kMostReportThreads) - 1);
    return std::min(static_cast<size_t>(workers), most);
}

bool ItemBatchWorker::Start(const std::vector<BatchReader*>& readers, const std::vector<int32_t>& items,
                            const SampleWindow& window) {
    Stop();
    readers_ = readers;
    items_ = items;
    window_ = window;
    batchItems_ = sizes_.firstItems;
    bytesPerItem_ = 0;
    return StartFrom(0);
}

bool ItemBatchWorker::StartFrom(size_t place) {
    Stop();
    nextPlace_ = place;
    stopping_ = false;
    const SignalsBlocked blocked;
    for (BatchReader* reader : readers_) {
        try {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++running_;
            }
            threads_.emplace_back(&ItemBatchWorker::Run, this, reader);
        } catch (const std::system_error&) {
            // No thread to be had: fewer workers, or none, and the module's thread asks the store itself.
            std::lock_guard<std::mutex> lock(mutex_);
            --running_;
            break;
        }
    }
    return !threads_.empty();
}

void ItemBatchWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    ready_.clear();
    reading_.clear();
    bytesReady_ = 0;
    running_ = 0;
}

bool ItemBatchWorker::RoomAhead() const {
    return ready_.size() + reading_.size() < sizes_.batchesAhead && bytesReady_ < sizes_.bytesAhead;
}

/* The next batch's items, from nextPlace_, its buffers those of a batch
 * done with when there is one; called with the mutex held. */
std::unique_ptr<ItemBatch> ItemBatchWorker::NextBatch() {
    size_t most = batchItems_;
    if (bytesPerItem_ > 0) most = std::min(most, std::max<size_t>(1, sizes_.mostBytes / bytesPerItem_));
    std::unique_ptr<ItemBatch> batch;
    if (!spare_.empty()) {
        batch = std::move(spare_.back());
        spare_.pop_back();
        batch->items.clear();
        batch->read = false;
        batch->records.Clear();
        batch->error.Clear();
    } else {
        batch.reset(new ItemBatch);
    }
    TakeItems(items_, nextPlace_, most, *batch);
    nextPlace_ += batch->items.size();
    return batch;
}

void ItemBatchWorker::Run(BatchReader* reader) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || nextPlace_ >= items_.size() || RoomAhead(); });
        if (stopping_ || nextPlace_ >= items_.size()) break;
        std::unique_ptr<ItemBatch> batch = NextBatch();
        reading_.insert(batch->firstPlace);
        lock.unlock();
        try {
            batch->read = reader->ReadBatch(*batch, window_, stopping_);
        } catch (const std::exception&) {
            // Not held (an allocation refused, say): the module's thread asks the store for these items.
            batch->read = false;
            batch->records.Clear();
        }
        lock.lock();
        reading_.erase(batch->firstPlace);
        if (stopping_) break;
        const size_t bytes = batch->records.Bytes();
        if (batch->read && !batch->items.empty()) bytesPerItem_ = std::max<size_t>(1, bytes / batch->items.size());
        bytesReady_ += bytes;
        const size_t first = batch->firstPlace;
        ready_[first] = std::move(batch);
        changed_.notify_all();
    }
    --running_;
    changed_.notify_all();
}

/* Whether the batch beginning at `place` is read or will be, without a new start. */
bool ItemBatchWorker::Coming(size_t place) const {
    return ready_.count(place) != 0 || reading_.count(place) != 0 || (running_ > 0 && nextPlace_ == place);
}

std::unique_ptr<ItemBatch> ItemBatchWorker::Take(size_t place) {
    if (place >= items_.size()) return nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    // Batches of items the module passed by are of no use now.
    while (!ready_.empty() && ready_.begin()->first < place) {
        bytesReady_ -= ready_.begin()->second->records.Bytes();
        ready_.erase(ready_.begin());
    }
    if (!Coming(place)) {
        lock.unlock();
        if (!StartFrom(place)) return nullptr;
        lock.lock();
    }
    const bool waited = ready_.count(place) == 0;
    changed_.wait(lock, [this, place] { return ready_.count(place) != 0 || !Coming(place); });
    auto found = ready_.find(place);
    if (found == ready_.end()) return nullptr;
    std::unique_ptr<ItemBatch> batch = std::move(found->second);
    ready_.erase(found);
    bytesReady_ -= batch->records.Bytes();
    if (waited) batchItems_ = std::min(sizes_.mostItems, batchItems_ * 2);
    changed_.notify_all();
    return batch;
}

void ItemBatchWorker::Recycle(std::unique_ptr<ItemBatch> batch) {
    if (batch == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.size() < sizes_.batchesAhead) spare_.push_back(std::move(batch));
}

void WorkerReadAhead::NoteWindow(const ReportOptions& options, int32_t now) {
    window_.known = true;
    window_.start = options.windowStart;
    window_.end = std::min(options.windowEnd, now);
}

void WorkerReadAhead::NoteItems(const int32_t* ids, int32_t count, size_t readers) {
    worker_.Stop();
    held_.reset();
    ended_ = false;
    items_.assign(ids, ids + (count > 0 ? count : 0));
    placeOf_.clear();
    for (size_t i = 0; i < items_.size(); ++i) placeOf_.emplace(items_[i], i);
    const std::vector<BatchReader*> running(readers_.begin(), readers_.begin() + std::min(readers, readers_.size()));
    if (!items_.empty()) worker_.Start(running, items_, window_);
}

void WorkerReadAhead::Stop() {
    worker_.Stop();
    ended_ = true;
}

/* The batch of the run's items from `place`, read on this thread. */
std::unique_ptr<ItemBatch> WorkerReadAhead::ReadHere(size_t place) {
    if (readers_.empty()) return nullptr;
    std::unique_ptr<ItemBatch> batch(new ItemBatch);
    TakeItems(items_, place, sizes_.firstItems, *batch);
    const std::atomic<bool> never{false};
    batch->read = readers_[0]->ReadBatch(*batch, window_, never);
    return batch;
}

void WorkerReadAhead::TakeBatchOf(int32_t item, KeptError& error) {
    worker_.Recycle(std::move(held_));
    auto place = placeOf_.find(item);
    if (place == placeOf_.end()) return;  // an item the run did not list: asked of the store
    held_ = ended_ ? ReadHere(place->second) : worker_.Take(place->second);
    if (held_ == nullptr) return;
    if (held_->error.failed()) KeepKept(error, held_->error);
    if (!held_->read) {
        // Held with no records: its items' questions go to the store, and none takes a batch again.
        held_->records.Clear();
        held_->records.Start(held_->items, false, 0, 0);
        return;
    }
    itemsTaken_ += static_cast<int64_t>(held_->items.size());
}

bool WorkerReadAhead::Accepts(const TableMap& table, const QueryShape& shape) {
    if (const bool* known = accepted_.Find(shape)) return *known;
    if (accepted_.Full()) accepted_.Clear([](bool&) {});
    QueryPlan plan;
    return accepted_.Keep(shape, TranslateConditions(table, shape.conditions, shape.mode, Placeholders::Question, plan));
}

bool WorkerReadAhead::Answer(const TableMap& table, const QueryShape& shape, unsigned char* buffer, int32_t count,
                             int32_t& result, KeptError& error) {
    if (!Accepts(table, shape)) return false;
    int32_t item = 0;
    if (OpensItem(table, shape.conditions, buffer, item) && (held_ == nullptr || !held_->records.Holds(item)))
        TakeBatchOf(item, error);
    return held_ != nullptr && held_->records.Answer(table, shape.conditions, shape.mode, buffer, count, result);
}

const std::vector<const unsigned char*>* WorkerReadAhead::LimitVersions(const TableMap& table,
                                                                        ScopeCharacteristic pair) const {
    return held_ != nullptr ? held_->records.LimitVersions(table, pair) : nullptr;
}

bool OpensItem(const TableMap& table, const int32_t* conditions, const unsigned char* buffer, int32_t& item) {
    if (std::strcmp(table.name, "assignments") != 0) return false;
    if ((conditions[COL_ASSIGNMENT_ITEM] & CONDITION_TEST_MASK) != CONDITION_EQUAL) return false;
    item = ReadInt32(buffer, offsetof(AssignmentRecord, itemId));
    return true;
}

}  // namespace store_common
