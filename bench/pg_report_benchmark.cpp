/* A whole report through the PostgreSQL store, over the server's Unix socket,
 * over loopback TCP and through a loopback relay that delays each direction
 * by 0, 0.5, 2 and 10 ms (a link to a server elsewhere), beside a bare
 * SELECT count(*), sum(value) FROM samples on the same server and the same
 * report through the SQLite store, on the 1,000,000-sample plants of
 * bench_sqlite_report. The server is the throwaway cluster scripts/bench.sh
 * starts (TOVSREQ_PG_STATE names its state file); each plant is loaded into
 * a database of its own once per cluster. Counters: the round trips to the
 * server per item. */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data_directory.h"
#include "latency_relay.h"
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

/* The relays' one-way delays, and the transport name of each. */
const double kDelaysMs[] = {0.0, 0.5, 2.0, 10.0};
std::string RelayOf(double delayMs) {
    char name[32];
    std::snprintf(name, sizeof name, "relay-%gms", delayMs);
    return name;
}

std::string DatabaseOf(const Shape& shape) { return std::string("plant_") + std::to_string(shape.items) + "_" + std::to_string(shape.samplesPerCharacteristic); }

/* The URI of `database` on the cluster over `transport` ("socket" or
 * "tcp"); empty when no cluster is running. */
std::string UriOf(const std::string& transport, const std::string& database) {
    if (pg_test::Cluster().count("PG_PORT") == 0) return std::string();
    return transport == "tcp" ? pg_test::TcpUri(database) : pg_test::SocketUri(database);
}

/* The URI of `database` through a relay listening on `port`, whose login
 * finds its password in `passfile`. */
std::string RelayUri(int port, const std::string& database, const std::string& passfile) {
    return "postgresql://sreq_admin@127.0.0.1:" + std::to_string(port) + "/" + database + "?passfile=" + passfile;
}

/* Writes a password file (mode 0600) at `path` for the administrator's TCP
 * logins through the relays at `ports`: the cluster's file names its own
 * port only. */
bool WriteRelayPassfile(const std::string& path, const std::vector<int>& ports, std::string& error) {
    const std::string admin = "127.0.0.1:" + pg_test::Cluster().at("PG_PORT") + ":*:sreq_admin:";
    std::ifstream cluster(pg_test::Cluster().at("PG_PASSFILE"));
    std::string line, password;
    while (std::getline(cluster, line))
        if (line.compare(0, admin.size(), admin) == 0) password = line.substr(admin.size());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string text;
    for (int port : ports) text += "127.0.0.1:" + std::to_string(port) + ":*:sreq_admin:" + password + "\n";
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    if (password.empty() || !written) error = "cannot write the relays' password file " + path;
    return !password.empty() && written;
}

/* The plant of one shape, loaded into the server (once) and into the SQLite
 * file bench_sqlite_report uses, with a report connection per store. */
struct Fixture {
    bench::Plant plant;
    ReportOptions options;
    std::map<std::string, std::unique_ptr<bench::LatencyRelay>> relays;  // by transport name
    std::map<std::string, void*> databases;  // "socket", "tcp", each relay's, "sqlite"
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
    const int serverPort = std::atoi(pg_test::Cluster().at("PG_PORT").c_str());
    std::vector<int> relayPorts;
    for (double delayMs : kDelaysMs) {
        std::unique_ptr<bench::LatencyRelay>& relay = fixture->relays[RelayOf(delayMs)];
        relay.reset(new bench::LatencyRelay());
        if (!relay->Start(serverPort, std::chrono::microseconds(static_cast<int64_t>(delayMs * 1000)), error))
            return nullptr;
        relayPorts.push_back(relay->Port());
    }
    const std::string passfile = directory + "/relay.pgpass";
    if (!WriteRelayPassfile(passfile, relayPorts, error)) return nullptr;
    for (auto& relay : fixture->relays) {
        void* opened = refhost::OpenStoreForReport(RelayUri(relay.second->Port(), database, passfile), error);
        if (opened == nullptr) return nullptr;
        fixture->databases[relay.first] = opened;
    }
    fixture->databases["sqlite"] = refhost::OpenStoreForReport(file, error);
    if (fixture->databases["sqlite"] == nullptr) return nullptr;
    fixture->options = bench::RunOptions(fixture->plant);
    refhost::PinClock(fixture->plant.now);
    current = std::move(fixture);
    return current.get();
}

/* The host's whole use of the module on one store: run, GETDATA, FREEDATA. */
void Report(benchmark::State& state, const Shape* shape, std::string store) {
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
    if (runs > 0 && store != "sqlite")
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
        for (double delayMs : kDelaysMs)
            benchmark::RegisterBenchmark(("Report/" + RelayOf(delayMs) + "/" + name).c_str(), Report, &shape,
                                         RelayOf(delayMs))
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Report/sqlite/" + name).c_str(), Report, &shape, std::string("sqlite"))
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
                                "Report/sqlite/" + name, t == "socket" ? 2.0 : 0.0);
        }
        // A link's delay hidden: the report through the relay beside the report over the socket.
        for (double delayMs : kDelaysMs)
            reporter.PrintRatio("ratio report " + RelayOf(delayMs) + "/socket report " + name,
                                "Report/" + RelayOf(delayMs) + "/" + name, "Report/socket/" + name,
                                delayMs == 10.0 ? 2.0 : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv, RegisterAll, PrintRatios); }
