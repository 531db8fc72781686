/* The versions of one scope's and characteristic's limits as a store reads
 * them for the limit lookups: each version's mapped fields, 8 bytes a field
 * (an int32 in the first 4, zeros after it), in the table's field order, and
 * the time each takes effect. */
#ifndef HOSTLIBS_STORE_COMMON_LIMIT_VERSIONS_H
#define HOSTLIBS_STORE_COMMON_LIMIT_VERSIONS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "column_maps.h"

namespace store_common {

/* Limit records have at most this many mapped fields. */
const size_t kMostLimitFields = 12;

struct LimitVersion {
    unsigned char values[kMostLimitFields][8];
};

struct LimitVersions {
    std::vector<int32_t> validFrom;  // ascending, one per version
    std::vector<LimitVersion> versions;
};

/* The index of valid_from among the table's fields; the field count when the
 * table has none or more fields than a version holds. */
size_t ValidFromField(const TableMap& table);

/* Appends a version whose fields `readField(i, bytes)` writes, the i-th
 * field's value into `bytes` (zero-filled). */
template <typename ReadField>
void AppendVersion(const TableMap& table, size_t validFromField, LimitVersions& versions, ReadField&& readField) {
    versions.versions.emplace_back();
    LimitVersion& version = versions.versions.back();
    for (size_t i = 0; i < table.fields.size(); ++i) readField(i, version.values[i]);
    int32_t time;
    std::memcpy(&time, version.values[validFromField], sizeof time);
    versions.validFrom.push_back(time);
}

/* Appends the version that `record` (in the table's fixed layout) holds. */
void AppendVersionOfRecord(const TableMap& table, size_t validFromField, LimitVersions& versions,
                           const unsigned char* record);

/* The versions the records hold, in their order; null when the table has
 * no valid_from among its fields. */
std::shared_ptr<LimitVersions> VersionsOfRecords(const TableMap& table, const std::vector<const unsigned char*>& records);

}  // namespace store_common

#endif
