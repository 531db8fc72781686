/* A reader of comma-separated records: fields may be quoted with double
 * quotes, a quote inside a quoted field is doubled, and a quoted field may
 * span lines. Lines end with LF or CRLF. */
#ifndef HOSTLIBS_SQLITE_STORE_CSV_READER_H
#define HOSTLIBS_SQLITE_STORE_CSV_READER_H

#include <istream>
#include <string>
#include <vector>

namespace sqlite_store {

class CsvReader {
public:
    explicit CsvReader(std::istream& input) : input_(input) {}
    /* Reads the next record into `fields`. Returns false at the end of the
     * input or on a malformed record (then `error` is set). Blank lines are
     * skipped. `line` is the line the record starts on. */
    bool Next(std::vector<std::string>& fields, int64_t& line, std::string& error);

private:
    std::istream& input_;
    int64_t line_ = 1;
    bool first_ = true;
};

}  // namespace sqlite_store

#endif
