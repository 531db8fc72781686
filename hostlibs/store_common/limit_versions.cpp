/* Limit versions from records in their fixed layout. */
#include "limit_versions.h"

#include "records.h"

namespace store_common {

size_t ValidFromField(const TableMap& table) {
    static_assert(COL_SPEC_LIMIT_VALID_FROM == COL_SECONDARY_LIMIT_VALID_FROM, "valid_from shares its column");
    const ColumnMap* validFrom = table.byColumn[COL_SPEC_LIMIT_VALID_FROM];
    if (validFrom == nullptr || table.fields.size() > kMostLimitFields) return table.fields.size();
    size_t i = 0;
    while (i < table.fields.size() && table.fields[i].offset != validFrom->offset) ++i;
    return i;
}

void AppendVersionOfRecord(const TableMap& table, size_t validFromField, LimitVersions& versions,
                           const unsigned char* record) {
    AppendVersion(table, validFromField, versions, [&](size_t i, unsigned char* bytes) {
        const RecordField& field = table.fields[i];
        std::memcpy(bytes, record + field.offset, field.kind == ColumnKind::Double ? 8 : 4);
    });
}

}  // namespace store_common
