/* Help texts. */
#include "help_text.h"

#include <algorithm>
#include <vector>

#include "command_line.h"
#include "reference_host.h"

namespace sreq {

namespace {

// Also passed to Wrap as the starting column to mean that the line is already full, which sends
// the first word to a new line.
const size_t kLineWidth = 79;
// Caps the label column, so that one long option cannot push every description to the right.
const size_t kWidestOptionColumn = 34;

/* `text` cut into lines of at most kLineWidth, each after `indent` blanks;
 * the first line starts at column `first` (already written). */
std::string Wrap(const std::string& text, size_t indent, size_t first) {
    // Words are cut at single blanks and never split: one too long for the line stands whole and
    // overruns it. Lengths are counted in bytes. Empty text still gives a line break.
    std::string out;
    size_t column = first, start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 is the blank before the word. At column 70 a word of 8 bytes ends at 79 and stays;
        // one of 9 moves down. At the indent itself no break is made, which would only leave an
        // empty line.
        if (column > indent && column + 1 + word.size() > kLineWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        } else if (column < indent) {
            out += std::string(indent - column, ' ');
            column = indent;
        }
        out += word;
        column += word.size();
        // Steps over the blank; after the last word this lies past the end and stops the loop.
        start = end + 1;
    }
    return out + "\n";
}

// Dashes are not added here, so the option table has to hold them. OptionList calls this both to
// measure and to print, which keeps the two in step.
std::string OptionLabel(const OptionDoc& option) {
    std::string label = "  ";
    if (option.shortName != nullptr) label += std::string(option.shortName) + ", ";
    label += option.name;
    if (option.valueName != nullptr) label += std::string(" ") + option.valueName;
    return label;
}

/* The options under their headings, each heading once, in table order. */
std::string OptionList(const std::vector<OptionDoc>& options) {
    size_t column = 0;
    for (const OptionDoc& option : options) column = std::max(column, OptionLabel(option).size() + 2);
    column = std::min(column, kWidestOptionColumn);
    // Options of one group need not be neighbours in the table; the group takes its place from its
    // first option.
    std::vector<std::string> groups;
    for (const OptionDoc& option : options)
        if (std::find(groups.begin(), groups.end(), option.group) == groups.end()) groups.push_back(option.group);
    std::string out;
    for (const std::string& group : groups) {
        out += "\n" + group + ":\n";
        for (const OptionDoc& option : options) {
            if (group != option.group) continue;
            const std::string label = OptionLabel(option);
            out += label;
            // At least two blanks part label and description. With column 34, a label of 32 is
            // padded by two; one of 33 puts its description on the next line.
            out += Wrap(option.description, column, label.size() + 2 > column ? kLineWidth : label.size());
        }
    }
    return out;
}

/* The import tables from the store's column maps. */
std::string ImportTables() {
    std::string out = "\nTables and their columns (* must be given, the others default to 0 or empty):\n";
    for (const std::string& table : refhost::TableNames()) {
        std::string columns;
        // The star and comma cling to the name, so Wrap breaks only after a comma.
        for (const refhost::ColumnInfo& column : refhost::DescribeTable(table))
            columns += (columns.empty() ? "" : ", ") + column.name + (column.required ? "*" : "");
        const std::string label = "  " + table;
        // Table names of up to 20 bytes share the line with their columns: 2 + 20 + 2 = 24.
        out += label + Wrap(columns, 24, label.size() + 2 > 24 ? kLineWidth : label.size());
    }
    return out;
}

// Printed as it stands, without Wrap, so an edit must break its own lines.
const char* const kConventions =
    "\nTimes are ISO-8601: 2026-01-31T12:00:00Z, 2026-01-31T13:00:00+01:00, a local\n"
    "time of the plant's zone, 2026-01-31T12:00:00 (see --time-zone; UTC without a\n"
    "zone), or a date alone, 2026-01-31 (local midnight). A local time that occurs\n"
    "twice when the clocks go back is the earlier; one they skip is refused. Times\n"
    "are written with the zone's offset. Numbers are decimal or hex (0x22). Where a\n"
    "file is named, - stands for standard input or output.\n";

}  // namespace

std::string UsageText() {
    std::string out = "sreq-report: sampling-compliance reports from the command line\n\n";
    for (const CommandDoc& command : CommandDocs()) {
        out += "  " + std::string(command.synopsis) + "\n";
        // The synopsis has ended its line, so Wrap starts at column 0 and writes the six blanks
        // itself.
        out += Wrap(command.summary, 6, 0);
    }
    out += kConventions;
    out += "sreq-report help COMMAND (or COMMAND --help) shows one command's options.\n";
    out += OptionList(AllOptions());
    out += "\nExit codes: 0 done, 1 internal failure, 2 bad input, 3 cancelled (partial report),\n"
           "4 store busy (another program holds a lock on it: try again later), 128+N ended by signal N.\n";
    return out;
}

std::string CommandHelpText(const std::string& name) {
    for (const CommandDoc& command : CommandDocs()) {
        if (name != command.name) continue;
        std::string out = "usage: " + std::string(command.synopsis) + "\n\n";
        out += Wrap(command.summary, 0, 0);
        out += OptionList(OptionsOf(command.command));
        if (command.command == Command::Import) out += ImportTables();
        return out;
    }
    return std::string();
}

}  // namespace sreq
