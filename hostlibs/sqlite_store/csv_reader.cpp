/* The CSV reader: a small state machine over the characters of one record. */
#include "csv_reader.h"

namespace sqlite_store {

// Reads one record per call, a character at a time. `quoted` tells whether the position is inside
// quotes, where commas and line breaks are plain text; `wasQuoted` stays set until the next comma,
// so that only blanks may follow a closing quote. line_ carries the line count from call to call.
bool CsvReader::Next(std::vector<std::string>& fields, int64_t& line, std::string& error) {
    error.clear();
    fields.clear();
    if (first_) {  // a UTF-8 byte-order mark before the header
        first_ = false;
        // A first byte of 0xEF must begin the whole mark EF BB BF, or the input is refused.
        if (input_.peek() == 0xef) {
            char mark[3];
            if (!input_.read(mark, 3) || mark[1] != '\xbb' || mark[2] != '\xbf') {
                error = "not a text file";
                return false;
            }
        }
    }
    int c;
    while ((c = input_.peek()) == '\n' || c == '\r') {  // blank lines
        input_.get();
        if (c == '\n') ++line_;
    }
    if (c == std::char_traits<char>::eof()) return false;
    line = line_;
    std::string field;
    bool quoted = false, wasQuoted = false;
    while ((c = input_.get()) != std::char_traits<char>::eof()) {
        if (quoted) {
            if (c == '"') {
                if (input_.peek() == '"') {
                    field += '"';
                    input_.get();
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n') ++line_;
                field += static_cast<char>(c);
            }
        } else if (c == '"' && !wasQuoted && field.find_first_not_of(" \t") == std::string::npos) {
            // Drops blanks before the opening quote.
            field.clear();
            quoted = wasQuoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
            wasQuoted = false;
        } else if (c == '\n' || (c == '\r' && input_.peek() == '\n')) {
            if (c == '\r') input_.get();
            ++line_;
            break;
        } else if (wasQuoted && c != ' ' && c != '\t' && c != '\r') {
            error = "text after a closing quote";
            return false;
        } else if (!wasQuoted) {
            field += static_cast<char>(c);
        }
    }
    // The input ended inside quotes.
    if (quoted) {
        error = "a quoted field is not closed";
        return false;
    }
    // The last field has no comma after it: "a," gives "a" and an empty field.
    fields.push_back(field);
    return true;
}

}  // namespace sqlite_store
