/* Building the demo database file. */
#ifndef SREQ_REPORT_DEMO_DATABASE_H
#define SREQ_REPORT_DEMO_DATABASE_H

#include <string>

namespace sreq {

/* Creates the demo database at `path`, which must not exist. A store file is
 * built under a temporary name beside it and moved into place only when
 * complete; a PostgreSQL database gets its tables and rows in one
 * transaction. Either way `path` never names a half-built store.
 * `failedInTheStore` tells a failure of the store itself (a full disk, an
 * I/O error, a server that failed) from one of the user's making. */
bool CreateDemoDatabase(const std::string& path, std::string& error, bool* failedInTheStore = nullptr);

}  // namespace sreq

#endif
