/* The commands: demo, run, explain, init, import and recover. Every failure prints one line
 * on stderr and returns its exit code; a report opens the database read-only
 * and never writes it. */
#include "commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include "demo_data.h"
#include "demo_database.h"
#include "display_text.h"
#include "explain_rows.h"
#include "explanation_output.h"
#include "help_text.h"
#include "host_services.h"
#include "module_loader.h"
#include "output_file.h"
#include "reference_host.h"
#include "report_causes.h"
#include "report_description.h"
#include "report_output.h"
#include "report_runner.h"
#include "signal_cleanup.h"
#include "time_zone.h"
#include "trend.h"

namespace sreq {

const char* const kDefaultDemoDatabase = "sreq-demo.db";

#ifndef SREQ_REPORT_VERSION
#define SREQ_REPORT_VERSION "unknown"
#endif

namespace {

/* Prints `message` as one line on stderr and returns `code`. */
int Fail(int code, const std::string& message) {
    std::cerr << "sreq-report: " << OneLine(message) << std::endl;
    return code;
}

/* A success message: on stderr, so that stdout carries only what was asked
 * for, and not at all with -q. */
void Tell(const CommandLine& line, const std::string& message) {
    if (!line.quiet) std::cerr << "sreq-report: " << OneLine(message) << std::endl;
}

/* "1 row", "2 rows". */
std::string Count(int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

/* The module cuts the window end back to the clock. A pinned clock before
 * the window start is refused; the system clock there (a window in the
 * future) is only warned about, just before the run, since the rows then end
 * at the clock, before the window begins. */
std::string ClockBeforeWindow(const ReportSettings& settings) {
    const int32_t now = settings.pinClock ? settings.now : CurrentTime();
    if (now >= settings.windowStart) return std::string();
    return "the clock " + refhost::FormatIsoTime(now) + " is before the window start " +
           refhost::FormatIsoTime(settings.windowStart);
}

bool CheckPinnedClock(const ReportSettings& settings, std::string& error) {
    if (!settings.pinClock) return true;
    error = ClockBeforeWindow(settings);
    if (error.empty()) return true;
    error += " (--now): pin the clock at or after the window start";
    return false;
}

void WarnIfWindowAfterClock(const ReportSettings& settings) {
    if (settings.pinClock) return;
    const std::string problem = ClockBeforeWindow(settings);
    if (problem.empty()) return;
    std::cerr << "sreq-report: warning: " << problem
              << ": the window end is cut back to the clock, so the rows do not cover the window" << std::endl;
}

bool FileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

/* The exit code of a store that could not be opened or written. */
int StoreFailureCode() { return refhost::LastStoreFailureWasBusy() ? EXIT_BUSY : EXIT_BAD_INPUT; }

/* Whether the demo must build its data first: a file that is not there, or
 * a server database that holds no store yet (any other failure to open it is
 * left for the report to show). */
bool DemoNeedsData(const std::string& database) {
    if (!refhost::IsServerStore(database)) return !FileExists(database);
    std::string error;
    refhost::StoreError failure;
    void* opened = refhost::OpenStoreForReport(database, error, failure);
    refhost::CloseStore(opened);
    return opened == nullptr && !failure.failed();
}

/* Under --trace, a server store's exchanges with the server during the run:
 * "# store: 7 round trips to the server, 12 items read ahead". The errno of
 * a line that could not be written, else 0. */
int TraceServerTraffic(std::FILE* trace, void* database, const std::string& name) {
    if (trace == nullptr || !refhost::IsServerStore(name)) return 0;
    const refhost::StoreTraffic traffic = refhost::TrafficOf(database);
    errno = 0;
    const bool written = std::fprintf(trace, "# store: %lld round trips to the server, %lld items read ahead\n",
                                      static_cast<long long>(traffic.roundTrips),
                                      static_cast<long long>(traffic.itemsReadAhead)) >= 0 &&
                         std::fflush(trace) == 0;
    return written ? 0 : (errno != 0 ? errno : EIO);
}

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
    /* False, with `error` set, when a line of the trace could not be written:
     * one of the module's (the first failure counts), or the program's own
     * last line, whose errno is `ownFailure`. `written` names what the
     * command still writes: the message is given only after it was. */
    bool Check(int ownFailure, const char* written, std::string& error) const {
        int failure = refhost::TraceWriteError();
        if (failure == 0) failure = ownFailure;
        if (failure == 0) return true;
        error = "cannot write the trace to " + name + ": " + std::strerror(failure) + " (the trace is incomplete; " +
                written + " was written)";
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

/* False, with `error` set, when the report would move into place over the
 * trace, which would then be lost. */
bool RefuseTraceUnderReport(const CommandLine& line, std::string& error) {
    if (line.tracePath == "-" || !ReportReplaces(line.outputPath, line.tracePath)) return true;
    error = "the report and the trace both go to " + line.outputPath + ": give --trace another file";
    return false;
}

/* A store error ends the command: the rows of a run over a store that
 * failed are no report. */
int FailOnStoreError(const std::string& database, const refhost::StoreError& failure) {
    if (refhost::IsLockWaitError(failure)) return Fail(EXIT_BUSY, refhost::BusyStoreMessage(database));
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
    if (refhost::HasUnfinishedWrite(line.database))
        return "import failed: " + error + "; " + line.database +
               " holds the unfinished write: `sreq-report recover --db " + line.database +
               "` or the next import rolls it back, keeping none of these rows";
    const int64_t sizeAfter = FileSize(line.database);
    if (sizeBefore >= 0 && sizeAfter > sizeBefore)
        return "import failed: " + error + "; the store holds none of these rows, its file " + line.database +
               " is " + std::to_string(sizeAfter - sizeBefore) + " bytes larger than before";
    return "nothing imported: " + error;
}

/* An import that a signal asked to stop: rolled back ("nothing imported"),
 * or already committed when the signal came. Exits 128 + the signal. */
int StoppedImport(const CommandLine& line, int signal, int64_t imported) {
    const std::string by = std::string("stopped by ") + SignalName(signal);
    if (imported >= 0)
        return Fail(128 + signal, by + " after the import had finished: imported " + Count(imported, "row", "rows") +
                                      " into " + line.importTable);
    return Fail(128 + signal, by + ": nothing imported, " + line.database + " is as it was");
}

/* Names the store holds that are not valid UTF-8 (written into it by other
 * means than an import, which refuses them) are shown with U+FFFD for each
 * bad byte, so that no output holds invalid UTF-8; said once on stderr. */
void MakeNamesValid(refhost::StoreNames& names) {
    const std::pair<const char*, std::map<int32_t, std::string>*> kinds[] = {
        {"item", &names.items},
        {"scope", &names.scopes},
        {"characteristic", &names.characteristics},
        {"requirement set", &names.requirementSets}};
    int64_t replaced = 0;
    std::string first;
    for (const auto& kind : kinds)
        for (auto& entry : *kind.second)
            if (MakeValidUtf8(entry.second) && replaced++ == 0)
                first = std::string(kind.first) + " " + std::to_string(entry.first);
    if (replaced > 0)
        std::cerr << "sreq-report: warning: " << Count(replaced, "name", "names")
                  << " of the store " << (replaced == 1 ? "is" : "are") << " not valid UTF-8 (the first: " << first
                  << "): shown with the replacement character \xEF\xBF\xBD for each bad byte" << std::endl;
}

/* Every explanation held against its module row: one that disagrees is an
 * internal failure, "`what` of item I, characteristic C `disagree` with its
 * row: ...". Returns an exit code. */
int CheckExplanations(const std::vector<RowExplanation>& explanations, const char* what, const char* disagree) {
    for (const RowExplanation& explanation : explanations) {
        const std::string disagreement = CheckAgainstRow(explanation);
        if (!disagreement.empty())
            return Fail(EXIT_INTERNAL, std::string(what) + " of item " + std::to_string(explanation.row.itemId) +
                                           ", characteristic " + std::to_string(explanation.row.characteristicId) +
                                           " " + disagree + " with its row: " + disagreement);
    }
    return EXIT_DONE;
}

/* Writes the explanations of the rows that `explain` names, each checked
 * against the module's row; `store` is the open store of `database`. */
int WriteExplanationReport(OutputFile& output, const std::string& database, void* store, const Report& report,
                           const CommandLine& line) {
    if (report.cancelled) return Fail(EXIT_CANCELLED, "cancelled: nothing explained");
    const std::vector<RowExplanation> explanations = ExplainMatchingRows(store, report, line.explain);
    const refhost::StoreError failure = refhost::StoreErrorOf(store);
    if (failure.failed()) return FailOnStoreError(database, failure);
    if (explanations.empty()) return Fail(EXIT_BAD_INPUT, NoRowMessage(line.explain));
    const int code = CheckExplanations(explanations, "the explanation", "disagrees");
    if (code != EXIT_DONE) return code;
    WriteExplanations(output.stream(), report, explanations, line.format);
    std::string error;
    if (!output.Commit(error)) return Fail(EXIT_INTERNAL, error);
    return EXIT_DONE;
}

/* The store's integrity check before a report (--verify): a message
 * naming the first damage found, empty for a sound store. */
std::string DamageFound(void* store, const std::string& database) {
    std::vector<refhost::StoreFinding> findings;
    std::string error;
    if (refhost::CheckStoreIntegrity(store, database, findings, error)) return std::string();
    return "store error: " + database + ": the store's integrity check found it damaged (" +
           (findings.empty() ? error : findings.front().text) + "); no report is made: see sreq-report check";
}

/* The demo's fixed window and pinned clock, with every other setting at
 * its default. */
bool DemoSettings(ReportSettings& settings) {
    settings.pinClock = true;
    return refhost::ParseIsoTime(kDemoWindowStart, settings.windowStart) &&
           refhost::ParseIsoTime(kDemoWindowEnd, settings.windowEnd) &&
           refhost::ParseIsoTime(kDemoClock, settings.now);
}

/* The settings of the command's run: the demo's own, explain's narrowed to
 * its item, or those of the command line. False with `error` set. */
bool SettingsOf(const CommandLine& line, ReportSettings& settings, std::string& error) {
    if (line.command == Command::Demo) {
        if (DemoSettings(settings)) return true;
        error = "the demo's own times do not parse";
        return false;
    }
    if (line.command == Command::Explain) {
        if (ExplainSettings(line, settings)) return true;
        error = NoRowMessage(line.explain) + ": the item is not among --items";
        return false;
    }
    settings = line.report;
    return true;
}

/* The plant's zone for a command on the open store `database`: that of
 * --time-zone, else the store's own, else UTC. With the store's zone, the
 * times of the command line are read again in it. Returns an exit code. */
int SettleStoreZone(void* database, const std::string& name, CommandLine& line) {
    if (line.zoneGiven) return EXIT_DONE;
    std::string zoneName, error;
    if (!refhost::ReadStoreTimeZone(database, zoneName)) return FailOnStoreError(name, refhost::StoreErrorOf(database));
    if (zoneName.empty()) return EXIT_DONE;
    refhost::TimeZone zone;
    if (!refhost::TimeZone::Load(zoneName, zone, error))
        return Fail(EXIT_BAD_INPUT, name + ": the store's time zone: " + error);
    refhost::SetPlantTimeZone(zone);
    line.zone = zone;
    if (!ResolveTimes(line, zone, error)) return Fail(EXIT_BAD_INPUT, error);
    return EXIT_DONE;
}

/* The trend of a report from the explanations of all its detail rows, each
 * checked against its row. Returns an exit code. */
int MakeTrend(void* store, const std::string& database, const Report& report, const TrendSettings& settings,
              Trend& trend) {
    const std::vector<RowExplanation> explanations = ExplainAllRows(store, report);
    const refhost::StoreError failure = refhost::StoreErrorOf(store);
    if (failure.failed()) return FailOnStoreError(database, failure);
    const int code = CheckExplanations(explanations, "the due times", "disagree");
    if (code != EXIT_DONE) return code;
    std::string error;
    if (!BuildTrend(report, explanations, settings, trend, error)) return Fail(EXIT_BAD_INPUT, error);
    return EXIT_DONE;
}

int WriteTrendReport(OutputFile& output, const std::string& database, void* store, const Report& report,
                     const CommandLine& line) {
    if (report.cancelled) return Fail(EXIT_CANCELLED, "cancelled: no trend");
    Trend trend;
    const int code = MakeTrend(store, database, report, line.trend, trend);
    if (code != EXIT_DONE) return code;
    WriteTrend(output.stream(), report, trend, line.format);
    std::string error;
    if (!output.Commit(error)) return Fail(EXIT_INTERNAL, error);
    return EXIT_DONE;
}

/* The page's trend of the total and every scope, when the window holds two
 * periods or more of --per (none leaves it out). */
int AddPageTrend(void* store, const std::string& database, const CommandLine& line, Report& report) {
    if (line.trend.per == TrendPeriod::None || report.cancelled ||
        TrendSpans(report.windowStart, EffectiveWindowEnd(report), line.trend).size() < 2)
        return EXIT_DONE;
    TrendSettings settings = line.trend;
    settings.groups = TREND_TOTAL | TREND_SCOPE;
    Trend trend;
    const int code = MakeTrend(store, database, report, settings, trend);
    if (code != EXIT_DONE) return code;
    std::ostringstream data;
    WriteTrendChart(data, report, trend, line.html);
    report.pageTrend = data.str();
    return EXIT_DONE;
}

/* Where a cancelled run's partial report went, when not where the report
 * goes: "; it was written to FILE.partial, FILE is as it was". */
std::string PartialReportPlace(const CommandLine& line, const OutputFile& output) {
    const std::string place = output.WrittenTo();
    if (line.outputPath.empty() || place == line.outputPath) return std::string();
    return "; it was written to " + place + ", " + line.outputPath +
           (FileExists(line.outputPath) ? " is as it was" : " was not written");
}

int ReportOnDatabase(const std::string& database, const CommandLine& given) {
    std::string error;
    OpenStore store;
    refhost::StoreError failure;
    store.database = refhost::OpenStoreForReport(database, error, failure);
    if (store.database == nullptr) {
        if (refhost::LastStoreFailureWasBusy()) return Fail(EXIT_BUSY, error);
        if (refhost::IsUnfinishedWrite(failure)) return Fail(EXIT_BAD_INPUT, UnfinishedWriteMessage(database));
        return failure.failed() ? FailOnStoreError(database, failure) : Fail(EXIT_BAD_INPUT, error);
    }
    refhost::ExpectStoreNames(store.database);  // the report shows them: a server store reads them with its setup
    if (given.verify) {
        const std::string damage = DamageFound(store.database, database);
        if (!damage.empty()) return Fail(EXIT_INTERNAL, damage);
    }
    CommandLine line = given;
    const int zoneCode = SettleStoreZone(store.database, database, line);
    if (zoneCode != EXIT_DONE) return zoneCode;
    ReportSettings settings;
    if (!SettingsOf(line, settings, error)) return Fail(EXIT_BAD_INPUT, error);
    if (!CheckPinnedClock(settings, error)) return Fail(EXIT_BAD_INPUT, error);
    if (!RefuseStoreFile(line.outputPath, "report", database, error) ||
        (line.tracePath != "-" && !RefuseStoreFile(line.tracePath, "trace", database, error)) ||
        !RefuseTraceUnderReport(line, error))
        return Fail(EXIT_BAD_INPUT, error);

    const std::string modulePath = ModulePath(error);
    if (modulePath.empty()) return Fail(EXIT_INTERNAL, error);
    std::unique_ptr<ComplianceModule> module = ComplianceModule::Load(modulePath, error);
    if (!module) return Fail(EXIT_INTERNAL, error);

    InstallSignalCleanup();
    OutputFile output;  // a temporary file, removed unless the report completes
    TraceTarget trace;
    if (!output.Open(line.outputPath, error) || !trace.Open(line.tracePath, error))
        return Fail(EXIT_INTERNAL, error);
    refhost::SetTraceStream(trace.stream);

    RunControl control;
    control.cancelAfterPolls = line.cancelAfterPolls;
    control.showProgress = !line.quiet && line.tracePath != "-";  // the trace lines would run into it
    WarnIfWindowAfterClock(settings);
    if (line.command != Command::Explain) {  // explain names its own item when the store has no row of it
        for (const std::string& unknown : UnknownSelectionIds(store.database, settings))
            std::cerr << "sreq-report: warning: " << OneLine(unknown) << std::endl;
        refhost::ClearStoreError(store.database);  // a question the store could not answer only leaves a warning out
    }
    Report report = RunReportWithModule(*module, store.database, settings, control);
    const int trafficFailure = TraceServerTraffic(trace.stream, store.database, database);
    std::string traceError;  // reported after the report, which a trace that failed does not hold back
    const bool traced = trace.Check(trafficFailure, line.command == Command::Explain ? "the explanation" : "the report",
                                    traceError);
    refhost::SetTraceStream(nullptr);
    refhost::StoreNames names;
    refhost::ReadStoreNames(store.database, names);  // an error is kept with the run's, checked next
    failure = refhost::StoreErrorOf(store.database);
    if (failure.failed()) return FailOnStoreError(database, failure);  // the output's temporary file goes with it
    // The module goes on without what it could not allocate: its rows are then no complete report.
    if (refhost::AllocationRefused()) return Fail(EXIT_INTERNAL, "out of memory: the report is incomplete");
    const std::string hostFault = refhost::HostFault();
    if (!hostFault.empty()) return Fail(EXIT_INTERNAL, "host error: " + hostFault + ": the report is incomplete");
    // The table is for people, often on a terminal: a name or a store's path shows there as text, never as
    // a line of its own or a command to the terminal. The other formats keep the text as it is stored.
    MakeNamesValid(names);
    const bool forPeople = line.format == OutputFormat::Table;
    if (forPeople) names = NamesForPeople(std::move(names));
    if (line.format == OutputFormat::Csv && !line.csvRawText) names = NamesForSpreadsheets(std::move(names));
    report.names = NameLookup(std::move(names));
    std::string shownDatabase = database;  // a file name is bytes, which the report shows as text
    MakeValidUtf8(shownDatabase);
    report.run = DescribeRun(forPeople ? ControlsEscaped(shownDatabase) : shownDatabase, settings);
    if (line.command == Command::Explain) {
        const int code = WriteExplanationReport(output, database, store.database, report, line);
        return code == EXIT_DONE && !traced ? Fail(EXIT_INTERNAL, traceError) : code;
    }
    if (line.command == Command::Trend) {
        const int code = WriteTrendReport(output, database, store.database, report, line);
        return code == EXIT_DONE && !traced ? Fail(EXIT_INTERNAL, traceError) : code;
    }
    if (line.format == OutputFormat::Html) {
        report.drillDown = ExplainWorstRows(store.database, report, line.drillDownRows);
        const int code = AddPageTrend(store.database, database, line, report);
        if (code != EXIT_DONE) return code;
        failure = refhost::StoreErrorOf(store.database);
        if (failure.failed()) return FailOnStoreError(database, failure);
    }

    // A cancelled run's rows are no report to replace one with: they go beside the file.
    if (report.cancelled) output.KeepBeside();
    WriteReport(output.stream(), report, line.format, line.html);
    if (!output.Commit(error)) return Fail(EXIT_INTERNAL, error);
    if (!traced) return Fail(EXIT_INTERNAL, traceError);
    // Without rows, the likely cause; a clock before the window start is told already.
    if (report.rows.empty() && !report.cancelled && ClockBeforeWindow(settings).empty())
        std::cerr << "sreq-report: warning: no rows: " << OneLine(EmptyReportCause(store.database, settings))
                  << std::endl;
    if (ItemsCut(report))
        std::cerr << "sreq-report: report covers " << report.itemsTaken << " of " << report.itemsAvailable
                  << " items (--max-items " << report.itemsTaken << ")" << std::endl;
    if (report.cancelled)
        return Fail(EXIT_CANCELLED, "cancelled: the report is incomplete (" +
                                        Count(static_cast<int64_t>(report.rows.size()), "row", "rows") +
                                        " stored before the cancel)" + PartialReportPlace(line, output));
    return EXIT_DONE;
}

/* The zone an import reads times without an offset in: that of
 * --time-zone, else the store's own (UTC when it has none, or when it cannot
 * be opened to read it: the import then fails on its own account). A store
 * file holding an unfinished write is rolled back first, as every import
 * does. Returns an exit code. */
int SettleImportZone(const CommandLine& line) {
    if (line.zoneGiven) return EXIT_DONE;
    std::string message;
    if (!refhost::IsServerStore(line.database) && refhost::HasUnfinishedWrite(line.database))
        refhost::RecoverStore(line.database, message);
    OpenStore store;
    refhost::StoreError failure;
    store.database = refhost::OpenStoreForReport(line.database, message, failure);
    if (store.database == nullptr) return EXIT_DONE;
    std::string zoneName;
    if (!refhost::ReadStoreTimeZone(store.database, zoneName))
        return FailOnStoreError(line.database, refhost::StoreErrorOf(store.database));
    if (zoneName.empty()) return EXIT_DONE;
    refhost::TimeZone zone;
    if (!refhost::TimeZone::Load(zoneName, zone, message))
        return Fail(EXIT_BAD_INPUT, line.database + ": the store's time zone: " + message);
    refhost::SetPlantTimeZone(zone);
    return EXIT_DONE;
}

}  // namespace

int RunDemo(const CommandLine& line) {
    const std::string database = line.database.empty() ? kDefaultDemoDatabase : line.database;
    if (DemoNeedsData(database)) {
        std::string error;
        bool failedInTheStore = false;
        if (!CreateDemoDatabase(database, error, &failedInTheStore))
            return Fail(failedInTheStore ? EXIT_INTERNAL : EXIT_BAD_INPUT, error);
        Tell(line, "created the demo database " + database);
    }
    return ReportOnDatabase(database, line);
}

int RunReportCommand(const CommandLine& line) { return ReportOnDatabase(line.database, line); }

int RunExplain(const CommandLine& line) { return ReportOnDatabase(line.database, line); }

int RunTrend(const CommandLine& line) { return ReportOnDatabase(line.database, line); }

int RunInit(const CommandLine& line) {
    std::string error;
    refhost::StoreError failure;  // a server it cannot reach or log in to: a store error, as for a report
    const std::string zone = line.zoneGiven ? line.zone.name() : std::string();
    if (!refhost::CreateStore(line.database, zone, error, failure))  // a full disk, an I/O error: the store's failure
        return failure.failed() ? FailOnStoreError(line.database, failure) : Fail(EXIT_BAD_INPUT, error);
    Tell(line, "created the empty store " + line.database + (zone.empty() ? "" : " in the time zone " + zone));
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
    if (refhost::IsServerStore(line.database)) {
        OpenStore store;  // a server store is checked before it is written: one it cannot reach or log in to
        refhost::StoreError failure;
        store.database = refhost::OpenStoreForReport(line.database, error, failure);
        if (store.database == nullptr && failure.failed()) return FailOnStoreError(line.database, failure);
        if (store.database == nullptr) return Fail(StoreFailureCode(), error);
    }
    const int zoneCode = SettleImportZone(line);
    if (zoneCode != EXIT_DONE) return zoneCode;
    refhost::ForgetZonelessTimes();
    // A store file is opened for writing at once: an unfinished write of an earlier import is rolled back
    // before anything else is read.
    const int64_t sizeBefore = FileSize(line.database);
    InstallImportStop();
    std::vector<std::string> warnings;
    const int64_t imported =
        line.importCsv == "-"
            ? refhost::ImportCsv(line.database, line.importTable, std::cin, "stdin", line.importOptions, error,
                                 &warnings)
            : refhost::ImportCsv(line.database, line.importTable, line.importCsv, line.importOptions, error,
                                 &warnings);
    if (const int signal = ImportStopSignal())
        return StoppedImport(line, signal, imported);
    if (imported < 0) {
        // Taken before ImportFailure opens the store again. A store file that failed itself (a full
        // disk, an I/O error) is no fault of the input.
        const int code = refhost::LastImportFailedInTheStore() ? EXIT_INTERNAL : StoreFailureCode();
        return Fail(code, ImportFailure(line, error, sizeBefore));
    }
    Tell(line, "imported " + Count(imported, "row", "rows") + " into " + line.importTable);
    // Not a success message: -q leaves it on, like the warnings.
    if (!line.zoneGiven && refhost::PlantTimeZone().IsUtc() && refhost::ZonelessTimesRead() > 0)
        std::cerr << "sreq-report: note: read " << Count(refhost::ZonelessTimesRead(), "time", "times")
                  << " without a zone as UTC; for a plant's local times give --time-zone ZONE (such as "
                     "Europe/Berlin), or make the store with init --time-zone ZONE, which keeps it" << std::endl;
    // Warnings are not success messages: -q leaves them on.
    for (const std::string& warning : warnings) std::cerr << "sreq-report: " << OneLine(warning) << std::endl;
    return EXIT_DONE;
}

int RunImports(const CommandLine& line) {
    std::string error;
    std::vector<refhost::ImportRecord> imports;
    if (!refhost::ListImports(line.database, imports, error)) return Fail(StoreFailureCode(), error);
    for (refhost::ImportRecord& record : imports) MakeValidUtf8(record.file);  // a file name is bytes
    if (line.format == OutputFormat::Json) {
        std::cout << "[";
        for (size_t i = 0; i < imports.size(); ++i) {
            const refhost::ImportRecord& record = imports[i];
            std::cout << (i == 0 ? "\n  " : ",\n  ") << "{\"id\": " << record.id
                      << ", \"time\": " << JsonString(record.time) << ", \"table\": " << JsonString(record.table)
                      << ", \"rows\": " << record.rows << ", \"sha256\": " << JsonString(record.sha256)
                      << ", \"file\": " << JsonString(OneLine(record.file)) << "}";
        }
        std::cout << (imports.empty() ? "]\n" : "\n]\n");
    } else {
        for (const refhost::ImportRecord& record : imports)
            std::cout << record.id << "  " << record.time << "  " << record.table << "  "
                      << Count(record.rows, "row", "rows") << "  sha256 " << record.sha256 << "  "
                      << ControlsEscaped(record.file) << "\n";
        if (imports.empty()) Tell(line, "the store's import log records no import");
    }
    std::cout.flush();
    return std::cout ? EXIT_DONE : Fail(EXIT_INTERNAL, "cannot write the imports to stdout");
}

int RunUndoImport(const CommandLine& line) {
    std::string error;
    refhost::ImportRecord undone;
    if (!refhost::UndoImport(line.database, line.importId, undone, error))
        return Fail(StoreFailureCode(), "nothing removed: " + error);
    Tell(line, "removed import " + std::to_string(undone.id) + ": " + Count(undone.rows, "row", "rows") + " of " +
                   undone.table + " (from " + undone.file + ")");
    return EXIT_DONE;
}

int RunCheck(const CommandLine& line) {
    std::string error;
    refhost::StoreError failure;
    OpenStore store;
    store.database = refhost::OpenStoreForReport(line.database, error, failure);
    if (store.database == nullptr) {
        if (refhost::LastStoreFailureWasBusy()) return Fail(EXIT_BUSY, error);
        if (refhost::IsUnfinishedWrite(failure)) return Fail(EXIT_BAD_INPUT, UnfinishedWriteMessage(line.database));
        if (!failure.failed()) return Fail(EXIT_BAD_INPUT, error);
        std::cout << "damaged: " << OneLine(refhost::DescribeStoreError(failure)) << std::endl;
        return Fail(EXIT_INTERNAL, line.database + ": damaged: the store cannot be opened");
    }
    std::vector<refhost::StoreFinding> findings;
    const bool sound = refhost::CheckStoreIntegrity(store.database, line.database, findings, error);
    if (sound && !refhost::CheckStoreData(store.database, findings, error))
        findings.push_back({true, "the data checks could not read the store: " + error});
    int damaged = 0, warnings = 0;
    for (const refhost::StoreFinding& finding : findings) {
        std::cout << (finding.damage ? "damaged: " : "warning: ") << OneLine(finding.text) << "\n";
        ++(finding.damage ? damaged : warnings);
    }
    std::cout.flush();
    if (damaged > 0)
        return Fail(EXIT_INTERNAL, line.database + ": damaged: " + Count(damaged, "finding", "findings") +
                                       " of the store's integrity check; reports on it cannot be trusted");
    Tell(line, line.database + ": sound" + (warnings > 0 ? ", " + Count(warnings, "warning", "warnings") : ""));
    return std::cout ? EXIT_DONE : Fail(EXIT_INTERNAL, "cannot write the findings to stdout");
}

int RunRecover(const CommandLine& line) {
    if (refhost::IsServerStore(line.database))
        return Fail(EXIT_BAD_INPUT, "recover works on a store file: a PostgreSQL server rolls back an unfinished "
                                    "write itself");
    std::string message;
    switch (refhost::RecoverStore(line.database, message)) {
        case refhost::Recovery::NothingToRecover:
        case refhost::Recovery::RolledBack: Tell(line, message); return EXIT_DONE;
        case refhost::Recovery::Refused: return Fail(StoreFailureCode(), message);
        case refhost::Recovery::Failed: break;
    }
    return Fail(EXIT_INTERNAL, message);
}

int RunHelp(const CommandLine& line) {
    std::cout << (line.helpTopic.empty() ? UsageText() : CommandHelpText(line.helpTopic));
    std::cout.flush();
    return std::cout ? EXIT_DONE : Fail(EXIT_INTERNAL, "cannot write the help to stdout");
}

/* The program's version, the module's (from the module file it would load)
 * and SQLite's. */
int RunVersion() {
    std::cout << "sreq-report " << SREQ_REPORT_VERSION << "\n";
    std::string error;
    const std::string path = ModulePath(error);
    const std::string version = path.empty() ? std::string() : ModuleVersion(path, error);
    if (!version.empty()) std::cout << "tovSReqCompliance module " << version << " (" << path << ")\n";
    std::cout << "SQLite " << refhost::SqliteVersion() << std::endl;
    if (version.empty()) return Fail(EXIT_INTERNAL, error);
    return std::cout ? EXIT_DONE : Fail(EXIT_INTERNAL, "cannot write the versions to stdout");
}

namespace {

/* The plant's zone of one command: that of --time-zone, or UTC until the
 * command finds the store's; UTC again when the command ends. */
struct CommandZone {
    explicit CommandZone(const CommandLine& line) {
        refhost::SetPlantTimeZone(line.zoneGiven ? line.zone : refhost::TimeZone());
    }
    ~CommandZone() { refhost::SetPlantTimeZone(refhost::TimeZone()); }
};

}  // namespace

int RunCommandLine(const std::vector<std::string>& args) {
    const ParseResult parsed = ParseCommandLine(args);
    if (!parsed.ok) return Fail(EXIT_BAD_INPUT, parsed.error);
    refhost::SetServerStatementTimeout(parsed.line.statementTimeout);
    const CommandZone zone(parsed.line);
    switch (parsed.line.command) {
        case Command::Help: return RunHelp(parsed.line);
        case Command::Version: return RunVersion();
        case Command::Demo: return RunDemo(parsed.line);
        case Command::Run: return RunReportCommand(parsed.line);
        case Command::Explain: return RunExplain(parsed.line);
        case Command::Trend: return RunTrend(parsed.line);
        case Command::Init: return RunInit(parsed.line);
        case Command::Import: return RunImport(parsed.line);
        case Command::Recover: return RunRecover(parsed.line);
        case Command::Imports: return RunImports(parsed.line);
        case Command::UndoImport: return RunUndoImport(parsed.line);
        case Command::Check: return RunCheck(parsed.line);
    }
    return EXIT_INTERNAL;
}

}  // namespace sreq
