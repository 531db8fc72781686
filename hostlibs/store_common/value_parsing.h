/* Checked conversion of text values, as a CSV holds them, to the store's
 * column types. */
#ifndef HOSTLIBS_STORE_COMMON_VALUE_PARSING_H
#define HOSTLIBS_STORE_COMMON_VALUE_PARSING_H

#include <cstdint>
#include <string>

#include "column_maps.h"

namespace store_common {

/* Whether a field holds nothing but blanks: an optional column left at its
 * default. */
bool IsBlank(const std::string& text);
/* The text without the blanks around it. */
std::string Trimmed(const std::string& text);

/* A whole decimal integer in the int32 range; surrounding blanks allowed.
 * On failure `problem` says what is wrong ("is not an integer", ...). */
bool ParseInt32(const std::string& text, int32_t& value, std::string& problem);
/* A whole finite decimal number; surrounding blanks allowed. */
bool ParseFiniteDouble(const std::string& text, double& value, std::string& problem);

/* A value checked against its column: text of at most a million bytes, an
 * int32 or a finite real, the number in `integer` or `real`. False with
 * `error` naming the column and the value as a message shows it. */
struct ColumnValue {
    int32_t integer = 0;
    double real = 0;
};
bool CheckColumnValue(const ColumnMap& column, const std::string& text, ColumnValue& value, std::string& error);
/* The message for `text` refused in `column`: 'column "value": "abc" is not a
 * number'. */
std::string BadValue(const ColumnMap& column, const std::string& text, const std::string& problem);

/* Text from a file as a one-line message shows it: line breaks escaped,
 * other control characters as '?', long text cut short. */
std::string ShownInMessage(const std::string& text);

}  // namespace store_common

#endif
