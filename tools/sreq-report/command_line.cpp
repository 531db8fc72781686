/* Parsing of the sreq-report command line. */
#include "command_line.h"

#include <charconv>
#include <cmath>
#include <set>

#include "number_format.h"

namespace sreq {

namespace {

enum : unsigned { DEMO = 1, RUN = 2, INIT = 4, IMPORT = 8, OUTPUT_COMMANDS = DEMO | RUN };

unsigned CommandBit(Command command) {
    switch (command) {
        case Command::Demo: return DEMO;
        case Command::Run: return RUN;
        case Command::Init: return INIT;
        case Command::Import: return IMPORT;
        case Command::Help: return 0;
    }
    return 0;
}

/* Sets one field from an option's value; false with `error` set when the
 * value does not fit. */
using Handler = bool (*)(const std::string& option, const std::string& value, CommandLine& line, std::string& error);

struct OptionSpec {
    const char* name;
    unsigned commands;
    Handler handle;
};

bool BadValue(const std::string& option, const std::string& value, const char* expected, std::string& error) {
    error = "bad value '" + value + "' for " + option + ": expected " + expected;
    return false;
}

bool SetTime(const std::string& option, const std::string& value, int32_t& time, std::string& error) {
    if (refhost::ParseIsoTime(value, time)) return true;
    return BadValue(option, value, "a UTC time such as 2026-01-31T12:00:00Z or 2026-01-31", error);
}

bool SetInt(const std::string& option, const std::string& value, int32_t& field, std::string& error) {
    if (ParseInt32(value, field)) return true;
    return BadValue(option, value, "a whole number", error);
}

bool SetBits(const std::string& option, const std::string& value, uint32_t& field, std::string& error) {
    if (ParseBits(value, field)) return true;
    return BadValue(option, value, "a bit set such as 3 or 0x5", error);
}

bool SetIds(const std::string& option, const std::string& value, std::vector<int32_t>& ids, std::string& error) {
    if (ParseIdList(value, ids)) return true;
    return BadValue(option, value, "a comma-separated list of ids such as 1,2,3", error);
}

const int32_t kMostItems = 10000000;
const int32_t kMostChartBars = 1000;

const OptionSpec kOptions[] = {
    {"--db", DEMO | RUN | INIT | IMPORT,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         if (value.empty()) return BadValue(option, value, "a file name", error);
         line.database = value;
         return true;
     }},
    {"--from", RUN,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetTime(option, value, line.report.windowStart, error);
     }},
    {"--to", RUN,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetTime(option, value, line.report.windowEnd, error);
     }},
    {"--now", RUN,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         line.report.pinClock = true;
         return SetTime(option, value, line.report.now, error);
     }},
    {"--max-items", RUN,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         int32_t items = 0;
         if (!ParseInt32(value, items) || items < 1 || items > kMostItems)
             return BadValue(option, value, "a number of items from 1 to 10000000", error);
         line.report.maxItems = items;
         return true;
     }},
    {"--required-tag", RUN,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetInt(option, value, line.report.requiredTag, error);
     }},
    {"--flag-filter", RUN,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetBits(option, value, line.report.flagFilter, error);
     }},
    {"--state-filter", RUN,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetBits(option, value, line.report.stateFilter, error);
     }},
    {"--kind-filter", RUN,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetBits(option, value, line.report.kindFilter, error);
     }},
    {"--scope-list-mode", RUN,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetInt(option, value, line.report.scopeListMode, error);
     }},
    {"--characteristic-list-mode", RUN,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetInt(option, value, line.report.characteristicListMode, error);
     }},
    {"--items", RUN,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetIds(option, value, line.report.selection.items, error);
     }},
    {"--scopes", RUN,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetIds(option, value, line.report.selection.scopes, error);
     }},
    {"--characteristics", RUN,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetIds(option, value, line.report.selection.characteristics, error);
     }},
    {"--scope-group", RUN,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetInt(option, value, line.report.selection.scopeGroup, error);
     }},
    {"--characteristic-group", RUN,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         return SetInt(option, value, line.report.selection.characteristicGroup, error);
     }},
    {"--format", OUTPUT_COMMANDS,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         if (ParseOutputFormat(value, line.format)) return true;
         return BadValue(option, value, "table, csv, json or html", error);
     }},
    {"--good", OUTPUT_COMMANDS,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         if (ParsePercent(value, line.html.good)) return true;
         return BadValue(option, value, "a percentage from 0 to 100 such as 95", error);
     }},
    {"--warn", OUTPUT_COMMANDS,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         if (ParsePercent(value, line.html.warn)) return true;
         return BadValue(option, value, "a percentage from 0 to 100 such as 80", error);
     }},
    {"--worst", OUTPUT_COMMANDS,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         int32_t count = 0;
         if (!ParseInt32(value, count) || count < 1 || count > kMostChartBars)
             return BadValue(option, value, "a number of bars from 1 to 1000", error);
         line.html.worstCount = count;
         return true;
     }},
    {"--output", OUTPUT_COMMANDS,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         if (value.empty()) return BadValue(option, value, "a file name", error);
         line.outputPath = value;
         return true;
     }},
    {"--trace", OUTPUT_COMMANDS,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         if (value.empty()) return BadValue(option, value, "a file name or -", error);
         line.tracePath = value;
         return true;
     }},
    {"--cancel-after-polls", OUTPUT_COMMANDS,
     [](const std::string& option, const std::string& value, CommandLine& line, std::string& error) {
         int32_t polls = 0;
         if (!ParseInt32(value, polls) || polls < 1) return BadValue(option, value, "a number of polls from 1", error);
         line.cancelAfterPolls = polls;
         return true;
     }},
};

const OptionSpec* FindOption(const std::string& name) {
    const std::string canonical = name == "-o" ? "--output" : name;
    for (const OptionSpec& spec : kOptions)
        if (canonical == spec.name) return &spec;
    return nullptr;
}

bool ParseCommandName(const std::string& name, Command& command) {
    if (name == "demo") command = Command::Demo;
    else if (name == "run") command = Command::Run;
    else if (name == "init") command = Command::Init;
    else if (name == "import") command = Command::Import;
    else if (name == "help" || name == "--help" || name == "-h") command = Command::Help;
    else return false;
    return true;
}

/* A list mode left to its default follows the selection: the selection's
 * own list, the store's list for a group, or no list. */
bool SettleListMode(bool explicitMode, bool hasList, bool hasGroup, const char* listOption, const char* groupOption,
                    const char* modeOption, int32_t& mode, std::string& error) {
    if (explicitMode) return true;
    if (hasList && hasGroup) {
        error = std::string(listOption) + " and " + groupOption + " both given: choose one with " + modeOption;
        return false;
    }
    if (hasList) mode = LIST_MODE_SELECTION;
    else if (hasGroup) mode = LIST_MODE_STORE_GROUP;
    else mode = LIST_MODE_NONE;
    return true;
}

bool CheckRun(const std::set<std::string>& seen, CommandLine& line, std::string& error) {
    for (const char* required : {"--db", "--from", "--to"}) {
        if (!seen.count(required)) {
            error = std::string("run needs ") + required;
            return false;
        }
    }
    ReportSettings& report = line.report;
    if (report.windowStart > report.windowEnd) {
        error = "window start " + refhost::FormatIsoTime(report.windowStart) + " is after window end " +
                refhost::FormatIsoTime(report.windowEnd);
        return false;
    }
    return SettleListMode(seen.count("--scope-list-mode") > 0, !report.selection.scopes.empty(),
                          seen.count("--scope-group") > 0, "--scopes", "--scope-group", "--scope-list-mode",
                          report.scopeListMode, error) &&
           SettleListMode(seen.count("--characteristic-list-mode") > 0, !report.selection.characteristics.empty(),
                          seen.count("--characteristic-group") > 0, "--characteristics", "--characteristic-group",
                          "--characteristic-list-mode", report.characteristicListMode, error);
}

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
    if (!positionals.empty()) {
        error = "unexpected argument '" + positionals[0] + "'";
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
    if (isSigned && first != last && (*first == '-' || *first == '+')) negative = *first++ == '-';
    int base = 10;
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        base = 16;
        first += 2;
    }
    uint64_t magnitude = 0;
    const std::from_chars_result result = std::from_chars(first, last, magnitude, base);
    if (first == last || result.ec != std::errc() || result.ptr != last || magnitude > (1ULL << 32)) return false;
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

}  // namespace

bool ParseInt32(const std::string& text, int32_t& value) {
    int64_t wide = 0;
    if (!ParseWhole(text, true, wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
    value = static_cast<int32_t>(wide);
    return true;
}

bool ParseBits(const std::string& text, uint32_t& value) {
    int64_t wide = 0;
    if (!ParseWhole(text, false, wide) || wide > UINT32_MAX) return false;
    value = static_cast<uint32_t>(wide);
    return true;
}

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

bool ParsePercent(const std::string& text, double& ratio) {
    std::string number = text;
    if (!number.empty() && number.back() == '%') number.pop_back();
    double percent = 0.0;
    const char* last = number.data() + number.size();
    const std::from_chars_result result = std::from_chars(number.data(), last, percent);
    if (number.empty() || result.ec != std::errc() || result.ptr != last || !std::isfinite(percent) ||
        percent < 0.0 || percent > 100.0)
        return false;
    ratio = percent / 100.0;
    return true;
}

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    ParseResult result;
    CommandLine& line = result.line;
    if (args.empty()) {
        result.error = "no command given: use demo, run, init or import (see sreq-report help)";
        return result;
    }
    if (!ParseCommandName(args[0], line.command)) {
        result.error = "unknown command '" + args[0] + "' (see sreq-report help)";
        return result;
    }
    std::set<std::string> seen;
    std::vector<std::string> positionals;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string name = args[i];
        if (name == "--help" || name == "-h") {
            line.command = Command::Help;
            result.ok = true;
            return result;
        }
        if (name.size() < 2 || name[0] != '-' || name == "-") {
            positionals.push_back(name);
            continue;
        }
        std::string value;
        bool hasValue = false;
        const size_t equals = name.find('=');
        if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }
        const OptionSpec* spec = FindOption(name);
        if (spec == nullptr) {
            result.error = "unknown option " + name + " (see sreq-report help)";
            return result;
        }
        if ((spec->commands & CommandBit(line.command)) == 0) {
            result.error = "option " + name + " does not apply to " + args[0];
            return result;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                result.error = "option " + name + " needs a value";
                return result;
            }
            value = args[++i];
        }
        if (!seen.insert(spec->name).second) {
            result.error = "option " + name + " given twice";
            return result;
        }
        if (!spec->handle(name, value, line, result.error)) return result;
    }
    if (!CheckPositionals(positionals, line, result.error)) return result;
    if (line.command == Command::Init || line.command == Command::Import) {
        if (!seen.count("--db")) {
            result.error = args[0] + " needs --db";
            return result;
        }
    }
    if (line.command == Command::Run && !CheckRun(seen, line, result.error)) return result;
    if (line.html.warn > line.html.good) {
        result.error = "--warn " + Percent(line.html.warn) + " is above --good " + Percent(line.html.good);
        return result;
    }
    result.ok = true;
    return result;
}

std::string UsageText() {
    return R"(sreq-report: sampling-compliance reports from the command line

  sreq-report demo [--db FILE] [OUTPUT OPTIONS]
      builds a demo database (default sreq-demo.db) when there is none and
      reports on it with a fixed clock and window
  sreq-report run --db FILE --from TIME --to TIME [REPORT OPTIONS] [OUTPUT OPTIONS]
      reports on a database
  sreq-report init --db FILE
      creates an empty database
  sreq-report import --db FILE TABLE FILE.csv
      loads a CSV file with a header of column names into a table, all rows or none

Times are UTC: 2026-01-31T12:00:00Z or 2026-01-31.

Report options:
  --now TIME                      pin the clock (the window end is cut back to it)
  --max-items N                   most items a run takes (default 10000)
  --items 1,2,3                   only these items (default: every item)
  --scopes 1,2 | --scope-group N  scope list of the selection, or the store's scopes of a group
  --characteristics 1,2 | --characteristic-group N
  --scope-list-mode N             1 store group, 2 no list, other: the selection's list
  --characteristic-list-mode N    (default: follows --scopes/--scope-group, else 2)
  --required-tag N                only samples with this tag (when > 0)
  --flag-filter BITS              0x1 flag 0, 0x2 flag set (0 or both: all)
  --state-filter BITS             0x1/0x2/0x4 states 0/1/2 (0 or all: all)
  --kind-filter BITS              0x4 only samples of kind 4

Output options:
  --format table|csv|json|html    (default table)
  -o, --output FILE               write to FILE instead of stdout
  --trace FILE|-                  write the module's entry trace to FILE or stderr
  --cancel-after-polls N          cancel at the module's N-th cancel poll, as Ctrl-C would
  --good PERCENT                  HTML: compliance at least this is green (default 95)
  --warn PERCENT                  HTML: at least this is amber, below it red (default 80)
  --worst N                       HTML: bars in each worst-first chart (default 20)

Exit codes: 0 done, 1 internal failure, 2 bad input, 3 cancelled (partial report).
)";
}

}  // namespace sreq
