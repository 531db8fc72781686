/* The commands: demo, run, init, import and recover. Every failure prints one line
 * on stderr and returns its exit code; a report opens the database read-only
 * and never writes it. */
#include "commands.h"

#include <sys/stat.h>

#include <cstdio>
#include <iostream>

#include "demo_data.h"
#include "demo_database.h"
#include "module_loader.h"
#include "output_file.h"
#include "reference_host.h"
#include "report_output.h"
#include "report_runner.h"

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

/* Closes the store when the command returns. */
struct OpenStore {
    void* database = nullptr;
    ~OpenStore() { refhost::CloseStore(database); }
};

/* The module's trace: off, stderr, or a file of the user's. */
struct TraceTarget {
    std::FILE* stream = nullptr;
    bool owned = false;
    ~TraceTarget() {
        refhost::SetTraceStream(nullptr);
        if (owned) std::fclose(stream);
    }
    bool Open(const std::string& path, std::string& error) {
        if (path.empty()) return true;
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
};

/* A store error ends the command: the rows of a run over a store that
 * failed are no report. */
int FailOnStoreError(const std::string& database, const refhost::StoreError& failure) {
    return Fail(EXIT_INTERNAL, "store error: " + database + ": " + refhost::DescribeStoreError(failure));
}

/* A report cannot read a store whose last write was interrupted: the
 * commands that write roll it back. */
std::string UnfinishedWriteMessage(const std::string& database) {
    return database + ": the store holds an unfinished write (an import that was interrupted or ran out of disk "
                      "space); `sreq-report recover --db " + database + "` or any import rolls it back";
}

int64_t FileSize(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

/* What a failed import left: nothing, an unfinished write that a recover
 * rolls back, or a file grown without any of the rows. */
std::string ImportFailure(const CommandLine& line, const std::string& error, int64_t sizeBefore) {
    if (refhost::HasUnfinishedWrite(line.database, line.sqliteVfs))
        return "import failed: " + error + "; " + line.database +
               " holds the unfinished write: `sreq-report recover --db " + line.database +
               "` or the next import rolls it back, keeping none of these rows";
    const int64_t sizeAfter = FileSize(line.database);
    if (sizeBefore >= 0 && sizeAfter > sizeBefore)
        return "import failed: " + error + "; the store holds none of these rows, its file " + line.database +
               " is " + std::to_string(sizeAfter - sizeBefore) + " bytes larger than before";
    return "nothing imported: " + error;
}

int ReportOnDatabase(const std::string& database, const CommandLine& line, const ReportSettings& settings) {
    std::string error;
    OpenStore store;
    refhost::StoreError failure;
    store.database = refhost::OpenStoreForReport(database, line.sqliteVfs, error, failure);
    if (store.database == nullptr && refhost::IsUnfinishedWrite(failure))
        return Fail(EXIT_BAD_INPUT, UnfinishedWriteMessage(database));
    if (store.database == nullptr)
        return failure.failed() ? FailOnStoreError(database, failure) : Fail(EXIT_BAD_INPUT, error);
    if (!line.outputPath.empty() && SameFile(line.outputPath, database))
        return Fail(EXIT_BAD_INPUT, "refusing to write the report over the database " + database);
    if (!line.tracePath.empty() && line.tracePath != "-" && SameFile(line.tracePath, database))
        return Fail(EXIT_BAD_INPUT, "refusing to write the trace over the database " + database);

    const std::string modulePath = ModulePath(error);
    if (modulePath.empty()) return Fail(EXIT_INTERNAL, error);
    std::unique_ptr<ComplianceModule> module = ComplianceModule::Load(modulePath, error);
    if (!module) return Fail(EXIT_INTERNAL, error);

    OutputFile output;  // a temporary file, removed unless the report completes
    TraceTarget trace;
    if (!output.Open(line.outputPath, error) || !trace.Open(line.tracePath, error))
        return Fail(EXIT_BAD_INPUT, error);
    refhost::SetTraceStream(trace.stream);

    RunControl control;
    control.cancelAfterPolls = line.cancelAfterPolls;
    control.showProgress = line.tracePath != "-";  // the trace lines would run into it
    const Report report = RunReportWithModule(*module, store.database, settings, control);
    refhost::SetTraceStream(nullptr);
    failure = refhost::StoreErrorOf(store.database);
    if (failure.failed()) return FailOnStoreError(database, failure);  // the output's temporary file goes with it
    // The module goes on without what it could not allocate: its rows are then no complete report.
    if (refhost::AllocationRefused()) return Fail(EXIT_INTERNAL, "out of memory: the report is incomplete");
    const std::string hostFault = refhost::HostFault();
    if (!hostFault.empty()) return Fail(EXIT_INTERNAL, "host error: " + hostFault + ": the report is incomplete");

    WriteReport(output.stream(), report, line.format);
    if (!output.Commit(error)) return Fail(EXIT_INTERNAL, error);
    if (ItemsCut(report))
        std::cerr << "sreq-report: report covers " << report.itemsTaken << " of " << report.itemsAvailable
                  << " items (--max-items " << report.itemsTaken << ")" << std::endl;
    if (report.cancelled)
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
    // The store is opened for writing at once: an unfinished write of an earlier import is rolled back
    // before anything else is read.
    const int64_t sizeBefore = FileSize(line.database);
    const int64_t imported = refhost::ImportCsv(line.database, line.importTable, line.importCsv, error, line.sqliteVfs);
    if (imported < 0) return Fail(EXIT_BAD_INPUT, ImportFailure(line, error, sizeBefore));
    std::cout << "imported " << imported << " rows into " << line.importTable << std::endl;
    return EXIT_DONE;
}

int RunRecover(const CommandLine& line) {
    std::string message;
    switch (refhost::RecoverStore(line.database, message, line.sqliteVfs)) {
        case refhost::Recovery::NothingToRecover:
        case refhost::Recovery::RolledBack: std::cout << message << std::endl; return EXIT_DONE;
        case refhost::Recovery::Refused: return Fail(EXIT_BAD_INPUT, message);
        case refhost::Recovery::Failed: break;
    }
    return Fail(EXIT_INTERNAL, message);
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
        case Command::Recover: return RunRecover(parsed.line);
    }
    return EXIT_INTERNAL;
}

}  // namespace sreq
