/* The command-line parser: what each option sets, the defaults of the list
 * modes, and the refusals. */
#include <gtest/gtest.h>

#include "command_line.h"
#include "help_text.h"
#include "report_runner.h"

namespace {

using sreq::CommandLine;
using sreq::ParseCommandLine;
using sreq::ParseResult;

// Hands argument vectors to ParseCommandLine and to the number and id readers, then checks either
// the filled CommandLine or a part of the error text. ParseRun puts a valid run command with this
// window before the options under test, so a refusal there stems from those options. Most tests
// are tables of cases, and SCOPED_TRACE names the case that failed. The help tests compare the
// printed texts with the command, option and table descriptions the program exposes, so an entry
// listed there must also be printed.
const std::vector<std::string> kWindow = {"--db", "x.db", "--from", "2026-01-01", "--to", "2026-01-31T12:00:00Z"};

// The window comes first and the extra options after it, so an empty list still gives a complete
// run command.
ParseResult ParseRun(std::vector<std::string> extra) {
    std::vector<std::string> args = {"run"};
    args.insert(args.end(), kWindow.begin(), kWindow.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return ParseCommandLine(args);
}

TEST(CommandLine, RunSetsEveryReportOptionAndTheSelection) {
    // Both spellings of a value occur: most values follow as an argument of their own, while -1 is
    // joined to its option with an equals sign. The filter values keep to bits that
    // FilterBitsOutsideTheFilterAreRefused shows are accepted; one stray bit would refuse the
    // whole line.
    const ParseResult parsed =
        ParseRun({"--now", "2026-02-01T00:00:00Z", "--max-items", "25", "--required-tag", "7", "--flag-filter", "0x2",
                  "--state-filter", "5", "--kind-filter", "4", "--scope-list-mode", "3",
                  "--characteristic-list-mode=-1", "--items", "3,1,2", "--scopes", "10,20", "--characteristics",
                  "101", "--scope-group", "4", "--characteristic-group", "9", "--format", "json", "-o", "out.json",
                  "--trace", "-", "--cancel-after-polls", "12"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const CommandLine& line = parsed.line;
    EXPECT_EQ(line.command, sreq::Command::Run);
    EXPECT_EQ(line.database, "x.db");
    EXPECT_EQ(line.format, sreq::OutputFormat::Json);
    EXPECT_EQ(line.outputPath, "out.json");
    EXPECT_EQ(line.tracePath, "-");
    EXPECT_EQ(line.cancelAfterPolls, 12);

    // Checks the options as BuildReportOptions makes them; the pinned clock and the selection are
    // read from the parsed line itself.
    const ReportOptions options = sreq::BuildReportOptions(line.report);
    int32_t from = 0, to = 0, now = 0;
    // --from was given as a bare date, which must mean midnight UTC at the start of that day,
    // while --to carries its own time.
    ASSERT_TRUE(refhost::ParseIsoTime("2026-01-01T00:00:00Z", from));
    ASSERT_TRUE(refhost::ParseIsoTime("2026-01-31T12:00:00Z", to));
    ASSERT_TRUE(refhost::ParseIsoTime("2026-02-01T00:00:00Z", now));
    EXPECT_EQ(options.windowStart, from);
    EXPECT_EQ(options.windowEnd, to);
    // Giving --now has to set this flag as well as the time, since the number alone does not tell
    // whether a clock was given.
    EXPECT_TRUE(line.report.pinClock);
    EXPECT_EQ(line.report.now, now);
    EXPECT_EQ(options.maxItems, 25);
    EXPECT_EQ(options.requiredTag, 7);
    EXPECT_EQ(options.flagFilter, 2u);
    EXPECT_EQ(options.stateFilter, 5u);
    EXPECT_EQ(options.kindFilter, 4u);
    EXPECT_EQ(options.scopeListMode, 3);
    EXPECT_EQ(options.characteristicListMode, -1);
    // The reserved bytes must come out as zeros, not as whatever the memory held before.
    for (unsigned char byte : options.hostReserved2) EXPECT_EQ(byte, 0);

    const refhost::SelectionRequest& selection = line.report.selection;
    // The ids keep the order of the command line: 3,1,2 is not sorted.
    EXPECT_EQ(selection.items, (std::vector<int32_t>{3, 1, 2}));
    EXPECT_EQ(selection.scopes, (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(selection.characteristics, (std::vector<int32_t>{101}));
    EXPECT_EQ(selection.scopeGroup, 4);
    EXPECT_EQ(selection.characteristicGroup, 9);
}

// An id list sets its mode to FROM_SELECTION, a group sets it to FROM_STORE, and with neither it
// is NONE; scopes and characteristics are decided apart from each other. An explicit mode wins:
// --scopes 1 with --scope-group 2 and mode 1 gives 1. Group 0 still counts as given, so what
// matters is that the option is there, not that its value is nonzero.
TEST(CommandLine, ListModesFollowTheSelectionUnlessGiven) {
    struct Case {
        std::vector<std::string> extra;
        int32_t scopeMode;
        int32_t characteristicMode;
    };
    const Case cases[] = {
        {{}, TOVSREQ_LIST_NONE, TOVSREQ_LIST_NONE},
        {{"--scopes", "1"}, TOVSREQ_LIST_FROM_SELECTION, TOVSREQ_LIST_NONE},
        {{"--characteristics", "5,6"}, TOVSREQ_LIST_NONE, TOVSREQ_LIST_FROM_SELECTION},
        {{"--scope-group", "3"}, TOVSREQ_LIST_FROM_STORE, TOVSREQ_LIST_NONE},
        {{"--characteristic-group", "0"}, TOVSREQ_LIST_NONE, TOVSREQ_LIST_FROM_STORE},
        {{"--scopes", "1", "--scope-list-mode", "2"}, 2, TOVSREQ_LIST_NONE},
        {{"--scopes", "1", "--scope-group", "2", "--scope-list-mode", "1"}, 1, TOVSREQ_LIST_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.extra));
        const ParseResult parsed = ParseRun(c.extra);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.line.report.scopeListMode, c.scopeMode);
        EXPECT_EQ(parsed.line.report.characteristicListMode, c.characteristicMode);
    }
}

TEST(CommandLine, DefaultsOfTheOtherCommands) {
    const ParseResult demo = ParseCommandLine({"demo"});
    ASSERT_TRUE(demo.ok) << demo.error;
    EXPECT_EQ(demo.line.command, sreq::Command::Demo);
    // demo parses without --db and leaves the path empty.
    EXPECT_EQ(demo.line.database, "");
    EXPECT_EQ(demo.line.format, sreq::OutputFormat::Table);
    EXPECT_EQ(demo.line.report.maxItems, 0) << "the default limit is no limit: every item";

    // The two arguments without a dash go by position, the table first and the CSV file second,
    // and may follow an option.
    const ParseResult import = ParseCommandLine({"import", "--db", "s.db", "samples", "data.csv"});
    ASSERT_TRUE(import.ok) << import.error;
    EXPECT_EQ(import.line.importTable, "samples");
    EXPECT_EQ(import.line.importCsv, "data.csv");
}

TEST(CommandLine, Refusals) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // A day the calendar lacks, such as 30 February, is refused and not carried over into March.
    // The window must start before it ends, and reversed and equal ends get different messages.
    // 06:00:00Z and 06:00:00 count as equal because a time without a zone is read as UTC here, so
    // instants are compared and not texts.
    const Case cases[] = {
        {{"run", "--db", "x", "--from", "2026-01-01", "--to", "2026-02-30"}, "bad value '2026-02-30' for --to"},
        {{"run", "--db", "x", "--from", "2026-01-02", "--to", "2026-01-01"}, "is after window end"},
        {{"run", "--db", "x", "--from", "2026-01-01", "--to", "2026-01-01"},
         "window start 2026-01-01T00:00:00Z is the window end too: the window is empty"},
        {{"run", "--db", "x", "--from", "2026-01-01T06:00:00Z", "--to", "2026-01-01T06:00:00"}, "the window is empty"},
        {{"run", "--db", "x", "--from", "2026-01-01"}, "run needs --to"},
        {{"run", "--db", "", "--from", "2026-01-01", "--to", "2026-01-02"}, "bad value '' for --db"},
        {{"init", "--db", "x", "--format", "csv"}, "option --format does not apply to init"},
        {{"demo", "--cancel-after-polls", "0"}, "bad value '0' for --cancel-after-polls"},
        {{"demo", "-o"}, "option -o needs a value"},
        {{"import", "--db", "x", "samples"}, "import needs a table and a CSV file"},
        {{"import", "--db", "x", "a", "b", "c"}, "import needs a table and a CSV file"},
        {{"import", "samples", "x.csv"}, "import needs --db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParseResult parsed = ParseCommandLine(c.args);
        EXPECT_FALSE(parsed.ok);
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
        // The message has to stay on one line, also where it quotes an argument.
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
    }
}

// Puts each text through two readers with different ranges. ParseInt32 takes a sign and stops at
// the signed limits; ParseBits takes no sign, not even a plus, but the whole unsigned range. So
// 2147483648 is one too many for the first and fine for the second, 0xffffffff is not read as -1,
// and 4294967296 is refused by both instead of wrapping to 0. Blanks, trailing characters and a 0x
// without digits are refused as well.
TEST(CommandLine, NumbersAreReadStrictly) {
    struct Case {
        const char* text;
        bool isInt;
        int32_t intValue;
        bool isBits;
        uint32_t bitsValue;
    };
    const Case cases[] = {
        {"0", true, 0, true, 0},
        {"17", true, 17, true, 17},
        {"-5", true, -5, false, 0},
        {"+5", true, 5, false, 0},
        {"0x1f", true, 31, true, 31},
        {"2147483647", true, INT32_MAX, true, 2147483647u},
        {"2147483648", false, 0, true, 2147483648u},
        {"-2147483648", true, INT32_MIN, false, 0},
        {"4294967295", false, 0, true, UINT32_MAX},
        {"4294967296", false, 0, false, 0},
        {"0xffffffff", false, 0, true, UINT32_MAX},
        {"", false, 0, false, 0},
        {"-", false, 0, false, 0},
        {"12a", false, 0, false, 0},
        {" 12", false, 0, false, 0},
        {"1.5", false, 0, false, 0},
        {"0x", false, 0, false, 0},
        {"0x-1", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // No case expects 99, so a reader that reports success without storing its result is
        // caught. After a refusal the output is not looked at.
        int32_t number = 99;
        uint32_t bits = 99;
        EXPECT_EQ(sreq::ParseInt32(c.text, number), c.isInt);
        if (c.isInt) {
            EXPECT_EQ(number, c.intValue);
        }
        EXPECT_EQ(sreq::ParseBits(c.text, bits), c.isBits);
        if (c.isBits) {
            EXPECT_EQ(bits, c.bitsValue);
        }
    }
    std::vector<int32_t> ids;
    // List entries may have a sign or be hexadecimal, as 0x10 giving 16 shows. One empty entry, at
    // the start, in the middle or at the end, refuses the whole list, and so does a separator
    // other than a comma.
    EXPECT_TRUE(sreq::ParseIdList("4,-2,0x10", ids));
    EXPECT_EQ(ids, (std::vector<int32_t>{4, -2, 16}));
    for (const char* bad : {"", ",", "1,", ",1", "1,,2", "1;2"}) EXPECT_FALSE(sreq::ParseIdList(bad, ids)) << bad;
}

}  // namespace

namespace {

/* Runs of blanks and line breaks as one blank: descriptions wrap. */
std::string Flat(const std::string& text) {
    std::string flat;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n';
        // A blank is added only when the last character kept is not one, so "a", a line break, two
        // blanks and "b" become "a b". A run at the very start is kept as one blank. Tabs are not
        // treated as blanks.
        if (!blank || flat.empty() || flat.back() != ' ') flat += blank ? ' ' : c;
    }
    return flat;
}

// Walks CommandDocs and OptionsOf and keeps no list of its own, so an option added there must
// appear in the usage text without a change to this test.
TEST(CommandHelp, TheWholeHelpListsEveryOptionOfEveryCommand) {
    const std::string usage = sreq::UsageText();
    for (const sreq::CommandDoc& command : sreq::CommandDocs()) {
        SCOPED_TRACE(command.name);
        EXPECT_NE(usage.find(command.synopsis), std::string::npos);
        for (const sreq::OptionDoc& option : sreq::OptionsOf(command.command)) {
            std::string label = option.name;
            // An option that takes no value has a null valueName, which must not reach the string
            // concatenation.
            if (option.valueName != nullptr) label += std::string(" ") + option.valueName;
            // The label is sought in the text as printed, so the name and its value must stand on
            // one line with a single blank between them; only descriptions may wrap.
            EXPECT_NE(usage.find(label), std::string::npos) << label;
            EXPECT_NE(Flat(usage).find(Flat(option.description)), std::string::npos) << option.description;
        }
    }
}

TEST(CommandHelp, ListsEveryOptionOfTheCommandAndForImportEveryTableAndColumn) {
    for (const sreq::CommandDoc& command : sreq::CommandDocs()) {
        // These two commands are exempt from the checks below, which demand a usage line and at
        // least one option.
        if (command.command == sreq::Command::Help || command.command == sreq::Command::Version) continue;
        SCOPED_TRACE(command.name);
        const std::string help = sreq::CommandHelpText(command.name);
        // Searching backwards from position 0 can match only at position 0, so the help must begin
        // with the usage line and not merely contain it.
        EXPECT_EQ(help.rfind(std::string("usage: ") + command.synopsis, 0), 0u) << help;
        const std::vector<sreq::OptionDoc> options = sreq::OptionsOf(command.command);
        EXPECT_FALSE(options.empty());
        for (const sreq::OptionDoc& option : options) {
            std::string label = option.name;
            if (option.valueName != nullptr) label += std::string(" ") + option.valueName;
            EXPECT_NE(help.find(label), std::string::npos) << label;
            EXPECT_NE(Flat(help).find(Flat(option.description)), std::string::npos) << option.description;
        }
        const bool isImport = command.command == sreq::Command::Import;
        // Comparing with isImport checks both directions: the table section must be in the help of
        // import and absent from the help of the others.
        EXPECT_EQ(help.find("Tables and their columns") != std::string::npos, isImport);
        if (!isImport) continue;
        const std::string flat = Flat(help);  // columns wrap onto further lines
        for (const std::string& table : refhost::TableNames()) {
            const std::vector<refhost::ColumnInfo> columns = refhost::DescribeTable(table);
            // The loop below would pass over an empty list without checking anything.
            ASSERT_FALSE(columns.empty()) << table;
            EXPECT_NE(flat.find(" " + table + " "), std::string::npos) << table;
            for (const refhost::ColumnInfo& column : columns) {
                const std::string shown = column.name + (column.required ? "*" : "");
                // A required column carries a star, and a comma follows each column but the last.
                // The blank in front keeps a name from matching the tail of a longer one. The last
                // column is told by its address, which works because the loop variable is a
                // reference into the vector; with a copy it would not match.
                EXPECT_NE(flat.find(" " + shown + (&column == &columns.back() ? "" : ",")), std::string::npos)
                    << table << "." << shown;
            }
        }
    }
    // An unknown command gives an empty text, which a caller can test for.
    EXPECT_EQ(sreq::CommandHelpText("frobnicate"), "");
}

TEST(CommandLine, HelpVersionAndQuiet) {
    const ParseResult topic = ParseCommandLine({"help", "import"});
    ASSERT_TRUE(topic.ok) << topic.error;
    EXPECT_EQ(topic.line.command, sreq::Command::Help);
    EXPECT_EQ(topic.line.helpTopic, "import");
    // --help wins over the bad --from before it, and the topic becomes the command it was given
    // to.
    const ParseResult own = ParseCommandLine({"run", "--from", "bad", "--help"});
    ASSERT_TRUE(own.ok) << own.error;
    EXPECT_EQ(own.line.helpTopic, "run");
    EXPECT_EQ(ParseCommandLine({"-V"}).line.command, sreq::Command::Version);
    EXPECT_TRUE(ParseCommandLine({"init", "--db", "x", "-q"}).line.quiet);
    EXPECT_FALSE(ParseCommandLine({"init", "--db", "x"}).line.quiet);
    // For -o the dash is turned into an empty path, whereas --trace keeps its dash, as the first
    // test shows.
    EXPECT_EQ(ParseRun({"-o", "-"}).line.outputPath, "") << "- is stdout";
}

TEST(CommandLine, FilterBitsOutsideTheFilterAreRefused) {
    struct Case {
        const char* option;
        const char* value;
        bool ok;
    };
    // One stray bit refuses the value even beside good ones: 0x9 holds bit 0, which the state
    // filter takes, and bit 3, which it does not. The accepted bits need not start at the lowest:
    // the kind filter takes 0x4 but not 0x1. Zero passes there too.
    const Case cases[] = {
        {"--flag-filter", "0x3", true},  {"--flag-filter", "0x4", false}, {"--flag-filter", "0x80000000", false},
        {"--state-filter", "7", true},   {"--state-filter", "0x9", false}, {"--state-filter", "0x8", false},
        {"--kind-filter", "0x4", true},  {"--kind-filter", "0", true},    {"--kind-filter", "0x1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        const ParseResult parsed = ParseRun({c.option, c.value});
        EXPECT_EQ(parsed.ok, c.ok) << parsed.error;
        if (!c.ok) {
            EXPECT_NE(parsed.error.find("mean nothing to this filter"), std::string::npos) << parsed.error;
        }
    }
}

TEST(CommandLine, IdLinesTakeOneIdALine) {
    struct Case {
        const char* text;
        std::vector<int32_t> ids;
        const char* error;  // empty when the text is good
    };
    // Blanks, tabs and carriage returns around an id are dropped, empty lines are skipped, and the
    // last line needs no line break. A text without ids is an error, not an empty selection.
    // Errors name the line, counted from 1. Control characters in the quoted line become question
    // marks, one each, so the escape sequence in the last case does not reach a terminal.
    const Case cases[] = {
        {"1\n2\n3\n", {1, 2, 3}, ""},
        {"\n  7\t\r\n\n0x10", {7, 16}, ""},
        {"-4\n", {-4}, ""},
        {"", {}, "ids.txt: no ids"},
        {"\n \n", {}, "ids.txt: no ids"},
        {"1\n2 3\n", {}, "ids.txt:2: '2 3' is not an id"},
        {"1\n99999999999\n", {}, "ids.txt:2: '99999999999' is not an id"},
        {"1\n7\x01\x1b[2J\n", {}, "ids.txt:2: '7??[2J' is not an id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        // The 42 shows what happens to old content: success must replace it and not append to it,
        // and failure must keep it even when earlier lines were good, as with "1" before "2 3".
        std::vector<int32_t> ids = {42};
        std::string error;
        const bool ok = sreq::ParseIdLines(c.text, "ids.txt", ids, error);
        EXPECT_EQ(ok, c.error[0] == '\0') << error;
        if (ok) {
            EXPECT_EQ(ids, c.ids);
        } else {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(ids, std::vector<int32_t>{42}) << "left as it was";
        }
    }
}

TEST(CommandLine, PageThresholdsAndChartLength) {
    const ParseResult defaults = ParseCommandLine({"demo"});
    ASSERT_TRUE(defaults.ok) << defaults.error;
    EXPECT_DOUBLE_EQ(defaults.line.html.good, 0.95);
    EXPECT_DOUBLE_EQ(defaults.line.html.warn, 0.80);
    EXPECT_EQ(defaults.line.html.worstCount, 20);

    // Thresholds are typed as percentages, with or without the sign, and kept as fractions: 97.5%
    // becomes 0.975 and 60 becomes 0.60.
    const ParseResult set = ParseCommandLine({"demo", "--good", "97.5%", "--warn=60", "--worst", "5"});
    ASSERT_TRUE(set.ok) << set.error;
    EXPECT_DOUBLE_EQ(set.line.html.good, 0.975);
    EXPECT_DOUBLE_EQ(set.line.html.warn, 0.60);
    EXPECT_EQ(set.line.html.worstCount, 5);

    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // The order of the thresholds is checked on the final values, defaults included: --warn 96
    // alone fails against the default 95 of --good. The text nan needs a refusal of its own kind,
    // since NaN compares false with both ends of a range. 0 and 1001 lie on either side of what
    // --worst takes.
    const Case refused[] = {
        {{"demo", "--good", "101"}, "bad value '101' for --good: expected a percentage"},
        {{"demo", "--warn", "-1"}, "bad value '-1' for --warn"},
        {{"demo", "--good", "0.95x"}, "bad value '0.95x' for --good"},
        {{"demo", "--good", "%"}, "bad value '%' for --good"},
        {{"demo", "--good", "nan"}, "bad value 'nan' for --good"},
        {{"demo", "--warn", "96"}, "--warn 96.0% is above --good 95.0%"},
        {{"demo", "--good", "70", "--warn", "75"}, "--warn 75.0% is above --good 70.0%"},
        {{"demo", "--worst", "0"}, "bad value '0' for --worst"},
        {{"demo", "--worst", "1001"}, "bad value '1001' for --worst"},
        {{"init", "--db", "x", "--good", "90"}, "option --good does not apply to init"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParseResult parsed = ParseCommandLine(c.args);
        EXPECT_FALSE(parsed.ok);
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
    EXPECT_TRUE(ParseCommandLine({"demo", "--good", "80", "--warn", "80"}).ok) << "equal thresholds: no amber band";
}

}  // namespace
