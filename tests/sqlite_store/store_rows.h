/* One row written into a store through the StoreWriter, named columns and
 * their values, for the test fixtures and data set writers alike. */
#ifndef TESTS_SQLITE_STORE_STORE_ROWS_H
#define TESTS_SQLITE_STORE_STORE_ROWS_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "reference_host.h"

namespace differential {

/* Column name and value, as a CSV row gives them. */
typedef std::vector<std::pair<std::string, std::string>> NamedValues;

/* Inserts one row into `table`; a refused row fails the test. */
inline void InsertRow(refhost::StoreWriter& writer, const std::string& table, const NamedValues& row) {
    std::vector<std::string> columns, values;
    for (const auto& field : row) {
        columns.push_back(field.first);
        values.push_back(field.second);
    }
    std::string error;
    ASSERT_TRUE(writer.Insert(table, columns, values, error)) << table << ": " << error;
}

}  // namespace differential

#endif
