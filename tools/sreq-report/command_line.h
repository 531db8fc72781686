/* Command line of sreq-report: the command, the database, the report window
 * and options, the selection, and where the output goes. Parsing only checks
 * the text; whether the database exists is for the command to find out. */
#ifndef SREQ_REPORT_COMMAND_LINE_H
#define SREQ_REPORT_COMMAND_LINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "reference_host.h"
#include "report_output.h"
#include "time_zone.h"
#include "tovsreqcompliance.h"

namespace sreq {

enum class Command { Help, Version, Demo, Run, Explain, Trend, Init, Import, Recover, Imports, UndoImport, Check };

/* Everything a report run needs besides the database. */
struct ReportSettings {
    int32_t windowStart = 0;
    int32_t windowEnd = 0;
    bool pinClock = false;
    int32_t now = 0;
    int32_t maxItems = 0;  // most items a run takes; 0: every item of the selection or the store
    int32_t requiredTag = 0;
    uint32_t flagFilter = 0;
    uint32_t stateFilter = 0;
    uint32_t kindFilter = 0;
    int32_t scopeListMode = TOVSREQ_LIST_NONE;
    int32_t characteristicListMode = TOVSREQ_LIST_NONE;
    refhost::SelectionRequest selection;
};

/* Which detail rows `explain` explains: those of the item, narrowed by
 * whichever of the other keys are given. */
struct ExplainTarget {
    int32_t item = 0;
    bool hasRequirement = false, hasCharacteristic = false, hasIntervalStart = false;
    int32_t requirement = 0, characteristic = 0, intervalStart = 0;
};

/* The times of the command line as they were written: a time without an
 * offset is a local time of the plant's zone, which may come from the store,
 * so they are read again once the store is open. */
struct TimeTexts {
    std::string from, to, now, intervalStart;  // empty: not given
};

/* The periods of a trend, and the groups it shows. */
enum class TrendPeriod { None, Hour, Shift, Day, Week };
enum : unsigned { TREND_TOTAL = 1, TREND_SCOPE = 2, TREND_CHARACTERISTIC = 4, TREND_ITEM = 8 };

struct TrendSettings {
    TrendPeriod per = TrendPeriod::Day;
    std::vector<int32_t> shiftStarts = {6 * 3600, 14 * 3600, 22 * 3600};  // local seconds after midnight, ascending
    unsigned groups = TREND_TOTAL | TREND_SCOPE;
};

/* Rows of lowest compliance whose timelines the HTML page shows. */
const int32_t kDefaultDrillDownRows = 20;

/* The longest a statement may run on a PostgreSQL server, in seconds. */
const int32_t kDefaultStatementTimeout = 3600;

struct CommandLine {
    Command command = Command::Help;
    std::string helpTopic;  // help only: the command to describe; empty: every command
    bool quiet = false;     // -q: no progress line and no success messages
    int32_t statementTimeout = kDefaultStatementTimeout;  // --timeout: seconds a server's statement may run
    int32_t reportThreads = 0;  // --threads: 1 reads and counts on one thread; 0: as the machine's cores allow
    std::string database;  // empty: the command's default
    ReportSettings report;
    TimeTexts times;           // --from, --to and --now as written
    bool zoneGiven = false;    // --time-zone; otherwise the store's zone, or UTC
    refhost::TimeZone zone;    // the zone of --time-zone
    TrendSettings trend;       // trend, and the HTML page's trend
    bool trendGroupsGiven = false;
    OutputFormat format = OutputFormat::Table;
    HtmlOptions html;        // thresholds and chart length of the HTML page
    std::string outputPath;  // empty (or "-" on the command line): stdout
    std::string tracePath;   // empty: no trace; "-": stderr
    int64_t cancelAfterPolls = 0;
    ExplainTarget explain;                         // explain only
    int32_t drillDownRows = kDefaultDrillDownRows;  // html only
    bool csvRawText = false;  // csv: names as stored, without the prefix that keeps them from being formulas
    std::string importTable;  // import only
    std::string importCsv;    // "-": standard input
    refhost::ImportOptions importOptions;  // how the CSV is written
    int64_t importId = 0;                  // undo-import only
    bool verify = false;                   // run, explain: the store's integrity check first
};

struct ParseResult {
    bool ok = false;
    std::string error;  // one line, when !ok
    CommandLine line;
};

/* Parses the arguments after the program name. Times are read in the zone
 * of --time-zone, else in UTC. */
ParseResult ParseCommandLine(const std::vector<std::string>& args);

/* Reads the times of `line` (as written) into its report settings and
 * explain target, times without an offset in `zone`, and checks that the
 * window holds time. False with `error` set otherwise (a local time that the
 * zone's clocks skip among them). */
bool ResolveTimes(CommandLine& line, const refhost::TimeZone& zone, std::string& error);

/* What the help shows of a command: its name, how it is called and what it
 * does. The commands stand in the order the help lists them. */
struct CommandDoc {
    const char* name;
    Command command;
    const char* synopsis;
    const char* summary;
};
const std::vector<CommandDoc>& CommandDocs();

/* What the help shows of an option. A command's options come from the one
 * option table of the parser, so a new option shows in the help of every
 * command it applies to. */
struct OptionDoc {
    const char* name;       // "--output"
    const char* shortName;  // "-o", or null
    const char* valueName;  // "FILE", or null for a flag
    const char* group;      // the heading it is listed under
    const char* description;
};
std::vector<OptionDoc> OptionsOf(Command command);
/* Every option of every command, once, in the table's order. */
std::vector<OptionDoc> AllOptions();

/* "06:00,14:00,22:00" to seconds after midnight, ascending; false on an
 * empty list, a bad time or one given twice. */
bool ParseShiftStarts(const std::string& text, std::vector<int32_t>& starts);

/* "12" or "0x1f" to a number in range; false on anything else. */
bool ParseInt32(const std::string& text, int32_t& value);
bool ParseBits(const std::string& text, uint32_t& value);
/* "1,2,3" to ids; false on an empty list, an empty entry or a bad number. */
bool ParseIdList(const std::string& text, std::vector<int32_t>& ids);
/* "95", "97.5" or "95%" (a percentage from 0 to 100) to a ratio; false on
 * anything else. */
bool ParsePercent(const std::string& text, double& ratio);
/* One id a line (blank lines and blanks around an id are passed over); false
 * with `error` naming the line of the first bad entry, or an empty text. */
bool ParseIdLines(const std::string& text, const std::string& source, std::vector<int32_t>& ids, std::string& error);

}  // namespace sreq

#endif
