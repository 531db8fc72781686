/* The column maps of the record store: for every table, its SQL columns and,
 * for those that belong to a fixed record layout, the column number that a
 * ConditionArray addresses, the byte offset and the width in the record. This
 * one table drives the schema, the serialisation of rows into records, the
 * translation of conditions into SQL and the checking of imported values. */
#ifndef HOSTLIBS_STORE_COMMON_COLUMN_MAPS_H
#define HOSTLIBS_STORE_COMMON_COLUMN_MAPS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "record_store.h"

namespace store_common {

enum class ColumnKind { Int32, Double, Text };

/* A column that is not part of the record layout (a name, say). */
const int32_t kNotInRecord = -1;

struct ColumnMap {
    const char* name;      // SQL column name, snake_case
    ColumnKind kind;
    int32_t column;        // ConditionArray index; kNotInRecord for columns outside the record
    size_t offset;         // byte offset in the record (columns in the record only)
    bool required;         // an import must give it
};

/* A field to copy from result column `resultIndex` into the record. */
struct RecordField {
    int resultIndex;
    size_t offset;
    ColumnKind kind;
};

struct TableMap {
    const char* name;
    int32_t recordType;   // 0 for tables without a record type of the host
    size_t recordBytes;   // 0 for tables without a record layout
    bool queryable;       // reachable through QueryRecords
    const char* key;      // primary key column; ties of every ordering are broken by it
    std::vector<ColumnMap> columns;
    std::vector<std::vector<const char*>> indexes;  // column lists of the secondary indexes ("time DESC" orders down)
    /* Precomputed from `columns`: */
    std::string selectList;           // the record columns, comma-separated, in `fields` order
    std::vector<RecordField> fields;  // one per record column, by result index
    const ColumnMap* byColumn[CONDITION_COLUMNS];  // ConditionArray index -> column, or null
};

/* The schema version this program writes and reads. Version 2 added the
 * import log (import_log_schema.h) and the store's settings (its plant
 * time zone); the first import into a store of version 1 adds both
 * (MigrationStatements), and such a store holds no settings until then. */
const int32_t kSchemaVersion = 2;

/* The store's settings, by name, in both backends: a table of its own
 * beside the record tables, not one a user imports into. */
const char* const kSettingsTable = "store_settings";
const char* const kTimeZoneSetting = "time_zone";
/* The statement that creates it, in a SQLite store (a STRICT table) or a PostgreSQL one. */
std::string SettingsTableStatement(bool server);
/* PRAGMA application_id of our stores ("SREQ"). */
const int32_t kApplicationId = 0x53524551;

const std::vector<TableMap>& Tables();
/* A secondary index of `table`: its name ("assignments_item_id_effective_time_desc_assignment_id":
 * the table and its columns, a descending column with "_desc"), and its column list for CREATE INDEX.
 * The same for every backend. */
std::string IndexName(const TableMap& table, const std::vector<const char*>& index);
std::string IndexColumns(const std::vector<const char*>& index);
/* The CREATE INDEX statement of a secondary index of `table`. */
std::string CreateIndexSql(const TableMap& table, const std::vector<const char*>& index);
/* The SQL type a column of this kind is declared with. */
const char* DeclaredType(ColumnKind kind);
/* Whether the table's key must be positive: a limit id of 0 reads as "no
 * limits found". */
bool KeyMustBePositive(const TableMap& table);
const TableMap* TableByName(const std::string& name);
/* The table of a record type that QueryRecords may read; null otherwise. */
const TableMap* QueryableTable(int32_t recordType);
const TableMap& SpecLimitTable();
const TableMap& SecondaryLimitTable();
const ColumnMap* ColumnByName(const TableMap& table, const std::string& name);

/* The columns of `names` in `table`, each named once, with every required
 * column among them; false with `error` naming the first problem. */
bool ResolveColumns(const TableMap& table, const std::vector<std::string>& names,
                    std::vector<const ColumnMap*>& columns, std::string& error);

/* The statements that create the whole schema, in order. */
std::vector<std::string> SchemaStatements();

}  // namespace store_common

#endif
