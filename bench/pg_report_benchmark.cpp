/* A whole report through the PostgreSQL store, over the server's Unix socket
 * and over loopback TCP, beside a bare SELECT count(*), sum(value) FROM
 * samples on the same server and the same report through the SQLite store,
 * on the 1,000,000-sample plants of bench_sqlite_report. The server is the
 * throwaway cluster scripts/bench.sh starts (TOVSREQ_PG_STATE names its
 * state file); each plant is loaded into a database of its own once per
 * cluster. Counters: the round trips to the server per item. */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data_directory.h"
#include "plant.h"
#include "ratio_report.h"
#include "reference_host.h"
#include "sqlite_plant.h"
#include "test_server.h"
#include "tovsreqcompliance.h"

namespace {

typedef bench::ReportShape Shape;
const auto& kShapes = bench::kReportShapes;
const char* const kTransports[] = {"socket", "tcp"};

std::string DatabaseOf(const Shape& shape) { return std::string("plant_") + std::to_string(shape.items) + "_" + std::to_string(shape.samplesPerCharacteristic); }

/* The URI of `database` on the cluster over `transport`; empty when no
 * cluster is running. */
std::string UriOf(const std::string& transport, const std::string& database) {
    if (pg_test::Cluster().count("PG_PORT") == 0) return std::string();
    return transport == "tcp" ? pg_test::TcpUri(database) : pg_test::SocketUri(database);
}

/* The plant of one shape, loaded into the server (once) and into the SQLite
 * file bench_sqlite_report uses, with a report connection per store. */
struct Fixture {
    bench::Plant plant;
    ReportOptions options;
    std::map<std::string, void*> databases;  // "socket", "tcp", "sqlite"
    ~Fixture() {
        for (auto& entry : databases) refhost::CloseStore(entry.second);
    }
};

Fixture* FixtureFor(const Shape& shape, std::string& error) {
    static std::unique_ptr<Fixture> current;
    if (current && bench::IsPlantOf(current->plant, shape)) return current.get();
    current.reset();
    if (UriOf("socket", "x").empty()) {
        error = "no server: run through scripts/bench.sh, which starts one (TOVSREQ_PG_STATE)";
        return nullptr;
    }
    const bench::PlantShape plantShape = bench::PlantShapeOf(shape);
    std::unique_ptr<Fixture> fixture(new Fixture());
    fixture->plant = bench::GeneratePlant(plantShape);
    const std::string database = DatabaseOf(shape);
    const std::string socket = UriOf("socket", database);
    std::string probe;
    void* existing = refhost::OpenStoreForReport(socket, probe);
    refhost::CloseStore(existing);
    if (existing == nullptr) {
        std::fprintf(stderr, "loading the plant into %s\n", socket.c_str());
        if (!pg_test::AdminSql("postgres", "DROP DATABASE IF EXISTS " + database, error) ||
            !pg_test::AdminSql("postgres", "CREATE DATABASE " + database, error) ||
            !bench::WritePlantStore(fixture->plant, socket, error) ||
            !pg_test::AdminSql(database, "VACUUM ANALYZE", error))
            return nullptr;
    }
    std::string directory;
    if (!bench::MakeDataDirectory(directory, error)) return nullptr;
    const std::string file = bench::PlantStorePath(directory, plantShape);
    if (!bench::EnsurePlantStore(fixture->plant, file, error)) return nullptr;
    for (const char* transport : kTransports) {
        void* opened = refhost::OpenStoreForReport(UriOf(transport, database), error);
        if (opened == nullptr) return nullptr;
        fixture->databases[transport] = opened;
    }
    fixture->databases["sqlite"] = refhost::OpenStoreForReport(file, error);
    if (fixture->databases["sqlite"] == nullptr) return nullptr;
    fixture->options = bench::RunOptions(fixture->plant);
    refhost::PinClock(fixture->plant.now);
    current = std::move(fixture);
    return current.get();
}

/* The host's whole use of the module on one store: run, GETDATA, FREEDATA. */
void Report(benchmark::State& state, const Shape* shape, const char* store) {
    std::string error;
    Fixture* fixture = FixtureFor(*shape, error);
    if (fixture == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    void* database = fixture->databases[store];
    std::vector<ComplianceRow> rows;
    int32_t count = 0;
    const int64_t before = refhost::TrafficOf(database).roundTrips;
    int64_t runs = 0;
    for (auto _ : state) {
        count = KRVSREQ_SREQ_COMPLIANCE(nullptr, database, &fixture->options, nullptr);
        rows.resize(static_cast<size_t>(count > 0 ? count : 0));
        KRVSREQ_SREQ_COMPLIANCE_GETDATA(rows.data(), count);
        KRVSREQ_SREQ_COMPLIANCE_FREEDATA();
        ++runs;
    }
    const refhost::StoreError failure = refhost::StoreErrorOf(database);
    if (failure.failed()) state.SkipWithError(("store error: " + refhost::DescribeStoreError(failure)).c_str());
    state.counters["rows"] = count;
    if (runs > 0 && std::string(store) != "sqlite")
        state.counters["round_trips_per_item"] =
            static_cast<double>(refhost::TrafficOf(database).roundTrips - before) / (static_cast<double>(runs) * shape->items);
}

/* SELECT count(*), sum(value) FROM samples on a plain connection of its own. */
void BareScan(benchmark::State& state, const Shape* shape, const char* transport) {
    std::string error;
    if (FixtureFor(*shape, error) == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    PGconn* conn = PQconnectdb(UriOf(transport, DatabaseOf(*shape)).c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        state.SkipWithError(PQerrorMessage(conn));
        PQfinish(conn);
        return;
    }
    std::string samples;
    bool failed = false;
    for (auto _ : state) {
        PGresult* result = PQexec(conn, "SELECT count(*), sum(value) FROM samples");
        failed = PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != 1;
        if (failed) {
            // A failed scan is no fast scan: the run is not timed as one.
            std::string message = std::string("the scan failed: ") + PQresultErrorMessage(result);
            while (!message.empty() && message.back() == '\n') message.pop_back();
            state.SkipWithError(message.c_str());
        } else {
            samples = PQgetvalue(result, 0, 0);
        }
        PQclear(result);
        if (failed) break;
    }
    PQfinish(conn);
    if (failed) return;
    state.counters["samples"] = std::atof(samples.c_str());
}

void RegisterAll() {
    for (const Shape& shape : kShapes) {
        const std::string name = shape.name;
        for (const char* transport : kTransports) {
            benchmark::RegisterBenchmark(("BareScan/" + std::string(transport) + "/" + name).c_str(), BareScan, &shape,
                                         transport)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Report/" + std::string(transport) + "/" + name).c_str(), Report, &shape,
                                         transport)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("Report/sqlite/" + name).c_str(), Report, &shape, "sqlite")
            ->Unit(benchmark::kMillisecond);
    }
}

void PrintRatios(const bench::RatioReporter& reporter) {
    std::printf("\n");
    for (const Shape& shape : kShapes) {
        const std::string name = shape.name;
        for (const char* transport : kTransports) {
            const std::string t = transport;
            // The report beside the bare scan is context, held to no target.
            double report = 0.0, scan = 0.0;
            if (reporter.Seconds("Report/" + t + "/" + name, report) &&
                reporter.Seconds("BareScan/" + t + "/" + name, scan) && scan > 0.0)
                std::printf("report/scan %s %s = %.1f  (%.4f s / %.4f s)\n", transport, shape.name, report / scan,
                            report, scan);
            reporter.PrintRatio("ratio report " + t + "/sqlite report " + name, "Report/" + t + "/" + name,
                                "Report/sqlite/" + name, 3.0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv, RegisterAll, PrintRatios); }
