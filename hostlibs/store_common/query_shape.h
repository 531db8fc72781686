/* The shape of a query: its record type, mode and ConditionArray, the key by
 * which a store caches what it prepared or read for queries of that shape. */
#ifndef HOSTLIBS_STORE_COMMON_QUERY_SHAPE_H
#define HOSTLIBS_STORE_COMMON_QUERY_SHAPE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "record_store.h"

namespace store_common {

/* The cache key of a query's shape: the record type, the mode and the
 * conditions. */
struct QueryShape {
    int32_t recordType;
    int32_t mode;
    int32_t conditions[CONDITION_COLUMNS];
    bool operator==(const QueryShape& other) const { return std::memcmp(this, &other, sizeof other) == 0; }
    bool operator!=(const QueryShape& other) const { return !(*this == other); }
};
struct QueryShapeHash {
    size_t operator()(const QueryShape& shape) const;
};
QueryShape ShapeOf(int32_t recordType, const int32_t* conditions, int32_t mode);

}  // namespace store_common

#endif
