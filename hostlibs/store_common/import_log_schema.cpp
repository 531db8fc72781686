/* The import log's tables in either store's SQL. */
#include "import_log_schema.h"

namespace store_common {

// Builds the SQL for the import log, with each table ahead of its index so that the statements run
// in list order. Both backends get the same columns; only the type names' case and the STRICT
// suffix differ. The rows table has no primary key, so one import_id can own several key ranges.
std::vector<std::string> ImportLogStatements(bool server) {
    const std::string integer = server ? "integer" : "INTEGER", text = server ? "text" : "TEXT",
                      strict = server ? "" : " STRICT";
    return {std::string("CREATE TABLE ") + kImportLogTable + " (import_id " + integer + " PRIMARY KEY, imported_at " +
                text + " NOT NULL, table_name " + text + " NOT NULL, file_name " + text + " NOT NULL, sha256 " + text +
                " NOT NULL, row_count " + integer + " NOT NULL)" + strict,
            std::string("CREATE INDEX import_log_content ON ") + kImportLogTable + " (table_name, sha256)",
            std::string("CREATE TABLE ") + kImportRowsTable + " (import_id " + integer + " NOT NULL, first_key " +
                integer + " NOT NULL, last_key " + integer + " NOT NULL)" + strict,
            std::string("CREATE INDEX import_log_rows_import_id ON ") + kImportRowsTable + " (import_id)"};
}

}  // namespace store_common
