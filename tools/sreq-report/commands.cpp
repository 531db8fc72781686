/* The commands: demo, run, init and import. Every failure prints one line
 * on stderr and returns its exit code; a report opens the database read-only
 * and never writes it. */
#include "commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "demo_data.h"
#include "demo_database.h"
#include "module_loader.h"
#include "output_file.h"
#include "reference_host.h"
#include "report_output.h"
#include "report_runner.h"
#include "signal_cleanup.h"

namespace sreq {

const char* const kDefaultDemoDatabase = "sreq-demo.db";

namespace {

/* Prints `message` as one line on stderr and returns `code`. */
int Fail(int code, std::string message) {
    for (char& c : message)
        if (c == '\n' || c == '\r') c = ' ';
    std::cerr << "sreq-report: " << message << std::endl;
    return code;
}

bool FileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

/* The exit code of a store that could not be opened or written. */
int StoreFailureCode() { return refhost::LastStoreFailureWasBusy() ? EXIT_BUSY : EXIT_BAD_INPUT; }

/* Closes the store when the command returns. */
struct OpenStore {
    void* database = nullptr;
    ~OpenStore() { refhost::CloseStore(database); }
};

/* The module's trace: off, stderr, or a file of the user's. */
struct TraceTarget {
    std::FILE* stream = nullptr;
    std::string name;
    bool owned = false;
    ~TraceTarget() {
        refhost::SetTraceStream(nullptr);
        if (owned) std::fclose(stream);
    }
    bool Open(const std::string& path, std::string& error) {
        if (path.empty()) return true;
        name = path == "-" ? "stderr" : path;
        if (path == "-") {
            stream = stderr;
            return true;
        }
        stream = std::fopen(path.c_str(), "w");
        if (stream == nullptr) {
            error = "cannot write the trace to " + path;
            return false;
        }
        owned = true;
        return true;
    }
    /* False, with `error` set, when a line of the trace could not be written. */
    bool Check(std::string& error) const {
        const int failure = refhost::TraceWriteError();
        if (failure == 0) return true;
        error = "cannot write the trace to " + name + ": " + std::strerror(failure) + " (the trace is incomplete)";
        return false;
    }
};

/* False, with `error` set, when `path` names the store or one of its side
 * files: writing there would destroy committed data. */
bool RefuseStoreFile(const std::string& path, const char* what, const std::string& database, std::string& error) {
    const std::string named = StoreFileNamedBy(path, database);
    if (named.empty()) return true;
    error = std::string("refusing to write the ") + what + " over " +
            (named == database ? "the database " + database : named + ", a file SQLite keeps for the database " + database);
    return false;
}

int ReportOnDatabase(const std::string& database, const CommandLine& line, const ReportSettings& settings) {
    std::string error;
    OpenStore store;
    store.database = refhost::OpenStoreForReport(database, error);
    if (store.database == nullptr) return Fail(StoreFailureCode(), error);
    if (!RefuseStoreFile(line.outputPath, "report", database, error) ||
        (line.tracePath != "-" && !RefuseStoreFile(line.tracePath, "trace", database, error)))
        return Fail(EXIT_BAD_INPUT, error);

    const std::string modulePath = ModulePath(error);
    if (modulePath.empty()) return Fail(EXIT_INTERNAL, error);
    std::unique_ptr<ComplianceModule> module = ComplianceModule::Load(modulePath, error);
    if (!module) return Fail(EXIT_INTERNAL, error);

    InstallSignalCleanup();
    OutputFile output;  // a temporary file, removed unless the report completes
    TraceTarget trace;
    if (!output.Open(line.outputPath, error) || !trace.Open(line.tracePath, error))
        return Fail(EXIT_BAD_INPUT, error);
    refhost::SetTraceStream(trace.stream);

    RunControl control;
    control.cancelAfterPolls = line.cancelAfterPolls;
    control.showProgress = line.tracePath != "-";  // the trace lines would run into it
    const Report report = RunReportWithModule(*module, store.database, settings, control);
    const bool traced = trace.Check(error);
    refhost::SetTraceStream(nullptr);

    WriteReport(output.stream(), report, line.format);
    if (!output.Commit(error) || !traced) return Fail(EXIT_INTERNAL, error);
    if (!report.complete)
        return Fail(EXIT_CANCELLED, "cancelled: the report is incomplete (" + std::to_string(report.rows.size()) +
                                        " rows stored before the cancel)");
    return EXIT_DONE;
}

/* The demo's fixed window and pinned clock, with every other setting at
 * its default. */
bool DemoSettings(ReportSettings& settings) {
    settings.pinClock = true;
    return refhost::ParseIsoTime(kDemoWindowStart, settings.windowStart) &&
           refhost::ParseIsoTime(kDemoWindowEnd, settings.windowEnd) &&
           refhost::ParseIsoTime(kDemoClock, settings.now);
}

}  // namespace

int RunDemo(const CommandLine& line) {
    const std::string database = line.database.empty() ? kDefaultDemoDatabase : line.database;
    if (!FileExists(database)) {
        std::string error;
        if (!CreateDemoDatabase(database, error)) return Fail(EXIT_BAD_INPUT, error);
        std::cerr << "sreq-report: created the demo database " << database << std::endl;
    }
    ReportSettings settings;
    if (!DemoSettings(settings)) return Fail(EXIT_INTERNAL, "the demo's own times do not parse");
    return ReportOnDatabase(database, line, settings);
}

int RunReportCommand(const CommandLine& line) { return ReportOnDatabase(line.database, line, line.report); }

int RunInit(const CommandLine& line) {
    std::string error;
    if (!refhost::CreateStore(line.database, error)) return Fail(EXIT_BAD_INPUT, error);
    std::cout << "created the empty store " << line.database << std::endl;
    return EXIT_DONE;
}

int RunImport(const CommandLine& line) {
    std::string error;
    const std::vector<std::string> tables = refhost::TableNames();
    bool known = false;
    std::string names;
    for (const std::string& table : tables) {
        known = known || table == line.importTable;
        names += (names.empty() ? "" : ", ") + table;
    }
    if (!known) return Fail(EXIT_BAD_INPUT, "unknown table '" + line.importTable + "' (tables: " + names + ")");
    {
        OpenStore store;  // checks that the file is a store of ours before it is opened for writing
        store.database = refhost::OpenStoreForReport(line.database, error);
        if (store.database == nullptr) return Fail(StoreFailureCode(), error);
    }
    const int64_t imported = refhost::ImportCsv(line.database, line.importTable, line.importCsv, error);
    if (imported < 0) return Fail(StoreFailureCode(), "nothing imported: " + error);
    std::cout << "imported " << imported << " rows into " << line.importTable << std::endl;
    return EXIT_DONE;
}

int RunCommandLine(const std::vector<std::string>& args) {
    const ParseResult parsed = ParseCommandLine(args);
    if (!parsed.ok) return Fail(EXIT_BAD_INPUT, parsed.error);
    switch (parsed.line.command) {
        case Command::Help: std::cout << UsageText(); return EXIT_DONE;
        case Command::Demo: return RunDemo(parsed.line);
        case Command::Run: return RunReportCommand(parsed.line);
        case Command::Init: return RunInit(parsed.line);
        case Command::Import: return RunImport(parsed.line);
    }
    return EXIT_INTERNAL;
}

}  // namespace sreq
