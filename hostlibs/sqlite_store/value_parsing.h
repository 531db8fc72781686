/* Checked conversion of text values, as a CSV holds them, to the store's
 * column types. */
#ifndef HOSTLIBS_SQLITE_STORE_VALUE_PARSING_H
#define HOSTLIBS_SQLITE_STORE_VALUE_PARSING_H

#include <cstdint>
#include <string>

namespace sqlite_store {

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

/* Text from a file as a one-line message shows it: line breaks escaped,
 * other control characters as '?', long text cut short. */
std::string ShownInMessage(const std::string& text);

}  // namespace sqlite_store

#endif
