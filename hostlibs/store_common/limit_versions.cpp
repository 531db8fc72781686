/* Limit versions from records in their fixed layout. */
#include "limit_versions.h"

#include "records.h"

namespace store_common {

size_t ValidFromField(const TableMap& table) {
    static_assert(COL_SPEC_LIMIT_VALID_FROM == COL_SECONDARY_LIMIT_VALID_FROM, "valid_from shares its column");
    const ColumnMap* validFrom = table.byColumn[COL_SPEC_LIMIT_VALID_FROM];
    // A table with more than kMostLimitFields fields is turned away here because AppendVersion
    // writes every field into a LimitVersion without checking the index.
    if (validFrom == nullptr || table.fields.size() > kMostLimitFields) return table.fields.size();
    // byColumn gives the column's map, not its index in fields, so the two are matched by their
    // offset in the record. Without a match, i ends at the field count.
    size_t i = 0;
    while (i < table.fields.size() && table.fields[i].offset != validFrom->offset) ++i;
    return i;
}

void AppendVersionOfRecord(const TableMap& table, size_t validFromField, LimitVersions& versions,
                           const unsigned char* record) {
    AppendVersion(table, validFromField, versions, [&](size_t i, unsigned char* bytes) {
        const RecordField& field = table.fields[i];
        // Copying 8 bytes for a 4-byte field would take in whatever follows it in the record.
        std::memcpy(bytes, record + field.offset, field.kind == ColumnKind::Double ? 8 : 4);
    });
}

std::shared_ptr<LimitVersions> VersionsOfRecords(const TableMap& table, const std::vector<const unsigned char*>& records) {
    const size_t validFrom = ValidFromField(table);
    if (validFrom == table.fields.size()) return nullptr;
    std::shared_ptr<LimitVersions> versions = std::make_shared<LimitVersions>();
    // Nothing sorts here: validFrom is ascending only if the records come that way. No records
    // give an empty set, not null.
    for (const unsigned char* record : records) AppendVersionOfRecord(table, validFrom, *versions, record);
    return versions;
}

}  // namespace store_common
