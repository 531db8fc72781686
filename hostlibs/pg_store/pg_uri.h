/* PostgreSQL connection URIs as --db takes them: libpq's URI syntax,
 * postgresql:// or postgres://. The password never travels in the URI: it
 * comes from PGPASSWORD or the password file, so a URI can be shown in any
 * message as it was given. */
#ifndef HOSTLIBS_PG_STORE_PG_URI_H
#define HOSTLIBS_PG_STORE_PG_URI_H

#include <string>

namespace pg_store {

/* Whether `text` names a PostgreSQL store (starts with postgresql:// or
 * postgres://) rather than a SQLite file. */
bool IsPostgresUri(const std::string& text);

/* Checks a PostgreSQL URI: libpq must parse it, and it must hold no
 * password (in the user part, as a parameter, or any other secret libpq
 * hides, such as the client key's sslpassword). False with `error` set to a
 * one-line message that never repeats a password. */
bool CheckUri(const std::string& uri, std::string& error);

}  // namespace pg_store

#endif
