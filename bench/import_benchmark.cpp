/* Importing samples in arrival order (as stations write them: ISO times, no
 * ids, the items interleaved) into a new store, beside the sqlite3
 * program's .import of the same rows into the same table and indexes (there
 * with every column given and the times as numbers, which is all .import
 * can take). 1,000,000 and 4,000,000 rows; the CSV files are generated once
 * into the benchmark data directory. Counters: rows per second. */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "data_directory.h"
#include "ratio_report.h"
#include "reference_host.h"

namespace {

const int64_t kSizes[] = {1000000, 4000000};
const int32_t kItems = 10000, kCharacteristics = 5, kSecondsApart = 3;
/* 2026-03-01T00:00:00Z in the store's seconds since 2000. */
const int64_t kFirstTime = 825638400;

std::string Directory() {
    std::string directory, error;
    if (!bench::MakeDataDirectory(directory, error)) return std::string();
    return directory;
}

std::string Name(int64_t rows) { return std::to_string(rows / 1000000) + "M"; }

/* Writes the rows as stations give them (`forSqlite3`: every column in the
 * table's order, no header, times as numbers) unless the file exists. */
bool EnsureCsv(const std::string& path, int64_t rows, bool forSqlite3) {
    if (std::ifstream(path).good()) return true;
    const std::string partial = path + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "w");
    if (out == nullptr) return false;
    if (!forSqlite3) std::fputs("sample_time,scope_id,item_id,characteristic_id,value\n", out);
    for (int64_t k = 0; k < rows; ++k) {
        const int64_t time = kFirstTime + k * kSecondsApart;
        const long long item = (k * 7919) % kItems + 1, characteristic = k % kCharacteristics + 1;
        const double value = static_cast<double>((k * 37) % 1000) / 10.0;
        if (forSqlite3)
            std::fprintf(out, "0,%lld,%lld,10,%lld,%lld,0,0,%.1f,0,0,0\n", static_cast<long long>(k + 1),
                         static_cast<long long>(time), item, characteristic, value);
        else
            std::fprintf(out, "%s,10,%lld,%lld,%.1f\n", refhost::FormatIsoTime(static_cast<int32_t>(time)).c_str(), item, characteristic, value);
    }
    const bool written = std::fclose(out) == 0;
    return written && std::rename(partial.c_str(), path.c_str()) == 0;
}

/* One import of `csv` into the new store at `store`; false with `error`. */
typedef bool (*ImportOnce)(const std::string& store, const std::string& csv, int64_t rows, std::string& error);

/* Times `import` of `rows` samples (the CSV of sqlite3's form when
 * `forSqlite3`) into a new store in each iteration. */
void TimeImports(benchmark::State& state, int64_t rows, bool forSqlite3, ImportOnce import) {
    const std::string directory = Directory();
    const std::string csv = directory + "/import-" + Name(rows) + (forSqlite3 ? "-all-columns" : "") + ".csv";
    const std::string store = directory + "/import-target.sqlite";
    if (directory.empty() || !EnsureCsv(csv, rows, forSqlite3)) {
        state.SkipWithError("cannot write the CSV file");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::string error;
        std::remove(store.c_str());
        if (!refhost::CreateStore(store, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.ResumeTiming();
        if (!import(store, csv, rows, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::remove(store.c_str());
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}

bool ImportWithTheStore(const std::string& store, const std::string& csv, int64_t rows, std::string& error) {
    std::vector<std::string> warnings;
    if (refhost::ImportCsv(store, "samples", csv, error, &warnings) == rows) return true;
    error = "the import failed: " + error;
    return false;
}

/* The sqlite3 program's .import, its output thrown away. */
bool ImportWithSqlite3(const std::string& store, const std::string& csv, int64_t, std::string& error) {
    const pid_t child = fork();
    if (child == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) dup2(devNull, 1);
        execlp("sqlite3", "sqlite3", store.c_str(), ".mode csv", (".import " + csv + " samples").c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    error = "sqlite3 .import failed (is the sqlite3 program installed?)";
    return false;
}

void ImportSamples(benchmark::State& state, int64_t rows) { TimeImports(state, rows, false, ImportWithTheStore); }
void Sqlite3Import(benchmark::State& state, int64_t rows) { TimeImports(state, rows, true, ImportWithSqlite3); }

void RegisterAll() {
    for (int64_t rows : kSizes) {
        benchmark::RegisterBenchmark(("Import/sreq/" + Name(rows)).c_str(), ImportSamples, rows)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("Import/sqlite3/" + Name(rows)).c_str(), Sqlite3Import, rows)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

void PrintRatios(const bench::RatioReporter& reporter) {
    std::printf("\n");
    // The import's time over sqlite3's: at most 1 is at least its rows per second.
    for (int64_t rows : kSizes)
        reporter.PrintRatio("ratio import/sqlite3 import " + Name(rows), "Import/sreq/" + Name(rows),
                            "Import/sqlite3/" + Name(rows), 1.0);
}

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv, RegisterAll, PrintRatios); }
