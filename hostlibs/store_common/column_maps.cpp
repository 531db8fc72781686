/* The column maps of every table, and the schema built from them. */
#include "column_maps.h"

#include "value_parsing.h"

#include <cstddef>
#include <cstring>
#include <set>
#include <type_traits>

#include "records.h"

namespace store_common {
namespace {

const ColumnKind T = ColumnKind::Text;

/* A column of the record layout: its number and offset come from the layouts,
 * its kind from the field's type, and what a column map relies on is checked
 * at compile time. */
template <typename Record, typename Field, size_t Offset, int32_t Column>
constexpr ColumnMap RecordColumn(const char* name, bool required) {
    // The kind below is chosen between these two types only. A field of another type would be
    // taken for an Int32 and accessed with the wrong width.
    static_assert(std::is_same<Field, int32_t>::value || std::is_same<Field, double>::value,
                  "a mapped field is an int32 or a double");
    // LinkColumns uses the number as an index into byColumn.
    static_assert(Column >= 0 && Column < CONDITION_COLUMNS, "a mapped column is a ConditionArray index");
    // The end of the field counts, not just its start: an 8-byte field at offset 8 needs a record
    // of at least 16 bytes.
    static_assert(Offset + sizeof(Field) <= sizeof(Record), "a mapped field lies inside its record");
    return {name, std::is_same<Field, double>::value ? ColumnKind::Double : ColumnKind::Int32, Column, Offset,
            required};
}
// A macro, because decltype and offsetof need the name of the field itself. Offset and column
// number become template arguments, which is what lets RecordColumn check them at compile time.
#define IN_RECORD(Record, field, column, name, required) \
    RecordColumn<Record, decltype(Record::field), offsetof(Record, field), column>(name, required)

/* A column kept beside the record, a name say. */
ColumnMap NotInRecord(const char* name, ColumnKind kind, bool required) {
    // The offset 0 is a filler and does not mean the first field of a record; Finish leaves such a
    // column out before an offset is used.
    return {name, kind, kNotInRecord, 0, required};
}

/* Fills the precomputed parts of a table from its columns. */
TableMap Finish(TableMap table) {
    // Null marks a column number the table does not map. The entries are set later by LinkColumns,
    // not here, because the table is still to be copied.
    for (const ColumnMap*& entry : table.byColumn) entry = nullptr;
    for (const ColumnMap& column : table.columns) {
        // Leaving these out of both lists keeps them in step: the position of a column in
        // selectList is the index stored in its field entry.
        if (column.column == kNotInRecord) continue;
        if (!table.selectList.empty()) table.selectList += ", ";
        table.selectList += column.name;
        // The size before the push is the index, so the first mapped column gets 0. For
        // requirement_sets the list is "requirement_set_id, requirement_set_value" with the
        // indexes 0 and 1, and name appears in neither.
        table.fields.push_back({static_cast<int>(table.fields.size()), column.offset, column.kind});
    }
    return table;
}

/* The byColumn pointers address the table's own columns, so they are set
 * once the tables stand at their final place. */
void LinkColumns(std::vector<TableMap>& tables) {
    // Copying a table afterwards would leave the copy's byColumn pointing into the columns of the
    // table it came from. If two columns of a table had the same number, the later one would win.
    for (TableMap& table : tables)
        for (const ColumnMap& column : table.columns)
            if (column.column >= 0 && column.column < CONDITION_COLUMNS) table.byColumn[column.column] = &column;
}

/* Required columns must be given on import; the others default to 0. */
const bool kRequired = true, kOptional = false;

// No column lies in a record, so the select list and the field list stay empty and the record size
// is 0. The table is not queryable; it is reached by name. The empty braces at the end of each
// table are the parts that Finish and LinkColumns fill, preceded by the indexes, of which this
// table has none.
TableMap Items() {
    return Finish({"items", 0, 0, false, "item_id",
                   {NotInRecord("item_id", ColumnKind::Int32, kRequired), NotInRecord("name", T, kOptional)},
                   {}, {}, {}, {}});
}

// The key is optional on import: SQLite assigns an INTEGER PRIMARY KEY that an insert leaves out,
// so ColumnDefinition gives it no default. The other four columns have to be given.
TableMap Assignments() {
    typedef AssignmentRecord R;
    return Finish({"assignments", RECORD_ASSIGNMENT, sizeof(R), true, "assignment_id",
                   {IN_RECORD(R, assignmentId, COL_ASSIGNMENT_ID, "assignment_id", kOptional),
                    IN_RECORD(R, itemId, COL_ASSIGNMENT_ITEM, "item_id", kRequired),
                    IN_RECORD(R, requirementSetId, COL_ASSIGNMENT_REQUIREMENT_SET, "requirement_set_id", kRequired),
                    IN_RECORD(R, scopeId, COL_ASSIGNMENT_SCOPE, "scope_id", kRequired),
                    IN_RECORD(R, effectiveTime, COL_ASSIGNMENT_EFFECTIVE_TIME, "effective_time", kRequired)},
                   // The assignment in force at a time is the latest at or before it: the second
                   // index gives that order (the latest first, ties by id) without a sort.
                   {{"item_id", "effective_time"}, {"item_id", "effective_time DESC", "assignment_id"}}, {}, {}, {}});
}

// The name is a column of the store only: it can be imported, but the select list and the record
// do not hold it.
TableMap RequirementSets() {
    typedef RequirementSetRecord R;
    return Finish({"requirement_sets", RECORD_REQUIREMENT_SET, sizeof(R), true, "requirement_set_id",
                   {IN_RECORD(R, requirementSetId, COL_REQUIREMENT_SET_ID, "requirement_set_id", kRequired),
                    IN_RECORD(R, requirementSetValue, COL_REQUIREMENT_SET_VALUE, "requirement_set_value", kOptional),
                    NotInRecord("name", T, kOptional)},
                   {}, {}, {}, {}});
}

// Here the key must be given, as options and characteristic links name a requirement by it. The
// index starts with item_id and scope_id, the two columns by which the store check looks for the
// requirement of a sample.
TableMap Requirements() {
    typedef RequirementRecord R;
    return Finish({"requirements", RECORD_REQUIREMENT, sizeof(R), true, "requirement_id",
                   {IN_RECORD(R, requirementId, COL_REQUIREMENT_ID, "requirement_id", kRequired),
                    IN_RECORD(R, scopeId, COL_REQUIREMENT_SCOPE, "scope_id", kRequired),
                    IN_RECORD(R, itemId, COL_REQUIREMENT_ITEM, "item_id", kRequired),
                    IN_RECORD(R, requirementSetId, COL_REQUIREMENT_SET, "requirement_set_id", kRequired),
                    IN_RECORD(R, firstDueOffset, COL_REQUIREMENT_FIRST_DUE_OFFSET, "first_due_offset", kOptional),
                    IN_RECORD(R, requirementParam, COL_REQUIREMENT_PARAM, "requirement_param", kOptional),
                    IN_RECORD(R, samplingPeriod, COL_REQUIREMENT_SAMPLING_PERIOD, "sampling_period", kRequired)},
                   {{"item_id", "scope_id", "requirement_set_id", "requirement_id"}}, {}, {}, {}});
}

// The index holds all columns except the key, and SQLite stores the rowid, which option_id is, in
// each index entry. The options of a requirement can thus be read from the index alone.
TableMap RequirementOptions() {
    typedef RequirementOptionRecord R;
    return Finish({"requirement_options", RECORD_REQUIREMENT_OPTION, sizeof(R), true, "option_id",
                   {IN_RECORD(R, optionId, COL_OPTION_ID, "option_id", kOptional),
                    IN_RECORD(R, requirementId, COL_OPTION_REQUIREMENT, "requirement_id", kRequired),
                    IN_RECORD(R, optionCode, COL_OPTION_CODE, "option_code", kRequired),
                    IN_RECORD(R, optionValue, COL_OPTION_VALUE, "option_value", kRequired)},
                   {{"requirement_id", "option_code", "option_value"}}, {}, {}, {}});
}

// As with the options, the index together with the rowid holds the whole row, so the
// characteristics of a requirement can be read without the table.
TableMap CharacteristicLinks() {
    typedef CharacteristicLinkRecord R;
    return Finish({"characteristic_links", RECORD_CHARACTERISTIC_LINK, sizeof(R), true, "link_id",
                   {IN_RECORD(R, linkId, COL_LINK_ID, "link_id", kOptional),
                    IN_RECORD(R, requirementId, COL_LINK_REQUIREMENT, "requirement_id", kRequired),
                    IN_RECORD(R, characteristicId, COL_LINK_CHARACTERISTIC, "characteristic_id", kRequired)},
                   {{"requirement_id", "characteristic_id"}}, {}, {}, {}});
}

// A limit left out on import is stored as 0, not as NULL, so the limit column alone does not tell
// a limit of 0 from one that was not given. In the index valid_from follows the two id columns, so
// the rows of one scope and characteristic stand in order of time.
TableMap SpecLimits() {
    typedef SpecLimitRecord R;
    return Finish({"spec_limits", RECORD_SPEC_LIMIT, sizeof(R), true, "spec_limit_id",
                   {IN_RECORD(R, specLimitId, COL_SPEC_LIMIT_ID, "spec_limit_id", kOptional),
                    IN_RECORD(R, scopeId, COL_SPEC_LIMIT_SCOPE, "scope_id", kRequired),
                    IN_RECORD(R, characteristicId, COL_SPEC_LIMIT_CHARACTERISTIC, "characteristic_id", kRequired),
                    IN_RECORD(R, validFrom, COL_SPEC_LIMIT_VALID_FROM, "valid_from", kRequired),
                    IN_RECORD(R, upperSpecLimit, COL_SPEC_LIMIT_UPPER, "upper_spec_limit", kOptional),
                    IN_RECORD(R, targetValue, COL_SPEC_LIMIT_TARGET, "target_value", kOptional),
                    IN_RECORD(R, lowerSpecLimit, COL_SPEC_LIMIT_LOWER, "lower_spec_limit", kOptional),
                    IN_RECORD(R, specFlags, COL_SPEC_LIMIT_FLAGS, "spec_flags", kOptional)},
                   {{"scope_id", "characteristic_id", "valid_from"}}, {}, {}, {}});
}

/* Read through the secondary limit lookup only: no record type of its own. */
TableMap SecondaryLimits() {
    // The record struct still supplies offsets and field types, although the table is not
    // queryable: QueryableTable passes over it, and SecondaryLimitTable is the way to it.
    typedef SecondaryLimitRecord R;
    return Finish({"secondary_limits", 0, sizeof(R), false, "secondary_limit_id",
                   {IN_RECORD(R, secondaryLimitId, COL_SECONDARY_LIMIT_ID, "secondary_limit_id", kOptional),
                    IN_RECORD(R, scopeId, COL_SECONDARY_LIMIT_SCOPE, "scope_id", kRequired),
                    IN_RECORD(R, characteristicId, COL_SECONDARY_LIMIT_CHARACTERISTIC, "characteristic_id", kRequired),
                    IN_RECORD(R, validFrom, COL_SECONDARY_LIMIT_VALID_FROM, "valid_from", kRequired),
                    IN_RECORD(R, upperLimitA, COL_SECONDARY_UPPER_A, "upper_limit_a", kOptional),
                    IN_RECORD(R, lowerLimitA, COL_SECONDARY_LOWER_A, "lower_limit_a", kOptional),
                    IN_RECORD(R, upperLimitB, COL_SECONDARY_UPPER_B, "upper_limit_b", kOptional),
                    IN_RECORD(R, lowerLimitB, COL_SECONDARY_LOWER_B, "lower_limit_b", kOptional),
                    IN_RECORD(R, upperLimitC, COL_SECONDARY_UPPER_C, "upper_limit_c", kOptional),
                    IN_RECORD(R, lowerLimitC, COL_SECONDARY_LOWER_C, "lower_limit_c", kOptional),
                    IN_RECORD(R, limitFlags, COL_SECONDARY_LIMIT_FLAGS, "limit_flags", kOptional)},
                   {{"scope_id", "characteristic_id", "valid_from"}}, {}, {}, {}});
}

/* The deleted mark is a column of its own, which reports ask to be 0. */
TableMap Samples() {
    // The key sample_id is the second column; ColumnDefinition finds the key by name, so the
    // position does not matter. The order of the columns sets the order of the select list, while
    // the index has an order of its own. A column added to the record has to join the index too,
    // or a fetch that selects it must go to the table as well.
    typedef SampleRecord R;
    return Finish({"samples", RECORD_SAMPLE, sizeof(R), true, "sample_id",
                   {IN_RECORD(R, subgroupId, COL_SAMPLE_SUBGROUP, "subgroup_id", kOptional),
                    IN_RECORD(R, sampleId, COL_SAMPLE_ID, "sample_id", kOptional),
                    IN_RECORD(R, sampleTime, COL_SAMPLE_TIME, "sample_time", kRequired),
                    IN_RECORD(R, scopeId, COL_SAMPLE_SCOPE, "scope_id", kRequired),
                    IN_RECORD(R, itemId, COL_SAMPLE_ITEM, "item_id", kRequired),
                    IN_RECORD(R, characteristicId, COL_SAMPLE_CHARACTERISTIC, "characteristic_id", kRequired),
                    IN_RECORD(R, tag, COL_SAMPLE_TAG, "tag", kOptional),
                    IN_RECORD(R, flag, COL_SAMPLE_FLAG, "flag", kOptional),
                    IN_RECORD(R, value, COL_SAMPLE_VALUE, "value", kRequired),
                    IN_RECORD(R, deleted, COL_SAMPLE_DELETED, "deleted", kOptional),
                    IN_RECORD(R, state, COL_SAMPLE_STATE, "state", kOptional),
                    IN_RECORD(R, kind, COL_SAMPLE_KIND, "kind", kOptional)},
                   // Covering: a sample fetch reads the index alone, in its order.
                   {{"item_id", "characteristic_id", "scope_id", "deleted", "sample_time", "subgroup_id",
                     "sample_id", "tag", "flag", "value", "state", "kind"}},
                   {}, {}, {}});
}

// COL_LIST_SORT_KEY is also used by Characteristics. That causes no clash, since each table has
// its own byColumn. The index gives the scopes of one group in order of sort_key.
TableMap Scopes() {
    typedef ScopeRecord R;
    return Finish({"scopes", RECORD_SCOPE, sizeof(R), true, "scope_id",
                   {IN_RECORD(R, scopeId, COL_SCOPE_ID, "scope_id", kRequired),
                    IN_RECORD(R, groupValue, COL_SCOPE_GROUP, "group_value", kOptional),
                    IN_RECORD(R, sortKey, COL_LIST_SORT_KEY, "sort_key", kOptional),
                    NotInRecord("name", T, kOptional)},
                   {{"group_value", "sort_key"}}, {}, {}, {}});
}

// Built like Scopes, with the group value and sort key indexed together, so that one group can be
// read in list order without a sort.
TableMap Characteristics() {
    typedef CharacteristicRecord R;
    return Finish({"characteristics", RECORD_CHARACTERISTIC, sizeof(R), true, "characteristic_id",
                   {IN_RECORD(R, characteristicId, COL_CHARACTERISTIC_ID, "characteristic_id", kRequired),
                    IN_RECORD(R, groupValue, COL_CHARACTERISTIC_GROUP, "group_value", kOptional),
                    IN_RECORD(R, sortKey, COL_LIST_SORT_KEY, "sort_key", kOptional),
                    NotInRecord("name", T, kOptional)},
                   {{"group_value", "sort_key"}}, {}, {}, {}});
}

// This order is the order of Tables(), and so of the schema statements, of TableNames and of the
// store check's findings. A table left out here would be found by no lookup.
std::vector<TableMap> BuildTables() {
    return {Items(),      Assignments(),     RequirementSets(), Requirements(),
            RequirementOptions(), CharacteristicLinks(), SpecLimits(), SecondaryLimits(),
            Samples(),    Scopes(),          Characteristics()};
}

// Builds one column of a CREATE TABLE statement for SQLite. The key of items becomes "item_id
// INTEGER PRIMARY KEY CHECK (item_id BETWEEN -2147483648 AND 2147483647)"; an optional integer
// that is no key gets NOT NULL DEFAULT 0 before its check.
std::string ColumnDefinition(const TableMap& table, const ColumnMap& column) {
    std::string sql = column.name;
    const bool isKey = std::strcmp(column.name, table.key) == 0;
    sql += std::string(" ") + DeclaredType(column.kind);
    switch (column.kind) {
        case ColumnKind::Int32:
            // The key goes without NOT NULL, since SQLite replaces a NULL in an INTEGER PRIMARY
            // KEY by a new number.
            sql += isKey ? " PRIMARY KEY" : " NOT NULL";
            // No default for the key, whose values must differ from row to row.
            if (!column.required && !isKey) sql += " DEFAULT 0";
            // A SQLite INTEGER holds 64 bits but the record field only 32. The check makes the
            // store refuse 2147483648, which would not fit the field.
            sql += std::string(" CHECK (") + column.name + " BETWEEN -2147483648 AND 2147483647";
            // BETWEEN takes the first AND for its range, so this one adds a second condition: for
            // spec_limits, spec_limit_id must also be above 0.
            if (isKey && KeyMustBePositive(table)) sql += std::string(" AND ") + column.name + " > 0";
            sql += ")";
            break;
        case ColumnKind::Double:
            sql += " NOT NULL";
            if (!column.required) sql += " DEFAULT 0";
            break;
        case ColumnKind::Text:
            // The required flag is not looked at here; the text columns of the maps are all
            // optional, and one left out becomes an empty string rather than NULL.
            sql += " NOT NULL DEFAULT ''";
            break;
    }
    return sql;
}

}  // namespace

// The names must be among the few types that a STRICT table of SQLite accepts, as ColumnDefinition
// puts them into such tables.
const char* DeclaredType(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Int32: return "INTEGER";
        case ColumnKind::Double: return "REAL";
        case ColumnKind::Text: return "TEXT";
    }
    return "";
}

// Decided by the table's name, so renaming either limit table means changing it here as well as in
// its map and its lookup function.
bool KeyMustBePositive(const TableMap& table) {
    return std::strcmp(table.name, "spec_limits") == 0 || std::strcmp(table.name, "secondary_limits") == 0;
}

const std::vector<TableMap>& Tables() {
    // Built once, on the first call, and never freed, so pointers to tables and columns stay valid
    // until the process ends, even in destructors of static objects.
    static const std::vector<TableMap>* tables = [] {
        auto* built = new std::vector<TableMap>(BuildTables());
        // Only now do the tables stand where they stay; the list in BuildTables was copied into
        // the vector.
        LinkColumns(*built);
        return built;
    }();
    return *tables;
}

// The comparison is exact, including upper and lower case. Null means an unknown table, which
// callers have to check.
const TableMap* TableByName(const std::string& name) {
    for (const TableMap& table : Tables())
        if (name == table.name) return &table;
    return nullptr;
}

// The queryable flag is tested as well as the number, because items and secondary_limits both
// carry the filler 0 as their record type and must not be found by it.
const TableMap* QueryableTable(int32_t recordType) {
    for (const TableMap& table : Tables())
        if (table.queryable && table.recordType == recordType) return &table;
    return nullptr;
}

/* Looked up once: the limit lookups ask for these for every sample. */
const TableMap& SpecLimitTable() {
    // The result of the lookup is dereferenced unchecked, so the name has to match the one in
    // SpecLimits().
    static const TableMap& table = *TableByName("spec_limits");
    return table;
}
const TableMap& SecondaryLimitTable() {
    // The same condition holds here for the name in SecondaryLimits().
    static const TableMap& table = *TableByName("secondary_limits");
    return table;
}

const ColumnMap* ColumnByName(const TableMap& table, const std::string& name) {
    for (const ColumnMap& column : table.columns)
        if (name == column.name) return &column;
    return nullptr;
}

// The resolved columns are appended in the order of the names, so that values given in that order
// belong to them. The vector is not cleared first, and after a failure it may hold the columns
// resolved so far. The pointers address the table's own columns, so the table must outlive them.
bool ResolveColumns(const TableMap& table, const std::vector<std::string>& names,
                    std::vector<const ColumnMap*>& columns, std::string& error) {
    // Pointers are enough to recognise a column, as ColumnByName returns the address of the one
    // entry in the table.
    std::set<const ColumnMap*> seen;
    for (const std::string& name : names) {
        const ColumnMap* column = ColumnByName(table, name);
        if (column == nullptr) {
            error = "unknown column \"" + ShownInMessage(name) + "\" in table \"" + table.name + "\"";
            return false;
        }
        if (!seen.insert(column).second) {
            error = "column \"" + ShownInMessage(name) + "\" is given twice";
            return false;
        }
        columns.push_back(column);
    }
    // Runs after all names are resolved, so an unknown or repeated name is reported before a
    // missing one. The first gap in table order is named: for assignments with item_id alone that
    // is requirement_set_id, since assignment_id is optional.
    for (const ColumnMap& column : table.columns) {
        if (column.required && seen.count(&column) == 0) {
            error = "required column \"" + std::string(column.name) + "\" is missing";
            return false;
        }
    }
    return true;
}

// Each table is followed at once by its indexes, because an index can only be created on a table
// that exists. The settings table is not part of the list; it has its own function.
std::vector<std::string> SchemaStatements() {
    std::vector<std::string> statements;
    for (const TableMap& table : Tables()) {
        std::string sql = std::string("CREATE TABLE ") + table.name + " (";
        for (size_t i = 0; i < table.columns.size(); ++i) {
            if (i != 0) sql += ", ";
            sql += ColumnDefinition(table, table.columns[i]);
        }
        // STRICT makes SQLite refuse a value that cannot be converted to the column's type,
        // instead of storing it as it is.
        sql += ") STRICT";
        statements.push_back(sql);
        for (const auto& index : table.indexes) statements.push_back(CreateIndexSql(table, index));
    }
    return statements;
}

std::string CreateIndexSql(const TableMap& table, const std::vector<const char*>& index) {
    return "CREATE INDEX " + IndexName(table, index) + " ON " + table.name + " (" + IndexColumns(index) + ")";
}

// Table and columns joined by underscores. The second index of assignments becomes
// "assignments_item_id_effective_time_desc_assignment_id", distinct from the first,
// "assignments_item_id_effective_time".
std::string IndexName(const TableMap& table, const std::vector<const char*>& index) {
    std::string name = table.name;
    for (const char* column : index) {
        std::string part = column;
        // The space before DESC could not stand in an unquoted name. The size test comes first
        // because size() - 5 would wrap around for a shorter name.
        if (part.size() > 5 && part.compare(part.size() - 5, 5, " DESC") == 0) part.replace(part.size() - 5, 5, "_desc");
        name += "_" + part;
    }
    return name;
}

// An entry goes in unchanged, so a DESC after the column name takes effect as the sort order in
// the CREATE INDEX statement.
std::string IndexColumns(const std::vector<const char*>& index) {
    std::string columns;
    for (const char* column : index) columns += (columns.empty() ? "" : ", ") + std::string(column);
    return columns;
}

std::string SettingsTableStatement(bool server) {
    // The server's form does without STRICT, a table option of SQLite that PostgreSQL does not
    // know.
    return std::string("CREATE TABLE ") + kSettingsTable +
           (server ? " (name text PRIMARY KEY, value text NOT NULL)" : " (name TEXT PRIMARY KEY, value TEXT NOT NULL) STRICT");
}

}  // namespace store_common
