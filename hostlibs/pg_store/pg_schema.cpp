/* The schema in PostgreSQL's terms. integer is PostgreSQL's 32-bit type, so
 * every integer column holds only int32 values; reals are checked finite, as
 * the SQLite store cannot hold anything else either. */
#include "pg_schema.h"

#include <cstring>

#include "column_maps.h"
#include "import_log_schema.h"
#include "pg_connection.h"
#include "pg_writer.h"

namespace pg_store {
namespace {

using store_common::ColumnKind;
using store_common::ColumnMap;
using store_common::TableMap;

// Builds one column's clause of CREATE TABLE. An optional integer key `id` whose table demands
// positive keys gives "id integer PRIMARY KEY CHECK (id > 0)"; any other optional integer column
// `n` gives "n integer NOT NULL DEFAULT 0". No column is nullable, so readers never meet a NULL in
// these tables.
std::string ColumnDefinition(const TableMap& table, const ColumnMap& column) {
    std::string sql = column.name;
    const bool isKey = std::strcmp(column.name, table.key) == 0;
    switch (column.kind) {
        case ColumnKind::Int32:
            sql += isKey ? " integer PRIMARY KEY" : " integer NOT NULL";
            // The key gets no default: a second row that left it out would repeat 0. PgWriter
            // numbers such rows itself.
            if (!column.required && !isKey) sql += " DEFAULT 0";
            if (isKey && store_common::KeyMustBePositive(table)) sql += std::string(" CHECK (") + column.name + " > 0)";
            break;
        case ColumnKind::Double:
            sql += " double precision NOT NULL";
            if (!column.required) sql += " DEFAULT 0";
            // Both bounds are strict, which shuts out the infinities. NaN fails too, because
            // PostgreSQL sorts it above every other number, so NaN < 'Infinity' is false.
            sql += std::string(" CHECK (") + column.name + " > '-Infinity' AND " + column.name + " < 'Infinity')";
            break;
        case ColumnKind::Text:
            sql += " text NOT NULL DEFAULT ''";
            break;
    }
    return sql;
}

}  // namespace

// Builds the list in the order it must run: each table before its indexes, and the mark table
// before the row inserted into it.
std::vector<std::string> PgSchemaStatements() {
    std::vector<std::string> statements;
    for (const TableMap& table : store_common::Tables()) {
        std::string sql = std::string("CREATE TABLE ") + table.name + " (";
        for (size_t i = 0; i < table.columns.size(); ++i)
            sql += (i != 0 ? ", " : "") + ColumnDefinition(table, table.columns[i]);
        statements.push_back(sql + ")");
        for (const auto& index : table.indexes) {
            std::string name = store_common::IndexName(table, index);
            // PostgreSQL keeps names to 63 bytes: a longer one is named by its table and first column.
            if (name.size() > 63) name = std::string(table.name) + "_" + index.front() + "_covering";
            statements.push_back("CREATE INDEX " + name + " ON " + table.name + " (" +
                                 store_common::IndexColumns(index) + ")");
        }
    }
    statements.push_back(store_common::SettingsTableStatement(true));
    for (const std::string& statement : store_common::ImportLogStatements(true)) statements.push_back(statement);
    statements.push_back(std::string("CREATE TABLE ") + kStoreMarkTable +
                         " (application_id integer NOT NULL, schema_version integer NOT NULL)");
    statements.push_back(std::string("INSERT INTO ") + kStoreMarkTable + " VALUES (" +
                         std::to_string(store_common::kApplicationId) + ", " +
                         std::to_string(store_common::kSchemaVersion) + ")");
    return statements;
}

// Looks for existing store tables first, so the message can name one instead of reporting a failed
// CREATE TABLE. Then it runs the statements one by one and stops at the first failure. It neither
// begins nor ends the transaction; PgWriter::Create does the former and rolls back on false.
bool CreatePgSchema(PgConnection& connection, const std::string& uri, const std::string& timeZone,
                    std::string& error) {
    Result existing = StoreTablesOf(connection, true);
    if (existing == nullptr) {
        error = uri + ": cannot create the store: " + connection.error.error().message;
        return false;
    }
    if (PQntuples(existing.get()) > 0) {
        error = uri + ": already holds a table \"" + std::string(PQgetvalue(existing.get(), 0, 0)) +
                "\" (init needs a database without the store's tables)";
        return false;
    }
    std::string problem;
    for (const std::string& statement : PgSchemaStatements()) {
        if (!Execute(connection, statement, problem)) {
            error = uri + ": cannot create the store: " + problem;
            return false;
        }
    }
    // Without a time zone no settings row is written; the settings table exists but stays empty.
    if (timeZone.empty()) return true;
    // The zone is bound as a parameter, so quotes in it cannot alter the statement. The settings
    // table was created by the loop above.
    const std::string insert =
        std::string("INSERT INTO ") + store_common::kSettingsTable + " (name, value) VALUES ($1, $2)";
    if (Run(connection, {insert, {Param::Str(store_common::kTimeZoneSetting), Param::Str(timeZone)}}) != nullptr)
        return true;
    error = uri + ": cannot create the store: " + refhost::DescribeStoreError(connection.error.error());
    return false;
}

// PgWriter::Create leaves its transaction open with the schema in it, so nothing lasts until the
// Commit here. On any failure the writer's destructor rolls back whatever is still open.
bool CreatePgStore(const std::string& uri, const std::string& timeZone, std::string& error,
                   store_common::KeptError* failure) {
    PgWriter writer;
    if (!writer.Create(uri, timeZone, error)) {
        if (failure != nullptr) *failure = writer.OpenFailure();
        return false;
    }
    std::string problem;
    if (writer.Commit(problem)) return true;
    error = uri + ": cannot create the store: " + problem;
    return false;
}

}  // namespace pg_store
