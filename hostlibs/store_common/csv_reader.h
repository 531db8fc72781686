/* A reader of delimiter-separated records: fields may be quoted with double
 * quotes, a quote inside a quoted field is doubled, and a quoted field may
 * span lines. Lines end with LF or CRLF. The text is UTF-8 (checked byte by
 * byte), or Windows-1252 or Latin-1, converted to UTF-8 as it is read. */
#ifndef HOSTLIBS_STORE_COMMON_CSV_READER_H
#define HOSTLIBS_STORE_COMMON_CSV_READER_H

#include <istream>
#include <string>
#include <vector>

#include "reference_host.h"

namespace store_common {

/* The longest record (a line, with the line breaks inside quoted fields)
 * and the longest field a reader accepts; beyond them it stops with an
 * error at once, so that reading takes bounded memory. */
const size_t kMaxCsvRecordBytes = 1024 * 1024;
const size_t kMaxCsvFieldBytes = 64 * 1024;

class CsvReader {
public:
    explicit CsvReader(std::istream& input, char delimiter = ',',
                       refhost::TextEncoding encoding = refhost::TextEncoding::Utf8)
        : input_(input), delimiter_(delimiter), encoding_(encoding) {}
    /* Reads the next record into `fields`. Returns false at the end of the
     * input or on a malformed record (then `error` is set). Blank lines are
     * skipped. `line` is the line the record starts on; after a byte the
     * encoding does not allow, the line of that byte. */
    bool Next(std::vector<std::string>& fields, int64_t& line, std::string& error);
    /* After a failed Next: the 0-based position in its record of the field
     * that is too long or makes the record too long; kNoField otherwise. */
    size_t FailedField() const { return failedField_; }
    static const size_t kNoField = static_cast<size_t>(-1);

private:
    bool Fail(size_t field, const char* problem, std::string& error);
    /* Checks byte `c` against the encoding and appends its text to `field`
     * (in UTF-8); false with `error` when the encoding does not allow it. */
    bool Take(int c, std::string& field, int64_t& line, std::string& error);
    bool BadByte(int c, int64_t column, int64_t& line, std::string& error);

    size_t failedField_ = kNoField;
    std::istream& input_;
    const char delimiter_;
    const refhost::TextEncoding encoding_;
    int64_t line_ = 1;
    bool first_ = true;
    /* Where the reader stands in the current line and in a UTF-8 sequence. */
    int64_t column_ = 0;          // characters of the line so far
    int sequenceLeft_ = 0;        // continuation bytes still due
    int sequenceLead_ = 0;        // the lead byte of the sequence
    int64_t sequenceColumn_ = 0;  // the column of that lead byte
    unsigned char nextLow_ = 0x80, nextHigh_ = 0xbf;  // the range the next continuation byte must lie in
};

}  // namespace store_common

#endif
