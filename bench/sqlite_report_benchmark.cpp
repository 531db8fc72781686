/* A whole report through the reference host's SQLite store beside a bare
 * scan of the same sample table in the same process, on 1,000,000 samples
 * in two shapes: 10,000 item-characteristic intervals of 100 samples and
 * 50,000 intervals of 20, and one scan of the eight sample columns a fetch
 * reads in the order the report reads them. Prints the report's time over
 * the scans'. */
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data_directory.h"
#include "plant.h"
#include "ratio_report.h"
#include "row_dump.h"
#include "reference_host.h"
#include "sqlite_plant.h"
#include "tovsreqcompliance.h"

namespace {

typedef bench::ReportShape Shape;
const auto& kShapes = bench::kReportShapes;

/* The plant of one shape, its store file, and the store opened for reports. */
struct Fixture {
    bench::Plant plant;
    std::string path;
    void* database = nullptr;
    ReportOptions options;
    ~Fixture() { refhost::CloseStore(database); }
};

/* The fixture of `shape`, generating its store file when it is not cached;
 * only the latest shape is kept open. Null with `error` on failure. */
Fixture* FixtureFor(const Shape& shape, std::string& error) {
    static std::unique_ptr<Fixture> current;
    if (current && bench::IsPlantOf(current->plant, shape)) return current.get();
    current.reset();
    const bench::PlantShape plantShape = bench::PlantShapeOf(shape);
    std::unique_ptr<Fixture> fixture(new Fixture());
    fixture->plant = bench::GeneratePlant(plantShape);
    std::string directory;
    if (!bench::MakeDataDirectory(directory, error)) return nullptr;
    fixture->path = bench::PlantStorePath(directory, plantShape);
    std::fprintf(stderr, "store: %s\n", fixture->path.c_str());
    if (!bench::EnsurePlantStore(fixture->plant, fixture->path, error)) return nullptr;
    fixture->database = refhost::OpenStoreForReport(fixture->path, error);
    if (fixture->database == nullptr) return nullptr;
    fixture->options = bench::RunOptions(fixture->plant);
    refhost::PinClock(fixture->plant.now);
    current = std::move(fixture);
    return current.get();
}

int32_t ExpectedRows(const bench::Plant& plant) {
    const int32_t items = plant.shape.items;
    const int32_t scopes = items < plant.shape.scopes ? items : plant.shape.scopes;
    return items * plant.shape.characteristicsPerItem + items + scopes + plant.shape.characteristicPool + 1;
}

/* The host's whole use of the module: the run, the rows copied out, released. */
void Report(benchmark::State& state, const Shape* shape) {
    std::string error;
    Fixture* fixture = FixtureFor(*shape, error);
    if (fixture == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<ComplianceRow> rows;
    int32_t count = 0;
    for (auto _ : state) {
        count = KRVSREQ_SREQ_COMPLIANCE(nullptr, fixture->database, &fixture->options, nullptr);
        rows.resize(static_cast<size_t>(count > 0 ? count : 0));
        KRVSREQ_SREQ_COMPLIANCE_GETDATA(rows.data(), count);
        KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
    }
    bench::DumpRows(std::string("sqlite-") + shape->name, rows);
    const refhost::StoreError failure = refhost::StoreErrorOf(fixture->database);
    if (failure.failed()) state.SkipWithError(("store error: " + refhost::DescribeStoreError(failure)).c_str());
    else if (count != ExpectedRows(fixture->plant)) state.SkipWithError("the report gave an unexpected number of rows");
    state.counters["rows"] = count;
}

/* A read-only connection of its own to the plant's store, with one statement. */
struct ScanConnection {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    bool Open(const std::string& path, const char* sql) {
        return sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK;
    }
    ~ScanConnection() {
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
};

/* The fixture of `shape` and a connection of its own with `sql` prepared;
 * false, with the benchmark skipped and the reason, when either fails. */
bool PrepareScan(benchmark::State& state, const Shape& shape, const char* sql, Fixture*& fixture,
                 ScanConnection& scan) {
    std::string error;
    fixture = FixtureFor(shape, error);
    if (fixture == nullptr) {
        state.SkipWithError(error.c_str());
        return false;
    }
    if (!scan.Open(fixture->path, sql)) {
        state.SkipWithError("cannot prepare the scan");
        return false;
    }
    return true;
}

/* SELECT count(*), sum(value) over the samples, on a connection of its own. */
void BareScan(benchmark::State& state, const Shape* shape) {
    Fixture* fixture = nullptr;
    ScanConnection scan;
    if (!PrepareScan(state, *shape, "SELECT count(*), sum(value) FROM samples", fixture, scan)) return;
    int64_t samples = 0;
    for (auto _ : state) {
        if (sqlite3_step(scan.statement) == SQLITE_ROW) {
            samples = sqlite3_column_int64(scan.statement, 0);
            benchmark::DoNotOptimize(sqlite3_column_double(scan.statement, 1));
        }
        sqlite3_reset(scan.statement);
    }
    if (samples != static_cast<int64_t>(fixture->plant.samples.size())) state.SkipWithError("the scan miscounted");
    state.counters["samples"] = static_cast<double>(samples);
}

/* Every sample in the order the report's fetches read them (by item,
 * characteristic, scope, deleted mark and time), each of the eight columns
 * a fetch reads taken from the row: what reading the samples costs this
 * layout at the least, without the engine and without a statement per
 * interval. */
void OrderedScan(benchmark::State& state, const Shape* shape) {
    Fixture* fixture = nullptr;
    ScanConnection scan;
    if (!PrepareScan(state, *shape,
                     "SELECT subgroup_id, sample_id, sample_time, tag, flag, value, state, kind FROM samples "
                     "ORDER BY item_id, characteristic_id, scope_id, deleted, sample_time, subgroup_id, sample_id",
                     fixture, scan))
        return;
    int64_t samples = 0;
    for (auto _ : state) {
        samples = 0;
        int64_t sum = 0;
        double values = 0.0;
        while (sqlite3_step(scan.statement) == SQLITE_ROW) {
            for (int column = 0; column < 8; ++column)
                if (column != 5) sum += sqlite3_column_int(scan.statement, column);
            values += sqlite3_column_double(scan.statement, 5);
            ++samples;
        }
        sqlite3_reset(scan.statement);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(values);
    }
    if (samples != static_cast<int64_t>(fixture->plant.samples.size())) state.SkipWithError("the scan miscounted");
    state.counters["samples"] = static_cast<double>(samples);
}

void RegisterAll() {
    for (const Shape& shape : kShapes) {
        benchmark::RegisterBenchmark((std::string("BareScan/") + shape.name).c_str(), BareScan, &shape)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("OrderedScan/") + shape.name).c_str(), OrderedScan, &shape)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Report/") + shape.name).c_str(), Report, &shape)
            ->Unit(benchmark::kMillisecond);
    }
}

void PrintRatios(const bench::RatioReporter& reporter) {
    std::printf("\n");
    for (const Shape& shape : kShapes) {
        const std::string name = shape.name;
        double seconds = 0.0;
        if (reporter.Seconds("BareScan/" + name, seconds)) std::printf("bare scan %s = %.4f s\n", shape.name, seconds);
        if (reporter.Seconds("OrderedScan/" + name, seconds))
            std::printf("ordered scan %s = %.4f s\n", shape.name, seconds);
        if (reporter.Seconds("Report/" + name, seconds)) std::printf("report %s = %.4f s\n", shape.name, seconds);
        reporter.PrintRatio("ratio report/scan " + name, "Report/" + name, "BareScan/" + name, 2.0);
        reporter.PrintRatio("ratio report/ordered scan " + name, "Report/" + name, "OrderedScan/" + name, 0.0);
    }
}

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv, RegisterAll, PrintRatios); }
