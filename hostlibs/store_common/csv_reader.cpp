/* The CSV reader: a small state machine over the characters of one record. */
#include "csv_reader.h"

#include <cstdio>

namespace store_common {
namespace {

// Splits a stream into records of UTF-8 fields, one record per call of Next. Next walks the bytes
// in a quoted or an unquoted state and hands those from 0x80 up to Take, which checks them as
// UTF-8 or converts them from Windows-1252 or Latin-1. The line, the column and any unfinished
// UTF-8 sequence are kept in members between bytes, so one reader has to serve the input from its
// start. When Next returns false, an empty error means the end of the input and a set one a
// refused record.
const char* const kFieldTooLong = "field longer than 65536 bytes, the limit for one field";

/* The characters Windows-1252 gives the bytes 0x80 to 0x9f; 0 where it
 * gives none. */
const uint16_t kWindows1252High[32] = {
    0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017d, 0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178};

// Three forms are enough because the callers pass codes of at most 0xffff: 0xe9 becomes c3 a9, and
// 0x20ac becomes e2 82 ac.
void AppendUtf8(std::string& text, uint32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xc0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        text += static_cast<char>(0xe0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
    }
}

}  // namespace

bool CsvReader::Fail(size_t field, const char* problem, std::string& error) {
    failedField_ = field;
    error = problem;
    return false;
}

bool CsvReader::BadByte(int c, int64_t column, int64_t& line, std::string& error) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(c));
    // The caller's line held the start of the record; in a quoted field that spans lines the bad
    // byte can sit further down.
    line = line_;
    failedField_ = kNoField;
    if (encoding_ == refhost::TextEncoding::Windows1252) {
        error = std::string("byte ") + byte + " at column " + std::to_string(column) +
                " is no character of Windows-1252";
        return false;
    }
    error = std::string("byte ") + byte + " at column " + std::to_string(column) +
            " is not UTF-8: the file is in another encoding; for Windows-1252 or Latin-1 give "
            "--encoding windows-1252 (or latin1) to convert it";
    return false;
}

/* Called for bytes from 0x80 up, and for any byte while a UTF-8 sequence is
 * unfinished. */
bool CsvReader::Take(int c, std::string& field, int64_t& line, std::string& error) {
    if (encoding_ != refhost::TextEncoding::Utf8) {
        ++column_;
        // From 0xa0 up both encodings give a byte the code of its own value, and Latin-1 does so
        // below that too, so the table is needed just for 0x80 to 0x9f.
        if (c >= 0xa0 || encoding_ == refhost::TextEncoding::Latin1) {
            AppendUtf8(field, static_cast<uint32_t>(c));
        } else if (kWindows1252High[c - 0x80] != 0) {
            AppendUtf8(field, kWindows1252High[c - 0x80]);
        } else {
            return BadByte(c, column_, line, error);
        }
        return true;
    }
    if (sequenceLeft_ > 0) {  // a continuation byte is due
        // The lead byte is reported rather than this one, which may be a good character itself: in
        // c3 41 the letter merely shows that the sequence broke off.
        if (c < nextLow_ || c > nextHigh_) return BadByte(sequenceLead_, sequenceColumn_, line, error);
        // A narrowed range applies to the first continuation byte alone; the later ones may be
        // anything from 0x80 to 0xbf.
        nextLow_ = 0x80;
        nextHigh_ = 0xbf;
        --sequenceLeft_;
        field += static_cast<char>(c);
        return true;
    }
    ++column_;
    // The lead byte sets how many continuation bytes follow and the range of the first, which keeps out
    // overlong forms, surrogates and code points above U+10FFFF.
    int left = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) left = 1;
    else if (c == 0xe0) left = 2, low = 0xa0;
    else if (c == 0xed) left = 2, high = 0x9f;
    else if (c >= 0xe1 && c <= 0xef) left = 2;
    else if (c == 0xf0) left = 3, low = 0x90;
    else if (c >= 0xf1 && c <= 0xf3) left = 3;
    else if (c == 0xf4) left = 3, high = 0x8f;
    else return BadByte(c, column_, line, error);
    sequenceLeft_ = left;
    sequenceLead_ = c;
    sequenceColumn_ = column_;
    nextLow_ = low;
    nextHigh_ = high;
    field += static_cast<char>(c);
    return true;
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
    // The error is still empty here, which tells the caller that the input ended normally.
    if (c == std::char_traits<char>::eof()) return false;
    line = line_;
    column_ = 0;
    std::string field;
    bool quoted = false, wasQuoted = false;
    size_t recordBytes = 0;
    while ((c = input_.get()) != std::char_traits<char>::eof()) {
        // Checked before the byte is stored, so an unclosed quote cannot pull the rest of a large
        // file into memory.
        if (++recordBytes > kMaxCsvRecordBytes)
            return Fail(fields.size(), "line longer than 1048576 bytes, the limit for one record", error);
        if (field.size() > kMaxCsvFieldBytes) return Fail(fields.size(), kFieldTooLong, error);
        // An ASCII byte also goes to Take while a sequence is unfinished, so a delimiter or line
        // break cannot cut a character short unnoticed.
        if (sequenceLeft_ > 0 || c >= 0x80) {  // only bytes of characters beyond ASCII need the encoding's look
            if (wasQuoted && !quoted) return Fail(kNoField, "text after a closing quote", error);
            if (!Take(c, field, line, error)) return false;
            continue;
        }
        if (quoted) {
            if (c == '"') {
                if (input_.peek() == '"') {
                    field += '"';
                    input_.get();
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n') ++line_, column_ = 0;
                else ++column_;
                field += static_cast<char>(c);
            }
            continue;
        }
        ++column_;
        // Blanks before an opening quote are dropped, while a quote after other text is an
        // ordinary character: 5"x stays 5"x.
        if (c == '"' && !wasQuoted && field.find_first_not_of(" \t") == std::string::npos) {
            field.clear();
            quoted = wasQuoted = true;
        } else if (c == delimiter_) {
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
    // Only the end of the input gets here with a sequence open; a line break inside one has
    // already failed in Take.
    if (sequenceLeft_ > 0) return BadByte(sequenceLead_, sequenceColumn_, line, error);
    if (quoted) return Fail(kNoField, "a quoted field is not closed", error);
    // The check in the loop runs when the next byte arrives, so this one catches a field that the
    // end of the input closes.
    if (field.size() > kMaxCsvFieldBytes) return Fail(fields.size(), kFieldTooLong, error);
    fields.push_back(field);
    return true;
}

}  // namespace store_common
