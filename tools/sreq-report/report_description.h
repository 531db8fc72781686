/* What a report shows, in words a reader of the printed report can check:
 * the names the store gives the ids in the rows, and the run's description
 * (the store file and every selection option and filter the run used). The
 * output formats all take them from here. */
#ifndef SREQ_REPORT_REPORT_DESCRIPTION_H
#define SREQ_REPORT_REPORT_DESCRIPTION_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "reference_host.h"

namespace sreq {

struct ReportSettings;

/* The kinds of id that have names in the store. */
enum class NamedId { Item, Scope, Characteristic, RequirementSet };

class NameLookup {
public:
    NameLookup() = default;
    explicit NameLookup(refhost::StoreNames names) : names_(std::move(names)) {}
    NameLookup(const NameLookup& other) : names_(other.names_) {}
    NameLookup& operator=(const NameLookup& other) {
        names_ = other.names_;
        last_ = {};
        return *this;
    }
    NameLookup(NameLookup&&) = default;  // the map's nodes, and so the last names found, move along
    NameLookup& operator=(NameLookup&&) = default;
    /* The store's name of the id; empty when it has none. */
    const std::string& Name(NamedId kind, int32_t id) const;
    /* "12 Pump housing", or "12" when the id has no name. */
    std::string IdWithName(NamedId kind, int32_t id) const;
    /* The same text appended to `out`. */
    void AppendIdWithName(std::string& out, NamedId kind, int32_t id) const;

private:
    /* The name found last for each kind of id: rows come by item, so the
     * next row mostly asks for the same ids again. */
    struct LastFound {
        int32_t id = 0;
        const std::string* name = nullptr;
    };
    refhost::StoreNames names_;
    mutable std::array<LastFound, 4> last_{};
};

/* One selection option or filter of a run, as every format shows it. */
struct RunSetting {
    std::string key;    // snake_case, as the command line's option without its dashes
    std::string text;   // for people: "all", "1, 2", "0x2 (flag set)"
    std::string json;   // a JSON value: "\"all\"", "[1, 2]", "2"
};

struct RunDescription {
    std::string store;                  // the store file as named on the command line
    std::vector<RunSetting> settings;   // in the order of the command line's help
};

/* A setting's key as a label for people: "max_items" -> "max items". */
std::string KeyLabel(std::string key);

/* Describes the run of `settings` over `store`. */
RunDescription DescribeRun(const std::string& store, const ReportSettings& settings);

/* Text as a JSON string literal, quotes included. */
std::string JsonString(const std::string& text);

/* Text for a place that holds one line (a message, a comment, a table
 * line): line breaks become blanks, other control characters are escaped
 * as ControlsEscaped does. */
std::string OneLine(std::string text);

/* Text for a terminal or a text file read by people: every control
 * character (C0, DEL and the C1 controls in UTF-8) shown as an escape
 * ("\n", "\r", "\t", "\x1b", "\u009b"), so that no name can start a
 * line of its own, move the cursor or send the terminal a command. */
std::string ControlsEscaped(const std::string& text);

/* The store's names with their control characters escaped, for the table
 * and `explain`'s table. */
refhost::StoreNames NamesForPeople(refhost::StoreNames names);

/* The store's names for CSV read by a spreadsheet: a name starting with
 * '=', '+', '-', '@', a tab or a carriage return gets a "'" in front, so
 * that the spreadsheet shows it as text and never runs it as a formula. */
refhost::StoreNames NamesForSpreadsheets(refhost::StoreNames names);

}  // namespace sreq

#endif
