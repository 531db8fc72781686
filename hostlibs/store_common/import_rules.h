/* What an imported CSV row becomes in the store: the text forms a column
 * takes besides plain decimal (times, durations, bit sets), the data model's
 * rules for fields left blank, and the references between tables that an
 * import checks once it has loaded. */
#ifndef HOSTLIBS_STORE_COMMON_IMPORT_RULES_H
#define HOSTLIBS_STORE_COMMON_IMPORT_RULES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "column_maps.h"

namespace store_common {

/* How a column's field may be written in a CSV. */
enum class ImportForm {
    Plain,     // as the column's type reads it
    Time,      // ISO-8601 (with Z, an offset or neither: UTC) or seconds since 2000-01-01
    Duration,  // seconds, or a number with a unit: 30s, 15m, 2h, 1d (also 1h30m)
    Bits,      // decimal or 0x.. hex, up to 32 bits
};

ImportForm FormOf(const ColumnMap& column);

/* One field in its import form to the decimal text the store writer reads;
 * blank stays blank. False with `problem` saying what is wrong. */
bool ConvertField(ImportForm form, const std::string& text, std::string& converted, std::string& problem);

/* A row as named columns and their values (decimal text after ConvertField). */
struct ImportRow {
    std::vector<std::string> columns;
    std::vector<std::string> values;
};

/* Gives the key a new row of the table would get; false with `error`. */
using NextKeySource = std::function<bool(int32_t& key, std::string& error)>;

/* The data model's rules for one row of `table`:
 * - samples: an explicit subgroup_id of 0 is refused (the count takes
 *   subgroup 0 for the one before the first sample); a blank one gives the
 *   sample a subgroup of its own, its sample_id (a blank sample_id then takes
 *   the key `nextSampleId` gives).
 * - spec_limits, secondary_limits: with the flags column blank or left out,
 *   exactly the limits the row gives are enabled.
 * Columns the rules fill in are added to the row. False with `error`. */
bool ApplyImportRules(const TableMap& table, ImportRow& row, const NextKeySource& nextSampleId, std::string& error);

/* A column whose ids should name rows of another table. */
struct Reference {
    const char* column;
    const char* definingTable;
    const char* definingKey;
};

/* The references of the rows of `table`; none for tables that name nothing. */
std::vector<Reference> ReferencesOf(const std::string& table);

/* The SQL of the two questions about the rows of `table` whose `reference`
 * names no row: the count of those rows and of their distinct ids, and the
 * first five of those ids in order. Every name in it comes from the maps,
 * never from a file. */
struct UndefinedReferenceSql {
    std::string counts, firstIds;
};
UndefinedReferenceSql UndefinedReferenceQueries(const std::string& table, const Reference& reference);

}  // namespace store_common

#endif
