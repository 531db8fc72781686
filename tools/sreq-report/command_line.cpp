/* Parsing of the sreq-report command line. */
#include "command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <unordered_set>

#include "number_format.h"
#include "reference_host.h"

namespace sreq {

namespace {

// Each command owns one bit, and an option's `commands` field is the set of commands that take it.
// The parser tests that field against the bit of the command being run. The combined masks must be
// kept up by hand when a command is added. STORE_COMMANDS holds all ten bits, which AllOptions
// relies on to list the whole table.
enum : unsigned {
    DEMO = 1,
    RUN = 2,
    INIT = 4,
    IMPORT = 8,
    EXPLAIN = 16,
    RECOVER = 32,
    IMPORTS = 64,
    UNDO_IMPORT = 128,
    TREND = 256,
    CHECK = 512,
    REPORT_COMMANDS = RUN | EXPLAIN | TREND,
    OUTPUT_COMMANDS = DEMO | RUN | EXPLAIN | TREND,
    TIME_COMMANDS = DEMO | RUN | EXPLAIN | TREND | INIT | IMPORT,
    STORE_COMMANDS = DEMO | RUN | EXPLAIN | TREND | INIT | IMPORT | RECOVER | IMPORTS | UNDO_IMPORT | CHECK
};

// Maps the public enum to its bit in the option masks. Help and Version get 0, which matches no
// option, so OptionsOf returns an empty list for them. The switch has no default, so a compiler
// that warns about unhandled enumerators can point here when a command is added.
unsigned CommandBit(Command command) {
    switch (command) {
        case Command::Demo: return DEMO;
        case Command::Run: return RUN;
        case Command::Init: return INIT;
        case Command::Import: return IMPORT;
        case Command::Explain: return EXPLAIN;
        case Command::Trend: return TREND;
        case Command::Recover: return RECOVER;
        case Command::Imports: return IMPORTS;
        case Command::UndoImport: return UNDO_IMPORT;
        case Command::Check: return CHECK;
        case Command::Help:
        case Command::Version: return 0;
    }
    return 0;
}

/* Sets one field from an option's value; false with `error` set when the
 * value does not fit. A flag is called with an empty value. */
using Handler = bool (*)(const std::string& option, const std::string& value, CommandLine& line, std::string& error);

/* Headings of the help, in the order a command's help lists them. */
const char* const kGeneralOptions = "Options";
const char* const kReportOptions = "Report options";
const char* const kOutputOptions = "Output options";

// One row of the option table, read both by the parser and by the help. A null `valueName` is what
// makes an option a flag: the parser then refuses `--name=value` and takes no further argument.
// `handle` gets the option's name as the user typed it, so messages quote `-o` when `-o` was
// written.
struct OptionDescription {
    const char* name;
    const char* shortName;  // or null
    unsigned commands;
    const char* valueName;  // null: a flag without a value
    const char* group;
    const char* description;
    Handler handle;
};

// Returns false in every case, so a handler can set the message and report its failure in one
// return statement.
bool BadValue(const std::string& option, const std::string& value, const char* expected, std::string& error) {
    error = "bad value '" + value + "' for " + option + ": expected " + expected;
    return false;
}

/* A time's text is kept as written and read once the zone is known; its
 * form is checked here already. */
bool SetTime(const std::string& option, const std::string& value, std::string& text, std::string& error) {
    // The time read here against a default zone is thrown away; only whether the text parses
    // matters. `--time-zone` may come later on the command line than `--from`, so the real
    // conversion waits for ResolveTimes.
    int32_t time = 0;
    std::string problem;
    if (refhost::ParseIsoTime(value, refhost::TimeZone(), time, problem)) {
        text = value;
        return true;
    }
    return BadValue(option, value, "a time such as 2026-01-31T12:00:00Z, 2026-01-31T13:00:00+01:00 or 2026-01-31",
                    error);
}

/* A local time of `zone` that its clocks skip is refused with the reason. */
bool ReadTime(const char* option, const std::string& text, const refhost::TimeZone& zone, int32_t& time,
              std::string& error) {
    // `problem` stays empty when the text merely fails to parse, and the general message is used
    // then. Otherwise the parser's own reason is shown. Either way the message starts with the
    // option, because by now the text is far from the argument it came from.
    std::string problem;
    if (refhost::ParseIsoTime(text, zone, time, problem)) return true;
    error = std::string(option) + ": " + (problem.empty() ? "'" + text + "' is not a time" : problem);
    return false;
}

// "none" is a row of the table like the others, but with `allowNone` false it is passed over and
// ends in BadValue. The trend command passes false, since a trend without periods would have
// nothing to show. `per` keeps its old value on failure.
bool SetPeriod(const std::string& option, const std::string& value, bool allowNone, TrendPeriod& per,
               std::string& error) {
    const std::pair<const char*, TrendPeriod> names[] = {{"hour", TrendPeriod::Hour},
                                                         {"shift", TrendPeriod::Shift},
                                                         {"day", TrendPeriod::Day},
                                                         {"week", TrendPeriod::Week},
                                                         {"none", TrendPeriod::None}};
    for (const auto& name : names)
        if (value == name.first && (allowNone || name.second != TrendPeriod::None)) {
            per = name.second;
            return true;
        }
    return BadValue(option, value, allowNone ? "hour, shift, day, week or none" : "hour, shift, day or week", error);
}

/* "--by scope,item": the groups are added to those of earlier --by options. */
bool AddTrendGroups(const std::string& option, const std::string& value, bool first, unsigned& groups,
                    std::string& error) {
    // Names are gathered in `added` first, so `groups` changes only when the whole list is good.
    // With `first` set the default groups are dropped rather than added to: `--by scope --by item`
    // ends as TREND_SCOPE | TREND_ITEM, whatever the default was. An empty name, as in "scope,",
    // matches nothing and is refused.
    unsigned added = 0;
    size_t start = 0;
    while (true) {
        const size_t comma = value.find(',', start);
        const std::string name = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name == "total") added |= TREND_TOTAL;
        else if (name == "scope") added |= TREND_SCOPE;
        else if (name == "characteristic") added |= TREND_CHARACTERISTIC;
        else if (name == "item") added |= TREND_ITEM;
        else return BadValue(option, value, "total, scope, characteristic or item, or a list of them", error);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    groups = (first ? 0 : groups) | added;
    return true;
}

// Takes the whole int32 range, negative numbers and hex included, because ids, groups, tags and
// list modes have no narrower range here. ParseInt32 leaves `field` alone when it fails.
bool SetInt(const std::string& option, const std::string& value, int32_t& field, std::string& error) {
    if (ParseInt32(value, field)) return true;
    return BadValue(option, value, "a whole number", error);
}

/* A count of `what` from `low` to `high`: "a number of seconds from 1 to 86400". */
bool SetCount(const std::string& option, const std::string& value, int32_t low, int32_t high, const char* what,
              int32_t& field, std::string& error) {
    // Parsed into a local first, so a number that is valid but out of range never reaches `field`.
    // `--timeout 0` parses, fails `count >= low` with a low of 1, and leaves the default standing.
    int32_t count = 0;
    if (ParseInt32(value, count) && count >= low && count <= high) {
        field = count;
        return true;
    }
    const std::string expected =
        std::string("a number of ") + what + " from " + std::to_string(low) + " to " + std::to_string(high);
    return BadValue(option, value, expected.c_str(), error);
}

/* A filter's bits: only those the filter knows (`known`), so that a typing
 * slip never quietly filters out samples. */
bool SetFilterBits(const std::string& option, const std::string& value, uint32_t known, const char* meaning,
                   uint32_t& field, std::string& error) {
    // `bits & ~known` leaves just the bits this filter cannot use, and the message names those
    // alone. With a known set of 0x3, the value 0x5 is refused for 0x4, while 0x1 and 0 pass.
    uint32_t bits = 0;
    if (!ParseBits(value, bits)) return BadValue(option, value, "a bit set such as 3 or 0x5", error);
    if ((bits & ~known) != 0) {
        error = "bad value '" + value + "' for " + option + ": bits " + Hex(bits & ~known) +
                " mean nothing to this filter (" + meaning + ")";
        return false;
    }
    field = bits;
    return true;
}

/* The largest id file read: ten million ids of eleven characters with
 * their line ends, and more than any plant's list. */
const size_t kLargestIdFile = 128u << 20;

/* The whole of a file, or of standard input for "-", up to kLargestIdFile
 * bytes; `tooLarge` tells a longer one, of which no more is read. */
bool ReadIdFile(const std::string& path, std::string& text, bool& tooLarge) {
    // `file` is declared outside the branch because `input` may point to it until the function
    // returns. With "-" it is never opened and `input` stays on standard input.
    std::ifstream file;
    std::istream* input = &std::cin;
    tooLarge = false;
    if (path != "-") {
        // On Linux a directory can be opened for reading and fails only at the first read, so it
        // is turned away before the open. When stat itself fails nothing is decided here; the open
        // below then reports the missing or unreadable file.
        struct stat info;
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return false;
        file.open(path, std::ios::binary);
        if (!file) return false;
        input = &file;
    }
    text.clear();
    char block[65536];
    // The last read is usually short and sets both the end and the fail state, yet gcount still
    // tells how many bytes arrived. The append therefore comes before the stream is tested again;
    // testing first would lose the end of the file. An empty file gives an empty text and success,
    // and ParseIdLines then reports that it has no ids.
    while (*input) {
        input->read(block, sizeof block);
        text.append(block, static_cast<size_t>(input->gcount()));
        // Checked after each block, so `text` can pass the limit by at most one block of 65536
        // bytes before reading stops. This bounds the memory used even for standard input, whose
        // length cannot be known beforehand.
        if (text.size() > kLargestIdFile) {
            tooLarge = true;
            return false;
        }
    }
    // Reaching the end of the input also sets the fail state, so only `bad`, a real read error,
    // counts as failure here.
    return !input->bad();
}

/* `ids` with every id after its first place left out, in their order: a
 * selection names each id once, or the module would count it twice. */
void KeepFirstOfEach(std::vector<int32_t>& ids) {
    // Compacts in place. `kept` never runs ahead of the element being read, so a write cannot
    // overwrite an id that has not been looked at yet. For 5,3,5,7 the second 5 is skipped and 7
    // moves into its place, giving 5,3,7 after the resize.
    std::unordered_set<int32_t> seen;
    size_t kept = 0;
    for (int32_t id : ids)
        if (seen.insert(id).second) ids[kept++] = id;
    ids.resize(kept);
}

/* The text of an id list: the value itself, or with "@FILE" the file's
 * lines ("@-": standard input). An id given twice is taken once. */
bool SetIds(const std::string& option, const std::string& value, std::vector<int32_t>& ids, std::string& error) {
    // Only a leading '@' selects a file; the rest of the value is the path as it stands. On every
    // failing branch `ids` keeps its old content, since both parsers assign it only after reading
    // the whole text.
    if (!value.empty() && value[0] == '@') {
        const std::string path = value.substr(1);
        const std::string source = path == "-" ? "standard input" : path;
        std::string text;
        bool tooLarge = false;
        if (!ReadIdFile(path, text, tooLarge)) {
            error = tooLarge ? "the ids for " + option + " from " + source + " are more than " +
                                   std::to_string(kLargestIdFile >> 20) + " MiB: not read"
                             : "cannot read the ids for " + option + " from " + source;
            return false;
        }
        // ParseIdLines writes its message with the source and line number, and the option is put
        // in front here: `--items: ids.txt:3: 'x' is not an id`. Without that prefix, a user who
        // passes several id files could not tell which option was meant.
        if (!ParseIdLines(text, path == "-" ? "stdin" : path, ids, error)) {
            error = option + ": " + error;
            return false;
        }
        KeepFirstOfEach(ids);
        return true;
    }
    // An empty value fails here because an empty entry is not a number. A list option that was
    // accepted therefore always leaves at least one id, and CheckRun depends on that when it takes
    // a non-empty list to mean that the option was given.
    if (!ParseIdList(value, ids))
        return BadValue(option, value, "a comma-separated list of ids such as 1,2,3, or @FILE with one id a line",
                        error);
    KeepFirstOfEach(ids);
    return true;
}

// The help text of `--max-items` spells this number out, so the two must change together.
const int32_t kMostItems = 10000000;
// The error text of `--worst` names 1000 literally and must follow any change to this value.
const int32_t kMostChartBars = 1000;

/* Headings of the import's options. */
const char* const kImportOptions = "Import options";

// The order of the rows is the order in which the help lists options. Handlers run in the order of
// the command line, so one may not rely on another option having been read; only `line.command` is
// settled before the first of them. CheckRun looks up several of these names as plain strings,
// such as "--from" and "--item", so renaming a row means changing them there too.
const OptionDescription kOptions[] = {
    {"--db", nullptr, STORE_COMMANDS, "FILE|URI", kGeneralOptions,
     "the record store: a SQLite file or a postgresql:// URI (demo: default sreq-demo.db)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         if (value.empty()) return BadValue(option, value, "a file name", error);
         // Refused while parsing, so a build without server stores gives a clear reason instead of
         // treating the URI as a file name later on.
         if (refhost::IsServerStore(value) && !refhost::HasServerStores()) {
             error = "this build has no PostgreSQL store";
             return false;
         }
         line.database = value;
         return true;
     }},
    {"--quiet", "-q", STORE_COMMANDS, nullptr, kGeneralOptions, "no progress line and no success messages",
     [](const std::string&, const std::string&, CommandLine& line, std::string&) {
         line.quiet = true;
         return true;
     }},
    {"--timeout", nullptr, STORE_COMMANDS, "SECONDS", kGeneralOptions,
     "PostgreSQL: the longest a statement may run, 1 to 86400 (default 3600)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetCount(option, value, 1, 86400, "seconds", line.statementTimeout, error);
     }},
    {"--time-zone", nullptr, TIME_COMMANDS, "ZONE", kGeneralOptions,
     "the plant's time zone (an IANA name such as Europe/Berlin, or UTC) for times read without an offset and "
     "every time written (default: the store's zone, else UTC); init stores it in the new store",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         std::string problem;
         // `zoneGiven` records that the user chose the zone, so that an explicit `--time-zone UTC`
         // can be told from no option at all. The times already stored as text are not touched;
         // they are read with the final zone once every option has been seen.
         if (!refhost::TimeZone::Load(value, line.zone, problem)) {
             error = "bad value '" + value + "' for " + option + ": " + problem;
             return false;
         }
         line.zoneGiven = true;
         return true;
     }},
    {"--threads", nullptr, REPORT_COMMANDS, "N", kReportOptions,
     "threads of the report: 1 reads the store and counts on one; more read the next items ahead while the "
     "module counts, four at most; default: as many as the machine has cores, up to four; the rows are the same",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         // The accepted range is wider than the number of threads the description says are used,
         // so a value such as 16 is taken rather than refused.
         return SetCount(option, value, 1, 1024, "threads", line.reportThreads, error);
     }},
    {"--from", nullptr, REPORT_COMMANDS, "TIME", kReportOptions, "window start (required)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetTime(option, value, line.times.from, error);
     }},
    {"--to", nullptr, REPORT_COMMANDS, "TIME", kReportOptions, "window end (required); cut back to the clock",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetTime(option, value, line.times.to, error);
     }},
    {"--now", nullptr, REPORT_COMMANDS, "TIME", kReportOptions, "pin the clock; not before the window start",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetTime(option, value, line.times.now, error);
     }},
    {"--max-items", nullptr, REPORT_COMMANDS, "N", kReportOptions, "most items a run takes, 1 to 10000000 (default: every item)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetCount(option, value, 1, kMostItems, "items", line.report.maxItems, error);
     }},
    {"--items", nullptr, REPORT_COMMANDS, "1,2,3|@FILE", kReportOptions, "only these items (default: every item)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetIds(option, value, line.report.selection.items, error);
     }},
    {"--scopes", nullptr, REPORT_COMMANDS, "1,2|@FILE", kReportOptions, "the selection's scope list",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetIds(option, value, line.report.selection.scopes, error);
     }},
    {"--scope-group", nullptr, REPORT_COMMANDS, "N", kReportOptions, "the store's scopes of this group",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetInt(option, value, line.report.selection.scopeGroup, error);
     }},
    {"--characteristics", nullptr, REPORT_COMMANDS, "1,2|@FILE", kReportOptions, "the selection's characteristic list",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetIds(option, value, line.report.selection.characteristics, error);
     }},
    {"--characteristic-group", nullptr, REPORT_COMMANDS, "N", kReportOptions, "the store's characteristics of this group",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetInt(option, value, line.report.selection.characteristicGroup, error);
     }},
    {"--scope-list-mode", nullptr, REPORT_COMMANDS, "N", kReportOptions,
     "1 store group, 2 no list, other: the selection's list (default: follows --scopes/--scope-group, else 2)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         // Any whole number is valid, since each value other than 1 and 2 means the selection's
         // list. When this option is given, SettleListMode leaves the mode as it was set here.
         return SetInt(option, value, line.report.scopeListMode, error);
     }},
    {"--characteristic-list-mode", nullptr, REPORT_COMMANDS, "N", kReportOptions, "the same for the characteristic list",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetInt(option, value, line.report.characteristicListMode, error);
     }},
    {"--required-tag", nullptr, REPORT_COMMANDS, "N", kReportOptions, "only samples with this tag (when > 0)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetInt(option, value, line.report.requiredTag, error);
     }},
    {"--flag-filter", nullptr, REPORT_COMMANDS, "BITS", kReportOptions, "0x1 flag 0, 0x2 flag set (0 or both: all)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetFilterBits(option, value, TOVSREQ_FLAG_ZERO | TOVSREQ_FLAG_NONZERO, "0x1 flag 0, 0x2 flag set", line.report.flagFilter, error);
     }},
    {"--state-filter", nullptr, REPORT_COMMANDS, "BITS", kReportOptions, "0x1/0x2/0x4 states 0/1/2 (0 or all: all)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetFilterBits(option, value, TOVSREQ_STATE_0 | TOVSREQ_STATE_1 | TOVSREQ_STATE_2, "0x1/0x2/0x4 states 0/1/2", line.report.stateFilter, error);
     }},
    {"--kind-filter", nullptr, REPORT_COMMANDS, "BITS", kReportOptions, "0x4 only samples of kind 4 (0: all)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetFilterBits(option, value, TOVSREQ_KIND_4_ONLY, "0x4 only samples of kind 4", line.report.kindFilter, error);
     }},
    {"--verify", nullptr, REPORT_COMMANDS, nullptr, kReportOptions,
     "run the store's integrity check first; report only on a sound store (exit 1 otherwise)",
     [](const std::string&, const std::string&, CommandLine& line, std::string&) {
         line.verify = true;
         return true;
     }},
    {"--item", nullptr, EXPLAIN, "N", kReportOptions, "the item whose detail rows to explain (required)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetInt(option, value, line.explain.item, error);
     }},
    {"--requirement", nullptr, EXPLAIN, "R", kReportOptions, "only the item's rows of this requirement",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         // Every int32 can be a requirement id, so no value of `requirement` could stand for "not
         // given"; the flag carries that. The characteristic and the interval start have flags of
         // their own for the same reason.
         line.explain.hasRequirement = true;
         return SetInt(option, value, line.explain.requirement, error);
     }},
    {"--characteristic", nullptr, EXPLAIN, "C", kReportOptions, "only the item's rows of this characteristic",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         line.explain.hasCharacteristic = true;
         return SetInt(option, value, line.explain.characteristic, error);
     }},
    {"--interval-start", nullptr, EXPLAIN, "TIME", kReportOptions, "only the rows of the interval starting then",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         // Only the text is stored here. The int32 in `explain.intervalStart` is not filled until
         // ResolveTimes runs, so it must not be read before then.
         line.explain.hasIntervalStart = true;
         return SetTime(option, value, line.times.intervalStart, error);
     }},
    {"--delimiter", nullptr, IMPORT, "CHAR", kImportOptions, "the field separator: , (default), ; or tab",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         // Three spellings of tab are accepted: the character itself, the word "tab" and a
         // backslash followed by t, since a real tab is hard to type in many shells. All of them
         // fall to the '\t' branch below, while a comma or semicolon is taken as its own first
         // character.
         if (value != "," && value != ";" && value != "\t" && value != "tab" && value != "\\t")
             return BadValue(option, value, "',', ';' or tab", error);
         line.importOptions.delimiter = value == "," || value == ";" ? value[0] : '\t';
         return true;
     }},
    {"--decimal-comma", nullptr, IMPORT, nullptr, kImportOptions, "real values are written with a decimal comma: 10,125",
     [](const std::string&, const std::string&, CommandLine& line, std::string&) {
         line.importOptions.decimalComma = true;
         return true;
     }},
    {"--encoding", nullptr, IMPORT, "NAME", kImportOptions,
     "utf-8 (default), windows-1252 or latin1, converted to UTF-8",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         std::string name;
         // Lower-cases ASCII letters by hand, so the result does not depend on the locale:
         // "Windows-1252" and "UTF-8" match the names below. Other bytes pass through unchanged
         // and simply match nothing.
         for (char c : value) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
         if (name == "utf-8" || name == "utf8") line.importOptions.encoding = refhost::TextEncoding::Utf8;
         else if (name == "windows-1252" || name == "cp1252") line.importOptions.encoding = refhost::TextEncoding::Windows1252;
         else if (name == "latin1" || name == "latin-1" || name == "iso-8859-1")
             line.importOptions.encoding = refhost::TextEncoding::Latin1;
         else return BadValue(option, value, "utf-8, windows-1252 or latin1", error);
         return true;
     }},
    {"--again", nullptr, IMPORT, nullptr, kImportOptions,
     "import a file whose content the store's import log holds for the table already",
     [](const std::string&, const std::string&, CommandLine& line, std::string&) {
         line.importOptions.again = true;
         return true;
     }},
    {"--format", nullptr, OUTPUT_COMMANDS | IMPORTS, "table|csv|json|html", kOutputOptions,
     "(default table; explain and trend: table, csv or json; imports: table or json)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         // Accepts all four formats whatever the command, because the narrower choices are
         // enforced after the options are read: CheckRun refuses html for explain and trend, and
         // CheckPositionals refuses csv and html for imports.
         if (ParseOutputFormat(value, line.format)) return true;
         return BadValue(option, value, "table, csv, json or html", error);
     }},
    {"--csv-raw-text", nullptr, OUTPUT_COMMANDS, nullptr, kOutputOptions,
     "csv: names starting with = + - @, a tab or a carriage return as they are, without the ' that keeps a "
     "spreadsheet from reading them as formulas",
     [](const std::string&, const std::string&, CommandLine& line, std::string&) {
         line.csvRawText = true;
         return true;
     }},
    {"--drill-down", nullptr, DEMO | RUN, "N", kOutputOptions,
     "html: timelines of the N rows of lowest compliance (default 20, 0 none)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         int32_t rows = 0;
         if (!ParseInt32(value, rows) || rows < 0) return BadValue(option, value, "a number of rows from 0", error);
         line.drillDownRows = rows;
         return true;
     }},
    {"--good", nullptr, DEMO | RUN, "PERCENT", kOutputOptions,
     "HTML: compliance at least this is green (default 95)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         // Stored as a ratio, so 95 becomes 0.95. Whether it fits `--warn` is not checked here,
         // since that option may still follow; ParseCommandLine compares the two at the end.
         if (ParsePercent(value, line.html.good)) return true;
         return BadValue(option, value, "a percentage from 0 to 100 such as 95", error);
     }},
    {"--warn", nullptr, DEMO | RUN, "PERCENT", kOutputOptions,
     "HTML: at least this is amber, below it red (default 80)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         if (ParsePercent(value, line.html.warn)) return true;
         return BadValue(option, value, "a percentage from 0 to 100 such as 80", error);
     }},
    {"--per", nullptr, DEMO | RUN | TREND, "PERIOD", kOutputOptions,
     "trend: hour, shift, day or week (default day); HTML: the page's trend, or none to leave it out",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         // The command is always known here, because ParseCommandLine reads it from the first
         // argument before any option.
         return SetPeriod(option, value, line.command != Command::Trend, line.trend.per, error);
     }},
    {"--shifts", nullptr, DEMO | RUN | TREND, "HH:MM,...", kOutputOptions,
     "the local start times of the shifts (default 06:00,14:00,22:00)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         if (ParseShiftStarts(value, line.trend.shiftStarts)) return true;
         return BadValue(option, value, "start times such as 06:00,14:00,22:00, each once", error);
     }},
    {"--by", nullptr, TREND, "GROUP,...", kOutputOptions,
     "total, scope, characteristic or item; repeatable (default total and scope)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         // Must be read before the flag is set on the next line. In the other order the first
         // `--by` would look like a later one and the default groups would stay in.
         const bool first = !line.trendGroupsGiven;
         line.trendGroupsGiven = true;
         return AddTrendGroups(option, value, first, line.trend.groups, error);
     }},
    {"--worst", nullptr, DEMO | RUN, "N", kOutputOptions, "HTML: bars in each worst-first chart (default 20)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         int32_t count = 0;
         if (!ParseInt32(value, count) || count < 1 || count > kMostChartBars)
             return BadValue(option, value, "a number of bars from 1 to 1000", error);
         line.html.worstCount = count;
         return true;
     }},
    {"--output", "-o", OUTPUT_COMMANDS, "FILE", kOutputOptions, "write to FILE instead of stdout (-: stdout)",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         if (value.empty()) return BadValue(option, value, "a file name or -", error);
         // An empty `outputPath` stands for standard output, and "-" is turned into it. That is
         // why an empty value is refused one step earlier: `--output ""` would otherwise silently
         // write to standard output. The trace path, by contrast, keeps its "-" as written.
         line.outputPath = value == "-" ? std::string() : value;
         return true;
     }},
    {"--trace", nullptr, OUTPUT_COMMANDS, "FILE|-", kOutputOptions, "write the module's entry trace to FILE or stderr",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         if (value.empty()) return BadValue(option, value, "a file name or -", error);
         line.tracePath = value;
         return true;
     }},
    {"--cancel-after-polls", nullptr, OUTPUT_COMMANDS, "N", kOutputOptions,
     "cancel at the module's N-th cancel poll, as Ctrl-C would",
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         int32_t polls = 0;
         if (!ParseInt32(value, polls) || polls < 1) return BadValue(option, value, "a number of polls from 1", error);
         line.cancelAfterPolls = polls;
         return true;
     }},
};

// Serves both as the lookup table for command names and as the source of the help, in the order
// shown. Each command has one spelling here; the short forms `-h` and `-V`, and `--help`, are
// handled in ParseCommandName.
const CommandDoc kCommands[] = {
    {"demo", Command::Demo, "sreq-report demo [--db FILE] [OUTPUT OPTIONS]",
     "builds a demo database (default sreq-demo.db) when there is none and reports on it with a fixed clock and "
     "window"},
    {"run", Command::Run, "sreq-report run --db FILE --from TIME --to TIME [REPORT OPTIONS] [OUTPUT OPTIONS]",
     "reports on a database"},
    {"explain", Command::Explain,
     "sreq-report explain --db FILE --from TIME --to TIME --item N [--requirement R] [--characteristic C] "
     "[--interval-start TIME] [REPORT OPTIONS] [OUTPUT OPTIONS]",
     "the timeline behind each detail row of the item: every due time, the sample that met it, late samples, "
     "skipped subgroups, missed due times"},
    {"trend", Command::Trend,
     "sreq-report trend --db FILE --from TIME --to TIME [--per hour|shift|day|week] [--shifts HH:MM,...] "
     "[--by total|scope|characteristic|item] [REPORT OPTIONS] [OUTPUT OPTIONS]",
     "compliance per period of the window, per group: every due time the run counted falls into the period that "
     "holds it, so for every group the periods add up to the run's due, taken and missed"},
    {"init", Command::Init, "sreq-report init --db FILE [--time-zone ZONE]",
     "creates an empty database; with --time-zone it holds the plant's zone for every later command"},
    {"import", Command::Import, "sreq-report import --db FILE TABLE FILE.csv|-",
     "loads a CSV file (-: standard input) with a header of column names into a table, all rows or none"},
    {"imports", Command::Imports, "sreq-report imports --db FILE [--format table|json]",
     "lists the imports the store's log records: id, time, table, rows added, the file's SHA-256 and name"},
    {"undo-import", Command::UndoImport, "sreq-report undo-import --db FILE ID",
     "removes exactly the rows of one import (its id from imports) and its record, all or none"},
    {"check", Command::Check, "sreq-report check --db FILE",
     "the store's integrity check, then checks of its data (undefined ids, samples no requirement counts, "
     "repeated samples), one finding a line; exit 0 sound, 1 damaged"},
    {"recover", Command::Recover, "sreq-report recover --db FILE",
     "rolls back a write that was interrupted (an import killed or out of disk space) and checks the database; "
     "any import does the same first"},
    {"help", Command::Help, "sreq-report help [COMMAND]", "shows this help, or a command's options"},
    {"--version", Command::Version, "sreq-report --version", "shows the versions of the program, module and SQLite"},
};

// Matches whole names only, so an abbreviation such as `--char` is unknown rather than a guess
// between several options. The pointer refers to the static table and stays valid; null means no
// such option. Callers use `spec->name` to get the long form after a short one was typed.
const OptionDescription* FindOption(const std::string& name) {
    for (const OptionDescription& spec : kOptions)
        if (name == spec.name || (spec.shortName != nullptr && name == spec.shortName)) return &spec;
    return nullptr;
}

// Accepts the spellings that have no row of their own first, then searches kCommands. `command` is
// written only on a match, so a caller's default survives a failure.
bool ParseCommandName(const std::string& name, Command& command) {
    if (name == "--help" || name == "-h") {
        command = Command::Help;
        return true;
    }
    if (name == "-V") {
        command = Command::Version;
        return true;
    }
    for (const CommandDoc& doc : kCommands)
        if (name == doc.name) {
            command = doc.command;
            return true;
        }
    return false;
}

/* `help [COMMAND]`: only a command's name may follow. */
bool ParseHelp(const std::vector<std::string>& args, CommandLine& line, std::string& error) {
    // args[0] is the help word itself, so two arguments mean one topic and a third is already too
    // many.
    if (args.size() > 2) {
        error = "unexpected argument '" + args[2] + "': help takes one command";
        return false;
    }
    if (args.size() == 2) {
        Command topic = Command::Help;
        if (!ParseCommandName(args[1], topic)) {
            error = "unknown command '" + args[1] + "' (see sreq-report help)";
            return false;
        }
        // `help help` and `help --version` leave the topic as it was, because neither command has
        // options of its own to show.
        if (topic != Command::Help && topic != Command::Version) line.helpTopic = args[1];
    }
    return true;
}

/* A list mode left to its default follows the selection: the selection's
 * own list, the store's list for a group, or no list. */
bool SettleListMode(bool explicitMode, bool hasList, bool hasGroup, const char* listOption, const char* groupOption,
                    const char* modeOption, int32_t& mode, std::string& error) {
    // An explicit mode wins before the conflict check. This is the way out that the error below
    // offers: with both a list and a group given, adding the mode option settles which one counts.
    if (explicitMode) return true;
    if (hasList && hasGroup) {
        error = std::string(listOption) + " and " + groupOption + " both given: choose one with " + modeOption;
        return false;
    }
    if (hasList) mode = TOVSREQ_LIST_FROM_SELECTION;
    else if (hasGroup) mode = TOVSREQ_LIST_FROM_STORE;
    else mode = TOVSREQ_LIST_NONE;
    return true;
}

// Holds the rules that involve several options of run, explain and trend, and so can only be
// checked once all have been read. `seen` contains long names, whatever form the user typed. The
// steps go from missing options to the times to the list modes, and the first failure ends the
// check.
bool CheckRun(const std::set<std::string>& seen, CommandLine& line, std::string& error) {
    const std::string command = line.command == Command::Explain ? "explain"
                                : line.command == Command::Trend ? "trend"
                                                                 : "run";
    for (const char* required : {"--from", "--to"}) {
        if (!seen.count(required)) {
            error = command + " needs " + required;
            return false;
        }
    }
    if (line.command == Command::Explain) {
        if (!seen.count("--item")) {
            error = "explain needs --item: the item whose rows to explain";
            return false;
        }
        if (line.format == OutputFormat::Html) {
            error = "explain writes table, csv or json (the html report of run shows timelines of its worst rows)";
            return false;
        }
    }
    if (line.command == Command::Trend && line.format == OutputFormat::Html) {
        error = "trend writes table, csv or json (the html report of run draws the trend)";
        return false;
    }
    // Comes after the check for `--from` and `--to`, so the window rules inside ResolveTimes have
    // both ends to compare. By now `line.zone` is final, wherever `--time-zone` stood among the
    // arguments.
    if (!ResolveTimes(line, line.zone, error)) return false;
    ReportSettings& report = line.report;
    // A list counts as given when it has ids, but a group is looked up in `seen`: any number, 0
    // included, may be a group, so its value cannot show whether the user set it. The `&&` stops
    // at the scope list's error, so it is not overwritten by one about characteristics.
    return SettleListMode(seen.count("--scope-list-mode") > 0, !report.selection.scopes.empty(),
                          seen.count("--scope-group") > 0, "--scopes", "--scope-group", "--scope-list-mode",
                          report.scopeListMode, error) &&
           SettleListMode(seen.count("--characteristic-list-mode") > 0, !report.selection.characteristics.empty(),
                          seen.count("--characteristic-group") > 0, "--characteristics", "--characteristic-group",
                          "--characteristic-list-mode", report.characteristicListMode, error);
}

// Only import and undo-import take arguments without an option name; any other command refuses the
// first one it finds. The CSV argument may be "-", because the parser treats a lone dash as a
// positional.
bool CheckPositionals(const std::vector<std::string>& positionals, CommandLine& line, std::string& error) {
    if (line.command == Command::Import) {
        if (positionals.size() != 2) {
            error = "import needs a table and a CSV file: sreq-report import --db FILE TABLE FILE.csv";
            return false;
        }
        line.importTable = positionals[0];
        line.importCsv = positionals[1];
        return true;
    }
    if (line.command == Command::UndoImport) {
        int32_t id = 0;
        // In practice `id < 1` catches 0: a negative number such as -5 starts with a dash, so the
        // parser has already refused it as an unknown option.
        if (positionals.size() != 1 || !ParseInt32(positionals[0], id) || id < 1) {
            error = "undo-import needs the id of one import: sreq-report undo-import --db FILE ID "
                    "(sreq-report imports lists them)";
            return false;
        }
        line.importId = id;
        return true;
    }
    if (!positionals.empty()) {
        error = "unexpected argument '" + positionals[0] + "'";
        return false;
    }
    if (line.command == Command::Imports && line.format != OutputFormat::Table && line.format != OutputFormat::Json) {
        error = "imports writes table or json";
        return false;
    }
    return true;
}

/* A whole number in decimal or, after "0x", in hex; a sign only where
 * `isSigned` allows it. Nothing else may stand in the text, not even blanks. */
bool ParseWhole(const std::string& text, bool isSigned, int64_t& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    bool negative = false;
    // The sign is taken off by hand because from_chars for an unsigned type accepts none. This
    // also means a second sign, as in "--5", is refused as a bad digit.
    if (isSigned && first != last && (*first == '-' || *first == '+')) negative = *first++ == '-';
    int base = 10;
    // from_chars does not read a "0x" prefix, so it is skipped here. At least one character must
    // follow it: a bare "0x" stays in base 10, where parsing stops at the x and the text is
    // refused.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        base = 16;
        first += 2;
    }
    uint64_t magnitude = 0;
    const std::from_chars_result result = std::from_chars(first, last, magnitude, base);
    // `result.ptr != last` refuses anything left after the digits, so "12a" and "12 " fail. The
    // cap of 2^32 keeps the cast and the negation below well inside int64. 2^32 itself still
    // passes here; ParseInt32 and ParseBits each apply their own exact limit.
    if (first == last || result.ec != std::errc() || result.ptr != last || magnitude > (1ULL << 32)) return false;
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

}  // namespace

// Turns the stored texts into times of `zone`. The texts in `line.times` are kept and `zone` is a
// parameter, so the function can be run again with another zone and will overwrite the earlier
// results. A text that is empty is skipped and leaves its field alone.
bool ResolveTimes(CommandLine& line, const refhost::TimeZone& zone, std::string& error) {
    ReportSettings& report = line.report;
    const TimeTexts& times = line.times;
    if ((!times.from.empty() && !ReadTime("--from", times.from, zone, report.windowStart, error)) ||
        (!times.to.empty() && !ReadTime("--to", times.to, zone, report.windowEnd, error)) ||
        (!times.now.empty() && !ReadTime("--now", times.now, zone, report.now, error)) ||
        (!times.intervalStart.empty() &&
         !ReadTime("--interval-start", times.intervalStart, zone, line.explain.intervalStart, error)))
        return false;
    // Once set, the pin is never cleared here: a clock pinned earlier stays pinned even without
    // `--now`.
    report.pinClock = report.pinClock || !times.now.empty();
    // The two checks below need both ends. With one missing there is no window to judge, and that
    // is not an error here; CheckRun is what demands both options.
    if (times.from.empty() || times.to.empty()) return true;
    // Compared as times rather than texts, so ends written with different offsets are ordered
    // correctly. The messages print them in `zone`, which shows the user how each was understood.
    if (report.windowStart > report.windowEnd) {
        error = "window start " + refhost::FormatIsoTime(report.windowStart, zone) + " is after window end " +
                refhost::FormatIsoTime(report.windowEnd, zone);
        return false;
    }
    if (report.windowStart == report.windowEnd) {
        error = "window start " + refhost::FormatIsoTime(report.windowStart, zone) +
                " is the window end too: the window is empty";
        return false;
    }
    return true;
}

// Gives the starts as seconds after midnight, in ascending order: "22:00,06:00,14:00" becomes
// 21600, 50400, 79200. `starts` is replaced only when every entry is good.
bool ParseShiftStarts(const std::string& text, std::vector<int32_t>& starts) {
    std::vector<int32_t> parsed;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string entry = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (entry.size() != 5 || entry[2] != ':') return false;
        int32_t hours = 0, minutes = 0;
        // The fixed length of five with a colon in the middle gives exactly two characters to each
        // number, so "6:00" is refused. The test for '-' is needed besides the ranges, because
        // "-0" parses to 0 and would pass them.
        if (!ParseInt32(entry.substr(0, 2), hours) || !ParseInt32(entry.substr(3, 2), minutes) || hours < 0 ||
            hours > 23 || minutes < 0 || minutes > 59 || entry[0] == '-' || entry[3] == '-')
            return false;
        parsed.push_back(hours * 3600 + minutes * 60);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Sorting lets the user write the starts in any order and puts equal ones side by side, which
    // is all adjacent_find can detect. A start given twice would make a shift of no length.
    std::sort(parsed.begin(), parsed.end());
    if (std::adjacent_find(parsed.begin(), parsed.end()) != parsed.end()) return false;
    starts = parsed;
    return true;
}

// Parses wide and narrows after the range check, so both ends fit: "-2147483648" and "-0x80000000"
// give the same lowest value. Hex is read as a number, not as a bit pattern, so "0xFFFFFFFF" is
// too large and is refused.
bool ParseInt32(const std::string& text, int32_t& value) {
    int64_t wide = 0;
    if (!ParseWhole(text, true, wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
    value = static_cast<int32_t>(wide);
    return true;
}

// No sign is allowed, so `wide` cannot be negative and only the upper end needs a check.
// "0xFFFFFFFF" passes here, unlike in ParseInt32; 4294967296 gets through ParseWhole and is
// stopped by this limit.
bool ParseBits(const std::string& text, uint32_t& value) {
    int64_t wide = 0;
    if (!ParseWhole(text, false, wide) || wide > UINT32_MAX) return false;
    value = static_cast<uint32_t>(wide);
    return true;
}

// Strict about the text: "1, 2" fails for the blank and "1,2," for the empty last entry. Repeated
// ids are kept; SetIds removes them afterwards. `ids` is untouched on failure.
bool ParseIdList(const std::string& text, std::vector<int32_t>& ids) {
    std::vector<int32_t> parsed;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string entry = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int32_t id = 0;
        if (!ParseInt32(entry, id)) return false;
        parsed.push_back(id);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    ids = parsed;
    return true;
}

// Reads a percentage with at most one trailing '%' and returns a ratio: "95%" and "95" both give
// 0.95. from_chars ignores the locale, so the decimal mark is always a point. A lone "%" leaves an
// empty number and is refused.
bool ParsePercent(const std::string& text, double& ratio) {
    std::string number = text;
    if (!number.empty() && number.back() == '%') number.pop_back();
    double percent = 0.0;
    const char* last = number.data() + number.size();
    const std::from_chars_result result = std::from_chars(number.data(), last, percent);
    // from_chars also reads "nan" and "inf". A NaN compares false with both bounds and would slip
    // through them, so isfinite has to be tested as well.
    if (number.empty() || result.ec != std::errc() || result.ptr != last || !std::isfinite(percent) ||
        percent < 0.0 || percent > 100.0)
        return false;
    ratio = percent / 100.0;
    return true;
}

bool ParseIdLines(const std::string& text, const std::string& source, std::vector<int32_t>& ids, std::string& error) {
    std::vector<int32_t> parsed;
    std::istringstream lines(text);
    int64_t number = 0;
    for (std::string entry; std::getline(lines, entry);) {
        ++number;
        const size_t first = entry.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        // Trims blanks at both ends, and the carriage return that getline leaves on files with
        // Windows line ends. Blanks or commas inside the line remain and fail as an id, so a line
        // holds one id only.
        entry = entry.substr(first, entry.find_last_not_of(" \t\r") - first + 1);
        int32_t id = 0;
        if (!ParseInt32(entry, id)) {
            error = source + ":" + std::to_string(number) + ": '" + refhost::ShownInMessage(entry) + "' is not an id";
            return false;
        }
        parsed.push_back(id);
    }
    // A file of nothing but blank lines is an error. An empty list would otherwise pass for no
    // selection at all, and the report would cover every item instead of none.
    if (parsed.empty()) {
        error = source + ": no ids";
        return false;
    }
    ids = parsed;
    return true;
}

// Expects the arguments without the program's name, the command first. Each option is checked and
// handled as it comes; rules that span several options wait until the loop is done. `ok` becomes
// true only on the paths that succeed, and every failing path returns with `error` set.
ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    ParseResult result;
    CommandLine& line = result.line;
    if (args.empty()) {
        result.error = "no command given: use demo, run, explain, trend, init, import, imports, undo-import, check or "
                       "recover (see sreq-report help)";
        return result;
    }
    if (!ParseCommandName(args[0], line.command)) {
        result.error = "unknown command '" + args[0] + "' (see sreq-report help)";
        return result;
    }
    if (line.command == Command::Help) {
        result.ok = ParseHelp(args, line, result.error);
        return result;
    }
    if (line.command == Command::Version) {
        result.ok = args.size() == 1;
        if (!result.ok) result.error = "unexpected argument '" + args[1] + "'";
        return result;
    }
    // Runs before any option is checked, so `run --bogus --help` shows the help of run instead of
    // an error. It looks at every argument, so even a `--help` standing where an option's value
    // belongs is taken as a request for help.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {  // the command's own help, whatever else is given
            line.helpTopic = args[0];
            line.command = Command::Help;
            result.ok = true;
            return result;
        }
    }
    std::set<std::string> seen;
    std::vector<std::string> positionals;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string name = args[i];
        // Anything without a leading dash is a positional, and so are a lone "-" and an empty
        // argument. They may stand between options, so `import TABLE --db FILE -` works.
        if (name.size() < 2 || name[0] != '-' || name == "-") {
            positionals.push_back(name);
            continue;
        }
        std::string value;
        bool hasValue = false;
        const size_t equals = name.find('=');
        // Only long options can carry a value after '='. The split is at the first one, so the
        // value may contain more: `--output=a=b` names the file a=b. A short form such as `-o=x`
        // is not split and ends as an unknown option.
        if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }
        const OptionDescription* spec = FindOption(name);
        if (spec == nullptr) {
            result.error = "unknown option " + name + " (see sreq-report help)";
            return result;
        }
        if ((spec->commands & CommandBit(line.command)) == 0) {
            result.error = "option " + name + " does not apply to " + args[0];
            return result;
        }
        if (spec->valueName == nullptr) {
            if (hasValue) {
                result.error = "option " + name + " takes no value";
                return result;
            }
        } else if (!hasValue) {
            if (i + 1 >= args.size()) {
                result.error = "option " + name + " needs a value";
                return result;
            }
            // The next argument is taken whatever it looks like, which is what lets `--item -5`
            // and `--output -` work. The index moves on, so the loop does not read it again as an
            // option.
            value = args[++i];
        }
        // The long name is the key, so `-o a --output b` is caught as a repeat. The insert also
        // happens for `--by`, which is merely spared the error. CheckRun later reads this set to
        // learn which options were given.
        if (!seen.insert(spec->name).second && std::string(spec->name) != "--by") {  // --by adds groups
            result.error = "option " + name + " given twice";
            return result;
        }
        if (!spec->handle(name, value, line, result.error)) return result;
    }
    if (!CheckPositionals(positionals, line, result.error)) return result;
    if (line.command != Command::Demo && !seen.count("--db")) {  // only the demo has a store of its own
        result.error = args[0] + " needs --db";
        return result;
    }
    // Demo is left out because it reports with a fixed clock and window, so there are no times to
    // require.
    if ((line.command == Command::Run || line.command == Command::Explain || line.command == Command::Trend) &&
        !CheckRun(seen, line, result.error))
        return result;
    // Compared after the loop because either option may come first, and because a default takes
    // part too: with the amber limit at its default of 80, `--good 70` alone is refused. Equal
    // limits are allowed and leave no amber band.
    if (line.html.warn > line.html.good) {
        result.error = "--warn " + Percent(line.html.warn) + " is above --good " + Percent(line.html.good);
        return result;
    }
    result.ok = true;
    return result;
}

// Built on the first call and kept for the life of the program, so the reference can be held on
// to.
const std::vector<CommandDoc>& CommandDocs() {
    static const std::vector<CommandDoc> docs(std::begin(kCommands), std::end(kCommands));
    return docs;
}

namespace {

// Takes an option when its mask shares at least one bit with `commands`, so an option common to
// several commands appears once, in table order. The copied fields point to string literals and
// outlive the returned vector.
std::vector<OptionDoc> OptionsOfCommands(unsigned commands) {
    std::vector<OptionDoc> docs;
    for (const OptionDescription& spec : kOptions)
        if (spec.commands & commands)
            docs.push_back({spec.name, spec.shortName, spec.valueName, spec.group, spec.description});
    return docs;
}

}  // namespace

std::vector<OptionDoc> OptionsOf(Command command) { return OptionsOfCommands(CommandBit(command)); }

// Every row names at least one store command, so this mask selects the whole table. A new command
// bit left out of STORE_COMMANDS would hide the options that belong to it alone.
std::vector<OptionDoc> AllOptions() { return OptionsOfCommands(STORE_COMMANDS); }

}  // namespace sreq
