/* The CSV reader: a small state machine over the characters of one record. */
#include "csv_reader.h"

namespace store_common {
namespace {
const char* const kFieldTooLong = "field longer than 65536 bytes, the limit for one field";
}  // namespace

bool CsvReader::Fail(size_t field, const char* problem, std::string& error) {
    failedField_ = field;
    error = problem;
    return false;
}

bool CsvReader::Next(std::vector<std::string>& fields, int64_t& line, std::string& error) {
    error.clear();
    fields.clear();
    if (first_) {  // a UTF-8 byte-order mark before the header
        first_ = false;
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
    size_t recordBytes = 0;
    while ((c = input_.get()) != std::char_traits<char>::eof()) {
        if (++recordBytes > kMaxCsvRecordBytes)
            return Fail(fields.size(), "line longer than 1048576 bytes, the limit for one record", error);
        if (field.size() > kMaxCsvFieldBytes) return Fail(fields.size(), kFieldTooLong, error);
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
            return Fail(kNoField, "text after a closing quote", error);
        } else if (!wasQuoted) {
            field += static_cast<char>(c);
        }
    }
    if (quoted) return Fail(kNoField, "a quoted field is not closed", error);
    if (field.size() > kMaxCsvFieldBytes) return Fail(fields.size(), kFieldTooLong, error);
    fields.push_back(field);
    return true;
}

}  // namespace store_common
