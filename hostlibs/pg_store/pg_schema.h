/* The PostgreSQL store's schema: the SQLite store's tables, columns, keys
 * and indexes, in PostgreSQL's types, and the mark that names its version. */
#ifndef HOSTLIBS_PG_STORE_PG_SCHEMA_H
#define HOSTLIBS_PG_STORE_PG_SCHEMA_H

#include <string>
#include <vector>

#include "kept_error.h"

namespace pg_store {

/* The statements that create the whole schema, the mark's row last. */
std::vector<std::string> PgSchemaStatements();

struct PgConnection;

/* Creates the schema in the transaction open on `connection` to the
 * database at `uri` (named in messages). False with `error` set when the
 * database already holds a table of ours or a statement fails; the caller
 * rolls back. */
bool CreatePgSchema(PgConnection& connection, const std::string& uri, const std::string& timeZone,
                    std::string& error);

/* Creates the schema in the empty database at `uri`, in one transaction.
 * False with `error` set when the URI is bad, the server cannot be reached
 * or the database already holds a table of ours; when the server could not
 * be reached or refused the login, `failure` (if given) keeps that error. */
bool CreatePgStore(const std::string& uri, const std::string& timeZone, std::string& error,
                   store_common::KeptError* failure = nullptr);

}  // namespace pg_store

#endif
