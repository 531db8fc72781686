/* The column maps of every table, and the schema built from them. */
#include "column_maps.h"

#include "value_parsing.h"

#include <cstddef>
#include <cstring>
#include <set>

#include "records.h"

namespace sqlite_store {
namespace {

// Holds one TableMap per table, written out as a list of columns with their kind, record column
// number, byte offset and whether an import needs them. Finish derives the select list and the
// field list from those columns, BuildTables gathers the tables, and LinkColumns then points
// byColumn at them. Tables() does this once and hands out the same vector from then on, so
// pointers to tables and columns can be kept and compared. The lookups, the check of imported
// column names and the CREATE statements all read this one description, so a changed column
// changes them together.
const ColumnKind I = ColumnKind::Int32;
const ColumnKind D = ColumnKind::Double;
const ColumnKind T = ColumnKind::Text;

/* Fills the precomputed parts of a table from its columns. */
TableMap Finish(TableMap table) {
    // LinkColumns sets only the numbers a table uses, so the other entries must already read as
    // null.
    for (const ColumnMap*& entry : table.byColumn) entry = nullptr;
    for (const ColumnMap& column : table.columns) {
        // Columns outside the record take part in import and schema but not in the select list.
        // The text columns are such, and so are both columns of items, whose select list stays
        // empty.
        if (column.column == kNotInRecord) continue;
        if (!table.selectList.empty()) table.selectList += ", ";
        table.selectList += column.name;
        // The count of fields so far is also the position in the select list, since both grow
        // together. Scopes gives "scope_id, group_value, sort_key" with fields 0, 1 and 2; its
        // name column takes no number.
        table.fields.push_back({static_cast<int>(table.fields.size()), column.offset, column.kind});
    }
    return table;
}

/* The byColumn pointers address the table's own columns, so they are set
 * once the tables stand at their final place. */
void LinkColumns(std::vector<TableMap>& tables) {
    // The initializer list in BuildTables copies each TableMap with its column vector, so pointers
    // set in Finish would address columns that are gone. Numbers outside 0 to CONDITION_COLUMNS -
    // 1 are skipped to stay inside the array.
    for (TableMap& table : tables)
        for (const ColumnMap& column : table.columns)
            if (column.column >= 0 && column.column < CONDITION_COLUMNS) table.byColumn[column.column] = &column;
}

/* Required columns must be given on import; the others default to 0. */
const bool kRequired = true, kOptional = false;

// Both columns stay out of the record, so nothing can be selected through this map; it serves the
// import and the schema.
TableMap Items() {
    return Finish({"items", 0, 0, false, "item_id",
                   {{"item_id", I, kNotInRecord, 0, kRequired}, {"name", T, kNotInRecord, 0, kOptional}},
                   {}, {}, {}, {}});
}

// The key is optional because SQLite numbers a row itself when its INTEGER PRIMARY KEY is not
// given. The index starts with item_id, by which ReadItem fetches the rows of one item.
TableMap Assignments() {
    typedef AssignmentRecord R;
    return Finish({"assignments", RECORD_ASSIGNMENT, sizeof(R), true, "assignment_id",
                   {{"assignment_id", I, 0, offsetof(R, assignmentId), kOptional},
                    {"item_id", I, 3, offsetof(R, itemId), kRequired},
                    {"requirement_set_id", I, 4, offsetof(R, requirementSetId), kRequired},
                    {"scope_id", I, 5, offsetof(R, scopeId), kRequired},
                    {"effective_time", I, 6, offsetof(R, effectiveTime), kRequired}},
                   {{"item_id", "effective_time"}}, {}, {}, {}});
}

// ReadSets looks a set up by its primary key, so no further index is needed for it.
TableMap RequirementSets() {
    typedef RequirementSetRecord R;
    return Finish({"requirement_sets", RECORD_REQUIREMENT_SET, sizeof(R), true, "requirement_set_id",
                   {{"requirement_set_id", I, 0, offsetof(R, requirementSetId), kRequired},
                    {"requirement_set_value", I, 3, offsetof(R, requirementSetValue), kOptional},
                    {"name", T, kNotInRecord, 0, kOptional}},
                   {}, {}, {}, {}});
}

// The index lets the subquery in ReadItem find an item's requirement ids without reading the table
// rows. The column numbers have gaps, such as 1 to 5, and byColumn stays null there.
TableMap Requirements() {
    typedef RequirementRecord R;
    return Finish({"requirements", RECORD_REQUIREMENT, sizeof(R), true, "requirement_id",
                   {{"requirement_id", I, 0, offsetof(R, requirementId), kRequired},
                    {"scope_id", I, 6, offsetof(R, scopeId), kRequired},
                    {"item_id", I, 7, offsetof(R, itemId), kRequired},
                    {"requirement_set_id", I, 10, offsetof(R, requirementSetId), kRequired},
                    {"first_due_offset", I, 11, offsetof(R, firstDueOffset), kOptional},
                    {"requirement_param", I, 13, offsetof(R, requirementParam), kOptional},
                    {"sampling_period", I, 14, offsetof(R, samplingPeriod), kRequired}},
                   {{"item_id", "scope_id", "requirement_set_id", "requirement_id"}}, {}, {}, {}});
}

// SQLite appends the key to every index entry, so this index holds the whole record and the
// options of a requirement can be read from it alone. A new record column ends that unless it
// joins the index.
TableMap RequirementOptions() {
    typedef RequirementOptionRecord R;
    return Finish({"requirement_options", RECORD_REQUIREMENT_OPTION, sizeof(R), true, "option_id",
                   {{"option_id", I, 0, offsetof(R, optionId), kOptional},
                    {"requirement_id", I, 3, offsetof(R, requirementId), kRequired},
                    {"option_code", I, 4, offsetof(R, optionCode), kRequired},
                    {"option_value", I, 5, offsetof(R, optionValue), kRequired}},
                   {{"requirement_id", "option_code", "option_value"}}, {}, {}, {}});
}

// As with the options, the index columns and the appended key make up the whole record.
TableMap CharacteristicLinks() {
    typedef CharacteristicLinkRecord R;
    return Finish({"characteristic_links", RECORD_CHARACTERISTIC_LINK, sizeof(R), true, "link_id",
                   {{"link_id", I, 0, offsetof(R, linkId), kOptional},
                    {"requirement_id", I, 3, offsetof(R, requirementId), kRequired},
                    {"characteristic_id", I, 4, offsetof(R, characteristicId), kRequired}},
                   {{"requirement_id", "characteristic_id"}}, {}, {}, {}});
}

// Here a double takes one column number (6, 7, 8), not two as in samples. The index matches
// AppendVersions: with scope and characteristic fixed, valid_from and the appended key already
// give its ORDER BY.
TableMap SpecLimits() {
    typedef SpecLimitRecord R;
    return Finish({"spec_limits", RECORD_SPEC_LIMIT, sizeof(R), true, "spec_limit_id",
                   {{"spec_limit_id", I, 0, offsetof(R, specLimitId), kOptional},
                    {"scope_id", I, 3, offsetof(R, scopeId), kRequired},
                    {"characteristic_id", I, 4, offsetof(R, characteristicId), kRequired},
                    {"valid_from", I, 5, offsetof(R, validFrom), kRequired},
                    {"upper_spec_limit", D, 6, offsetof(R, upperSpecLimit), kOptional},
                    {"target_value", D, 7, offsetof(R, targetValue), kOptional},
                    {"lower_spec_limit", D, 8, offsetof(R, lowerSpecLimit), kOptional},
                    {"spec_flags", I, 9, offsetof(R, specFlags), kOptional}},
                   {{"scope_id", "characteristic_id", "valid_from"}}, {}, {}, {}});
}

/* Read through the secondary limit lookup only: no record type of its own. */
TableMap SecondaryLimits() {
    // The offsets and record size are still needed, because AppendVersions reads these rows into
    // records just as it does those of spec_limits.
    typedef SecondaryLimitRecord R;
    return Finish({"secondary_limits", 0, sizeof(R), false, "secondary_limit_id",
                   {{"secondary_limit_id", I, 0, offsetof(R, secondaryLimitId), kOptional},
                    {"scope_id", I, 3, offsetof(R, scopeId), kRequired},
                    {"characteristic_id", I, 4, offsetof(R, characteristicId), kRequired},
                    {"valid_from", I, 5, offsetof(R, validFrom), kRequired},
                    {"upper_limit_a", D, 6, offsetof(R, upperLimitA), kOptional},
                    {"lower_limit_a", D, 7, offsetof(R, lowerLimitA), kOptional},
                    {"upper_limit_b", D, 8, offsetof(R, upperLimitB), kOptional},
                    {"lower_limit_b", D, 9, offsetof(R, lowerLimitB), kOptional},
                    {"upper_limit_c", D, 10, offsetof(R, upperLimitC), kOptional},
                    {"lower_limit_c", D, 11, offsetof(R, lowerLimitC), kOptional},
                    {"limit_flags", I, 12, offsetof(R, limitFlags), kOptional}},
                   {{"scope_id", "characteristic_id", "valid_from"}}, {}, {}, {}});
}

/* Column numbers of samples are their offsets in words; column 20 is the
 * deleted mark, which reports ask to be 0. */
TableMap Samples() {
    // The key is sample_id, although subgroup_id has column 0. The double at 18 fills words 18 and
    // 19, so the next column is 20. A column added to the record must join the index too, or a
    // fetch has to visit the table rows as well.
    typedef SampleRecord R;
    return Finish({"samples", RECORD_SAMPLE, sizeof(R), true, "sample_id",
                   {{"subgroup_id", I, 0, offsetof(R, subgroupId), kOptional},
                    {"sample_id", I, 1, offsetof(R, sampleId), kOptional},
                    {"sample_time", I, 3, offsetof(R, sampleTime), kRequired},
                    {"scope_id", I, 5, offsetof(R, scopeId), kRequired},
                    {"item_id", I, 6, offsetof(R, itemId), kRequired},
                    {"characteristic_id", I, 7, offsetof(R, characteristicId), kRequired},
                    {"tag", I, 16, offsetof(R, tag), kOptional},
                    {"flag", I, 17, offsetof(R, flag), kOptional},
                    {"value", D, 18, offsetof(R, value), kRequired},
                    {"deleted", I, 20, offsetof(R, deleted), kOptional},
                    {"state", I, 21, offsetof(R, state), kOptional},
                    {"kind", I, 23, offsetof(R, kind), kOptional}},
                   // Covering: a sample fetch reads the index alone, in its order.
                   {{"item_id", "characteristic_id", "scope_id", "deleted", "sample_time", "subgroup_id",
                     "sample_id", "tag", "flag", "value", "state", "kind"}},
                   {}, {}, {}});
}

// The key is required: other tables refer to scopes by this id, so an import without it is refused
// instead of letting SQLite number the rows.
TableMap Scopes() {
    typedef ScopeRecord R;
    return Finish({"scopes", RECORD_SCOPE, sizeof(R), true, "scope_id",
                   {{"scope_id", I, 0, offsetof(R, scopeId), kRequired},
                    {"group_value", I, 4, offsetof(R, groupValue), kOptional},
                    {"sort_key", I, 5, offsetof(R, sortKey), kOptional},
                    {"name", T, kNotInRecord, 0, kOptional}},
                   {{"group_value", "sort_key"}}, {}, {}, {}});
}

// group_value is column 3 here but 4 in Scopes, while sort_key is 5 in both.
TableMap Characteristics() {
    typedef CharacteristicRecord R;
    return Finish({"characteristics", RECORD_CHARACTERISTIC, sizeof(R), true, "characteristic_id",
                   {{"characteristic_id", I, 0, offsetof(R, characteristicId), kRequired},
                    {"group_value", I, 3, offsetof(R, groupValue), kOptional},
                    {"sort_key", I, 5, offsetof(R, sortKey), kOptional},
                    {"name", T, kNotInRecord, 0, kOptional}},
                   {{"group_value", "sort_key"}}, {}, {}, {}});
}

// A table left out of this list is unknown to the lookups and gets no CREATE TABLE.
std::vector<TableMap> BuildTables() {
    return {Items(),      Assignments(),     RequirementSets(), Requirements(),
            RequirementOptions(), CharacteristicLinks(), SpecLimits(), SecondaryLimits(),
            Samples(),    Scopes(),          Characteristics()};
}

/* Limit ids must be positive: a zero id reads as "no limits found". */
bool KeyMustBePositive(const TableMap& table) {
    // The tables are told by name, so a renamed limit table must be renamed here too or it loses
    // the check on its key.
    return std::strcmp(table.name, "spec_limits") == 0 || std::strcmp(table.name, "secondary_limits") == 0;
}

// Builds one column of a CREATE TABLE. A required column has no default, so an insert without it
// fails on NOT NULL. In samples, tag becomes "tag INTEGER NOT NULL DEFAULT 0 CHECK (tag BETWEEN
// -2147483648 AND 2147483647)".
std::string ColumnDefinition(const TableMap& table, const ColumnMap& column) {
    std::string sql = column.name;
    const bool isKey = std::strcmp(column.name, table.key) == 0;
    switch (column.kind) {
        case ColumnKind::Int32:
            // The type must read exactly INTEGER PRIMARY KEY: that makes the column the row id,
            // which SQLite assigns when it is left out. A default of 0 has no place there.
            sql += isKey ? " INTEGER PRIMARY KEY" : " INTEGER NOT NULL";
            if (!column.required && !isKey) sql += " DEFAULT 0";
            // SQLite integers have up to 64 bits while the records hold 32, so the check refuses
            // what would not fit.
            sql += std::string(" CHECK (") + column.name + " BETWEEN -2147483648 AND 2147483647";
            // The first AND belongs to BETWEEN; this one adds a second condition.
            if (isKey && KeyMustBePositive(table)) sql += std::string(" AND ") + column.name + " > 0";
            sql += ")";
            break;
        case ColumnKind::Double:
            sql += " REAL NOT NULL";
            if (!column.required) sql += " DEFAULT 0";
            break;
        case ColumnKind::Text:
            // `required` is not looked at here: the text columns in the maps are all optional, and
            // default to empty text instead of 0.
            sql += " TEXT NOT NULL DEFAULT ''";
            break;
    }
    return sql;
}

}  // namespace

const std::vector<TableMap>& Tables() {
    // A local static is set up once even if several threads arrive together. The vector is never
    // deleted, so pointers into it hold until the program ends, even while other statics are
    // destroyed.
    static const std::vector<TableMap>* tables = [] {
        auto* built = new std::vector<TableMap>(BuildTables());
        LinkColumns(*built);
        return built;
    }();
    return *tables;
}

// The match is exact and case-sensitive. An unknown name gives null, which ImportCsv turns into an
// error.
const TableMap* TableByName(const std::string& name) {
    for (const TableMap& table : Tables())
        if (name == table.name) return &table;
    return nullptr;
}

// items and secondary_limits both carry record type 0, so it is the flag that keeps them from
// being found by number.
const TableMap* QueryableTable(int32_t recordType) {
    for (const TableMap& table : Tables())
        if (table.queryable && table.recordType == recordType) return &table;
    return nullptr;
}

/* Looked up once: the limit lookups ask for these for every sample. */
const TableMap& SpecLimitTable() {
    // The result is dereferenced at once, so this name must stay the one given in SpecLimits().
    static const TableMap& table = *TableByName("spec_limits");
    return table;
}
const TableMap& SecondaryLimitTable() {
    static const TableMap& table = *TableByName("secondary_limits");
    return table;
}

// The result points into the table's own columns, so a column has one address, by which
// ResolveColumns spots repeats.
const ColumnMap* ColumnByName(const TableMap& table, const std::string& name) {
    for (const ColumnMap& column : table.columns)
        if (name == column.name) return &column;
    return nullptr;
}

// Turns names into columns in the order given. `columns` is appended to, not cleared, and after a
// failure keeps those resolved so far. Missing optional columns are accepted.
bool ResolveColumns(const TableMap& table, const std::vector<std::string>& names,
                    std::vector<const ColumnMap*>& columns, std::string& error) {
    std::set<const ColumnMap*> seen;
    for (const std::string& name : names) {
        const ColumnMap* column = ColumnByName(table, name);
        if (column == nullptr) {
            error = "unknown column \"" + ShownInMessage(name) + "\" in table \"" + table.name + "\"";
            return false;
        }
        // The insert yields false for a column seen before: "scope_id,tag,scope_id" fails at its
        // third name.
        if (!seen.insert(column).second) {
            error = "column \"" + ShownInMessage(name) + "\" is given twice";
            return false;
        }
        columns.push_back(column);
    }
    // Runs after all names are known, so an unknown or repeated name is reported first. Of several
    // missing columns, the first in table order is named.
    for (const ColumnMap& column : table.columns) {
        if (column.required && seen.count(&column) == 0) {
            error = "required column \"" + std::string(column.name) + "\" is missing";
            return false;
        }
    }
    return true;
}

// Each CREATE TABLE comes before the indexes on that table, so the statements must be run in this
// order.
std::vector<std::string> SchemaStatements() {
    std::vector<std::string> statements;
    for (const TableMap& table : Tables()) {
        std::string sql = std::string("CREATE TABLE ") + table.name + " (";
        for (size_t i = 0; i < table.columns.size(); ++i) {
            if (i != 0) sql += ", ";
            sql += ColumnDefinition(table, table.columns[i]);
        }
        // STRICT makes SQLite refuse a value that cannot be converted to the column's type, where
        // an ordinary table would store it as it is.
        sql += ") STRICT";
        statements.push_back(sql);
        for (const auto& index : table.indexes) {
            std::string name = std::string(table.name);
            std::string columns;
            for (const char* column : index) {
                // The columns become part of the index name, which keeps several indexes of one
                // table apart: scopes gets scopes_group_value_sort_key.
                name += std::string("_") + column;
                if (!columns.empty()) columns += ", ";
                columns += column;
            }
            statements.push_back("CREATE INDEX " + name + " ON " + table.name + " (" + columns + ")");
        }
    }
    return statements;
}

}  // namespace sqlite_store
