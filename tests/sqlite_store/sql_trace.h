/* Every SQL statement that any SQLite connection of this process runs, as
 * its text with parameters unexpanded. Installed before the first
 * connection opens. */
#ifndef TESTS_SQLITE_STORE_SQL_TRACE_H
#define TESTS_SQLITE_STORE_SQL_TRACE_H

#include <string>
#include <vector>

namespace sqltrace {

void Install();
std::vector<std::string> Statements();
void Clear();

}  // namespace sqltrace

#endif
