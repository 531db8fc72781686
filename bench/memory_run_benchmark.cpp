/* The whole run over the indexed in-memory store at 1,000, 4,000 and 16,000
 * items (5 characteristics of 20 samples each): the run with summaries, the
 * same items processed without summaries, and the four summary builds alone.
 * Prints how the run scales and what share the summaries take. Also the run
 * over the two 1,000,000-sample plants of the SQLite benchmark, as the floor
 * that the engine itself sets for any store. */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "indexed_store.h"
#include "ratio_report.h"
#include "row_dump.h"
#include "result_store.h"
#include "summaries.h"
#include "tovsreqcompliance.h"

namespace {

const int32_t kSizes[] = {1000, 4000, 16000};
const int32_t kSummaryIterations = 5;  // each processes every item first

/* The plants of the SQLite benchmark: intervals x samples per interval. */
struct FloorShape {
    const char* name;
    int32_t items;
    int32_t samplesPerCharacteristic;
};
const FloorShape kFloorShapes[] = {{"10000x100", 2000, 100}, {"50000x20", 10000, 20}};

/* One plant and its store; the benchmarks of one size share it, and only
 * the latest size is kept. */
struct Fixture {
    bench::Plant plant;
    bench::IndexedStore* store = nullptr;
    ReportOptions options;
    ~Fixture() { bench::CloseIndexedStore(store); }
};

Fixture& FixtureFor(int32_t items, int32_t samplesPerCharacteristic = 20) {
    static std::unique_ptr<Fixture> current;
    if (!current || current->plant.shape.items != items ||
        current->plant.shape.samplesPerCharacteristic != samplesPerCharacteristic) {
        current.reset();
        bench::PlantShape shape;
        shape.items = items;
        shape.samplesPerCharacteristic = samplesPerCharacteristic;
        current.reset(new Fixture());
        current->plant = bench::GeneratePlant(shape);
        current->store = bench::OpenIndexedStore(current->plant);
        current->options = bench::RunOptions(current->plant);
        bench::SetBenchClock(current->plant.now);
    }
    return *current;
}

/* The rows a run must end with: one per item and characteristic, then one
 * per item, per scope in use, per characteristic in use, and the total. */
int32_t ExpectedRows(const bench::Plant& plant) {
    const int32_t items = plant.shape.items;
    const int32_t scopes = items < plant.shape.scopes ? items : plant.shape.scopes;
    return items * plant.shape.characteristicsPerItem + items + scopes + plant.shape.characteristicPool + 1;
}

/* Processes every item as the run does, without the summaries. */
void ProcessAllItems(Fixture& fixture) {
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    for (int32_t itemId : fixture.plant.itemIds)
        KRVSREQ_SREQ_COMPLIANCE_PRCS(nullptr, fixture.store, &fixture.options, itemId, nullptr, 0, nullptr, 0,
                                     fixture.options.windowStart, fixture.options.windowEnd);
}

void BuildAllSummaries() {
    BuildSummaries(SUMMARY_PER_ITEM);
    BuildSummaries(SUMMARY_PER_SCOPE);
    BuildSummaries(SUMMARY_PER_CHARACTERISTIC);
    BuildSummaries(SUMMARY_GRAND_TOTAL);
}

void WholeRun(benchmark::State& state) {
    Fixture& fixture = FixtureFor(static_cast<int32_t>(state.range(0)));
    int32_t rows = 0;
    for (auto _ : state) rows = KRVSREQ_SREQ_COMPLIANCE(nullptr, fixture.store, &fixture.options, nullptr);
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    if (rows != ExpectedRows(fixture.plant)) state.SkipWithError("the run gave an unexpected number of rows");
    state.counters["rows"] = rows;
}

/* The whole run on a plant of the SQLite benchmark. */
void EngineFloor(benchmark::State& state, const FloorShape* shape) {
    Fixture& fixture = FixtureFor(shape->items, shape->samplesPerCharacteristic);
    int32_t rows = 0;
    for (auto _ : state) rows = KRVSREQ_SREQ_COMPLIANCE(nullptr, fixture.store, &fixture.options, nullptr);
    std::vector<ComplianceRow> copied(static_cast<size_t>(rows > 0 ? rows : 0));
    KRVSREQ_SREQ_COMPLIANCE_GETDATA(copied.data(), rows);
    bench::DumpRows(std::string("memory-") + shape->name, copied);
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    if (rows != ExpectedRows(fixture.plant)) state.SkipWithError("the run gave an unexpected number of rows");
    state.counters["rows"] = rows;
}

void RunWithoutSummaries(benchmark::State& state) {
    Fixture& fixture = FixtureFor(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) ProcessAllItems(fixture);
    state.counters["rows"] = resultStore.rowCount;
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
}

/* Times only the four summary builds, each time after the items were
 * processed as the run processes them. */
void Summaries(benchmark::State& state) {
    Fixture& fixture = FixtureFor(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        ProcessAllItems(fixture);
        const auto start = std::chrono::steady_clock::now();
        BuildAllSummaries();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
    }
    const int32_t rows = resultStore.rowCount;
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    if (rows != ExpectedRows(fixture.plant)) state.SkipWithError("the summaries gave an unexpected number of rows");
    state.counters["rows"] = rows;
}

void RegisterAll() {
    for (int32_t items : kSizes) {
        benchmark::RegisterBenchmark("WholeRun", WholeRun)->Arg(items)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("RunWithoutSummaries", RunWithoutSummaries)
            ->Arg(items)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Summaries", Summaries)
            ->Arg(items)
            ->Iterations(kSummaryIterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const FloorShape& shape : kFloorShapes)
        benchmark::RegisterBenchmark((std::string("EngineFloor/") + shape.name).c_str(), EngineFloor, &shape)
            ->Unit(benchmark::kMillisecond);
}

void PrintRatios(const bench::RatioReporter& reporter) {
    std::printf("\n");
    reporter.PrintRatio("ratio 16000/1000", "WholeRun/16000", "WholeRun/1000", 20.0);
    reporter.PrintRatio("ratio 16000/1000 without summaries", "RunWithoutSummaries/16000",
                        "RunWithoutSummaries/1000", 20.0);
    for (int32_t items : kSizes) {
        const std::string size = std::to_string(items);
        const std::string summaries =
            "Summaries/" + size + "/iterations:" + std::to_string(kSummaryIterations) + "/manual_time";
        reporter.PrintRatio("summaries share of the run at " + size, summaries, "WholeRun/" + size, 0.10);
    }
    for (const FloorShape& shape : kFloorShapes) {
        double seconds = 0.0;
        if (reporter.Seconds(std::string("EngineFloor/") + shape.name, seconds))
            std::printf("engine floor %s = %.4f s\n", shape.name, seconds);
    }
}

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv, RegisterAll, PrintRatios); }
