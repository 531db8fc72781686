/* The shape of a store's tables: every table of the column maps must be an
 * ordinary table whose columns have the declared types. A foreign or
 * tampered file can put a view, a virtual table or a generated column in the
 * place of a store table; each would change what a report reads, so such a
 * file is refused before anything is read from it. */
#ifndef HOSTLIBS_SQLITE_STORE_TABLE_SHAPES_H
#define HOSTLIBS_SQLITE_STORE_TABLE_SHAPES_H

#include <sqlite3.h>

#include <string>

namespace sqlite_store {

/* Checks every table of the column maps in `db`. Returns SQLITE_OK with
 * `problem` empty when all are in shape; SQLITE_OK with `problem` naming the
 * first table or column out of shape (a missing table included); or SQLite's
 * error when the schema cannot be read, with `query` the statement it came
 * in. */
int CheckTableShapes(sqlite3* db, std::string& problem, std::string& query);

/* The same for a writer: no table of the column maps has a trigger, which
 * could drop, change or add rows as they are written. */
int CheckNoTriggers(sqlite3* db, std::string& problem, std::string& query);

/* Makes a connection defensive: no change of the schema's own records, no
 * functions with side effects run from the schema (views, triggers,
 * generated columns, index expressions), no extensions loaded. */
void MakeDefensive(sqlite3* db);

}  // namespace sqlite_store

#endif
