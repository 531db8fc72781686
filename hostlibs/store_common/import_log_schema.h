/* The tables of the import log, beside the record tables in both stores:
 * one row per import (its time, table, file, the SHA-256 of the file's
 * content and the rows it added) and the key ranges of the rows it added.
 * Neither is a table a user imports into or the module reads. */
#ifndef HOSTLIBS_STORE_COMMON_IMPORT_LOG_SCHEMA_H
#define HOSTLIBS_STORE_COMMON_IMPORT_LOG_SCHEMA_H

#include <cstdint>
#include <string>
#include <vector>

namespace store_common {

const char* const kImportLogTable = "import_log";
const char* const kImportRowsTable = "import_log_rows";
/* The schema version that added the import log. */
const int32_t kImportLogVersion = 2;

/* The statements that create the import log's tables, for a SQLite store
 * (STRICT tables) or a PostgreSQL one. */
std::vector<std::string> ImportLogStatements(bool server);

}  // namespace store_common

#endif
