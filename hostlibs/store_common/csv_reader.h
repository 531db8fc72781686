/* A reader of comma-separated records: fields may be quoted with double
 * quotes, a quote inside a quoted field is doubled, and a quoted field may
 * span lines. Lines end with LF or CRLF. */
#ifndef HOSTLIBS_STORE_COMMON_CSV_READER_H
#define HOSTLIBS_STORE_COMMON_CSV_READER_H

#include <istream>
#include <string>
#include <vector>

namespace store_common {

/* The longest record (a line, with the line breaks inside quoted fields)
 * and the longest field a reader accepts; beyond them it stops with an
 * error at once, so that reading takes bounded memory. */
const size_t kMaxCsvRecordBytes = 1024 * 1024;
const size_t kMaxCsvFieldBytes = 64 * 1024;

class CsvReader {
public:
    explicit CsvReader(std::istream& input) : input_(input) {}
    /* Reads the next record into `fields`. Returns false at the end of the
     * input or on a malformed record (then `error` is set). Blank lines are
     * skipped. `line` is the line the record starts on. */
    bool Next(std::vector<std::string>& fields, int64_t& line, std::string& error);
    /* After a failed Next: the 0-based position in its record of the field
     * that is too long or makes the record too long; kNoField otherwise. */
    size_t FailedField() const { return failedField_; }
    static const size_t kNoField = static_cast<size_t>(-1);

private:
    bool Fail(size_t field, const char* problem, std::string& error);

    size_t failedField_ = kNoField;
    std::istream& input_;
    int64_t line_ = 1;
    bool first_ = true;
};

}  // namespace store_common

#endif
