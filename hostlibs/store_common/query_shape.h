/* The shape of a query: its record type, mode and ConditionArray, the key by
 * which a store caches what it prepared or read for queries of that shape. */
#ifndef HOSTLIBS_STORE_COMMON_QUERY_SHAPE_H
#define HOSTLIBS_STORE_COMMON_QUERY_SHAPE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>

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

/* What a store made of each query shape (a prepared statement, a plan),
 * for more shapes than a report asks; a caller that asks for more only
 * makes the cache start over. */
template <typename Query>
class ShapeCache {
public:
    static const size_t kMostShapes = 256;
    Query* Find(const QueryShape& shape) {
        auto found = queries_.find(shape);
        return found != queries_.end() ? &found->second : nullptr;
    }
    bool Full() const { return queries_.size() >= kMostShapes; }
    Query& Keep(const QueryShape& shape, const Query& query) { return queries_.emplace(shape, query).first->second; }
    /* Hands every query to `forget` (which frees what it holds), then forgets them. */
    template <typename Forget>
    void Clear(Forget&& forget) {
        for (auto& entry : queries_) forget(entry.second);
        queries_.clear();
    }

private:
    std::unordered_map<QueryShape, Query, QueryShapeHash> queries_;
};

}  // namespace store_common

#endif
