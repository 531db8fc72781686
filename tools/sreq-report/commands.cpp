/* The commands: demo, run, init and import. Every failure prints one line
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
#include "settings_description.h"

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

int ReportOnDatabase(const std::string& database, const CommandLine& line, const ReportSettings& settings) {
    std::string error;
    OpenStore store;
    store.database = refhost::OpenStoreForReport(database, error);
    if (store.database == nullptr) return Fail(EXIT_BAD_INPUT, error);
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

    HtmlOptions html = line.html;
    html.store = database;
    html.settings = DescribeSettings(settings);
    WriteReport(output.stream(), report, line.format, html);
    if (!output.Commit(error)) return Fail(EXIT_INTERNAL, error);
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
        if (store.database == nullptr) return Fail(EXIT_BAD_INPUT, error);
    }
    const int64_t imported = refhost::ImportCsv(line.database, line.importTable, line.importCsv, error);
    if (imported < 0) return Fail(EXIT_BAD_INPUT, "nothing imported: " + error);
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
