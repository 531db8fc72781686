/* Checked parsing of integers and numbers, independent of the locale. */
#include "value_parsing.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "reference_host.h"

namespace store_common {

// Turns text fields into int32 or finite double values, or into a one-line message saying why a
// field was refused. The column check picks a parser by the column's kind, and both parsers trim
// blanks first and then require the whole remaining text to be consumed. A failure travels as a
// short phrase in `problem`, which is joined with the column's name and the shortened text. Blanks
// are space, tab and carriage return; a newline is not one, so "5\n" is refused as a number.
bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t\r") == std::string::npos; }

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool ParseInt32(const std::string& text, int32_t& value, std::string& problem) {
    const std::string digits = Trimmed(text);
    const char* first = digits.data();
    const char* last = first + digits.size();
    // from_chars takes no leading plus, so one is skipped, but only before a digit: "+5" parses,
    // "+-5" stays refused.
    if (last - first > 1 && *first == '+' && first[1] >= '0' && first[1] <= '9') ++first;
    int64_t wide = 0;
    const auto result = std::from_chars(first, last, wide);
    // On overflow from_chars still moves past all the digits, so twenty nines are reported as out
    // of range, but twenty nines and an "x" as no integer.
    const bool outOfRange = result.ec == std::errc::result_out_of_range;
    if (digits.empty() || result.ptr != last || (result.ec != std::errc() && !outOfRange)) {
        problem = "is not an integer";
        return false;
    }
    // Parsing into 64 bits lets 3000000000 arrive intact and be refused here; `value` is written
    // only on success.
    if (outOfRange || wide < INT32_MIN || wide > INT32_MAX) {
        problem = "is out of range (-2147483648 to 2147483647)";
        return false;
    }
    value = static_cast<int32_t>(wide);
    return true;
}

bool ParseFiniteDouble(const std::string& text, double& value, std::string& problem) {
    const std::string digits = Trimmed(text);
    const char* first = digits.data();
    const char* last = first + digits.size();
    if (last - first > 1 && *first == '+' && first[1] >= '0' && first[1] <= '9') ++first;
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (digits.empty() || result.ptr != last || result.ec != std::errc()) {
        problem = result.ec == std::errc::result_out_of_range ? "is out of range" : "is not a number";
        return false;
    }
    // from_chars accepts "inf" and "nan", which end up here; `value` already holds them when this
    // returns false.
    if (!std::isfinite(value)) {
        problem = "is not a finite number";
        return false;
    }
    return true;
}

std::string ShownInMessage(const std::string& text) {
    // Counts bytes of the input, not of the result, which escapes and the dots make longer.
    const size_t kLongest = 40;
    std::string shown;
    for (size_t i = 0; i < text.size() && i < kLongest; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') shown += "\\n";
        else if (c == '\r') shown += "\\r";
        else if (c < 0x20 || c == 0x7f) shown += '?';
        else shown += static_cast<char>(c);
    }
    if (text.size() > kLongest) shown += "...";
    return shown;
}

bool CheckColumnValue(const ColumnMap& column, const std::string& text, ColumnValue& value, std::string& error) {
    std::string problem;
    if (column.kind == ColumnKind::Text) {
        if (text.size() > 1000000) problem = "is too long";
    } else if (column.kind == ColumnKind::Int32) {
        ParseInt32(text, value.integer, problem);
    } else {
        ParseFiniteDouble(text, value.real, problem);
    }
    // The parsers' return values can be ignored because each failure sets a non-empty `problem`.
    if (problem.empty()) return true;
    error = BadValue(column, text, problem);
    return false;
}

std::string BadValue(const ColumnMap& column, const std::string& text, const std::string& problem) {
    return std::string("column \"") + column.name + "\": \"" + ShownInMessage(text) + "\" " + problem;
}

}  // namespace store_common

namespace refhost {

// Without the qualifier the call would find this very function and recurse.
std::string ShownInMessage(const std::string& text) { return store_common::ShownInMessage(text); }

}  // namespace refhost
