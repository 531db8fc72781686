/* One fetch of 1,000,000 samples (a 100 MB buffer) through the reference
 * host's SQLite store: its time, and the heap it takes beside the caller's
 * buffer. A fetch writes straight into that buffer, so the heap it takes is
 * small and does not grow with the fetch; a fetch that staged a copy first
 * would take at least the buffer's size again. The program counts its heap
 * through its own operator new, which the store's library calls too. */
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "data_directory.h"
#include "records.h"
#include "record_store.h"
#include "reference_host.h"

namespace {

std::atomic<int64_t> heapBytes{0};
std::atomic<int64_t> heapPeak{0};

void* Counted(size_t bytes) {
    void* block = std::malloc(bytes + 16);
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, &bytes, sizeof bytes);
    const int64_t now = heapBytes += static_cast<int64_t>(bytes);
    int64_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + 16;
}

void Uncounted(void* pointer) {
    if (pointer == nullptr) return;
    char* block = static_cast<char*>(pointer) - 16;
    size_t bytes;
    std::memcpy(&bytes, block, sizeof bytes);
    heapBytes -= static_cast<int64_t>(bytes);
    std::free(block);
}

}  // namespace

void* operator new(size_t bytes) { return Counted(bytes); }
void* operator new[](size_t bytes) { return Counted(bytes); }
void operator delete(void* pointer) noexcept { Uncounted(pointer); }
void operator delete[](void* pointer) noexcept { Uncounted(pointer); }
void operator delete(void* pointer, size_t) noexcept { Uncounted(pointer); }
void operator delete[](void* pointer, size_t) noexcept { Uncounted(pointer); }

namespace {

const int32_t kSamples = 1000000;

/* A store whose one item, scope and characteristic hold kSamples samples,
 * written once and kept. */
bool EnsureStore(const std::string& path, std::string& error) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) return true;
    const std::string building = path + ".building";
    std::remove(building.c_str());
    if (!refhost::CreateStore(building, error)) return false;
    refhost::StoreWriter writer;
    if (!writer.Open(building, error) || !writer.Begin(error)) return false;
    const std::vector<std::string> columns = {"sample_time", "scope_id", "item_id", "characteristic_id", "value"};
    for (int32_t i = 0; i < kSamples; ++i) {
        if (!writer.Insert("samples", columns,
                           {std::to_string(i), "1", "1", "1", std::to_string(i % 1000) + ".5"}, error))
            return false;
    }
    if (!writer.Commit(error)) return false;
    return std::rename(building.c_str(), path.c_str()) == 0;
}

void BM_FetchOfAMillionSamples(benchmark::State& state) {
    std::string directory, error;
    if (!bench::MakeDataDirectory(directory, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string path = directory + "/large-fetch-" + std::to_string(kSamples) + ".db";
    if (!EnsureStore(path, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    void* database = refhost::OpenStoreForReport(path, error);
    if (database == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<SampleRecord> buffer(static_cast<size_t>(kSamples) + 1);
    int32_t conditions[CONDITION_COLUMNS] = {};
    conditions[3] = CONDITION_GREATER_OR_EQUAL | CONDITION_ORDER_ASCENDING;  // sample_time from 0
    conditions[5] = conditions[6] = conditions[7] = conditions[20] = CONDITION_EQUAL;
    int64_t extraPeak = 0;
    for (auto _ : state) {
        std::memset(buffer.data(), 0, sizeof(SampleRecord));
        buffer[0].scopeId = buffer[0].itemId = buffer[0].characteristicId = 1;
        const int64_t before = heapBytes.load();
        heapPeak = before;
        const int32_t fetched =
            QueryRecords(nullptr, database, 0, buffer.data(), RECORD_SAMPLE, kSamples, conditions, QUERY_FETCH);
        extraPeak = std::max(extraPeak, heapPeak.load() - before);
        if (fetched != kSamples) state.SkipWithError("the fetch found too few samples");
    }
    if (refhost::StoreErrorOf(database).failed()) state.SkipWithError("store error");
    refhost::CloseStore(database);
    state.counters["buffer_MB"] = static_cast<double>(buffer.size() * sizeof(SampleRecord)) / 1e6;
    state.counters["heap_beside_buffer_MB"] = static_cast<double>(extraPeak) / 1e6;
}

}  // namespace

BENCHMARK(BM_FetchOfAMillionSamples)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
