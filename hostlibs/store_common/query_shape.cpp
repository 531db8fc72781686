/* Query shapes and their hash. */
#include "query_shape.h"

namespace store_common {

QueryShape ShapeOf(int32_t recordType, const int32_t* conditions, int32_t mode) {
    QueryShape shape;
    shape.recordType = recordType;
    shape.mode = mode;
    std::memcpy(shape.conditions, conditions, sizeof shape.conditions);
    return shape;
}

/* Five independent multiply chains over the shape's 64-bit words. */
size_t QueryShapeHash::operator()(const QueryShape& shape) const {
    const size_t kWords = sizeof shape / sizeof(uint64_t), kLanes = 5;
    static_assert(sizeof shape % (kLanes * sizeof(uint64_t)) == 0, "the shape fills the lanes");
    uint64_t words[kWords];
    std::memcpy(words, &shape, sizeof words);
    uint64_t lanes[kLanes] = {1, 2, 3, 4, 5};
    for (size_t i = 0; i < kWords; i += kLanes)  // lane by lane, as the chains are independent
        for (size_t lane = 0; lane < kLanes; ++lane)
            lanes[lane] = (lanes[lane] ^ words[i + lane]) * 0x9e3779b97f4a7c15ull;
    uint64_t hash = 0;
    for (uint64_t lane : lanes) hash = (hash ^ (lane >> 29) ^ lane) * 0x100000001b3ull;
    return static_cast<size_t>(hash);
}

}  // namespace store_common
