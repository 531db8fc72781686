/* The records of a batch of items (the next of the report's items, from the
 * one a question opens), read ahead on a report connection in one exchange with
 * the server, and the answers the items' many small questions get from them.
 * What it holds covers, for each item X it holds:
 *   - assignments and requirements: every row of X;
 *   - requirement sets: the sets X's assignments name (a set without a row
 *     is known to have none);
 *   - options and links: every row of X's requirements;
 *   - specification and secondary limits: every version of the scopes and
 *     characteristics X's requirements link;
 *   - samples (when the report's window is known): X's samples not deleted,
 *     from the earliest start of the intervals in force at the window start
 *     to the window end, grouped by item, scope and characteristic.
 * A question is answered here only when what it asks lies wholly inside
 * that; any other goes to the server. Answers are those of the SQL the
 * question translates into: the same tests, the same order (tested ordered
 * columns, then ordering-only columns, by column number, the key last), the
 * same records. Memory is bounded by the batch, which the store sizes by
 * items and bytes, not by the store. */
#ifndef HOSTLIBS_STORE_COMMON_ITEM_AHEAD_H
#define HOSTLIBS_STORE_COMMON_ITEM_AHEAD_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "column_maps.h"
#include "kept_error.h"

namespace store_common {

/* Records of one table laid end to end, each in its fixed layout. */
struct RecordRows {
    const TableMap* table = nullptr;
    bool filled = false;  // the table was read for the items held (its rows may be none)
    std::vector<unsigned char> bytes;
    size_t Count() const { return table == nullptr || table->recordBytes == 0 ? 0 : bytes.size() / table->recordBytes; }
    const unsigned char* At(size_t index) const { return bytes.data() + index * table->recordBytes; }
    unsigned char* Append();
};

typedef std::pair<int32_t, int32_t> ScopeCharacteristic;

/* One test of a question, with its comparands' place in the templates. */
struct FieldTest {
    const ColumnMap* column;
    int32_t test;
};

class ItemAhead {
public:
    /* Whether it holds item `item`. */
    bool Holds(int32_t item) const { return items_.count(item) != 0; }
    /* The items held, in the order Start was given them. */
    const std::vector<int32_t>& Items() const { return order_; }
    /* The bytes of the records held. */
    size_t Bytes() const;
    /* Forgets what it holds, keeping its buffers for the next items. */
    void Clear();
    /* Starts holding `items` (clearing what was held), with their samples
     * for the report window from `windowStart` to `windowEnd` when
     * `withSamples`; the caller fills the rows, then calls Seal. */
    void Start(const std::vector<int32_t>& items, bool withSamples, int32_t windowStart, int32_t windowEnd);
    RecordRows& Rows(const TableMap& table);
    /* The time the samples held start from: the earliest start of the
     * intervals in force at the window start (for each item its latest
     * assignment at or before it, else the window start), from the
     * assignments filled so far. */
    int32_t SamplesFrom() const;
    /* Indexes what was filled: the covered sets, the sample groups and the
     * time the samples held start from. */
    void Seal();

    /* Answers a query (QUERY_FETCH of at most `count` records into
     * `buffer`, or QUERY_COUNT over the templates in `buffer`) when it lies
     * inside what is held: true with `result` set. */
    bool Answer(const TableMap& table, const int32_t* conditions, int32_t mode, unsigned char* buffer,
                int32_t count, int32_t& result) const;

    /* The versions of a scope's and characteristic's limits in `table`
     * (spec or secondary), ordered by valid_from and id; null when the pair
     * is not held. */
    const std::vector<const unsigned char*>* LimitVersions(const TableMap& table,
                                                           ScopeCharacteristic pair) const;

private:
    bool Covers(const TableMap& table, const int32_t* conditions, const unsigned char* buffer) const;

    std::set<int32_t> items_;
    std::vector<int32_t> order_;
    bool withSamples_ = false;
    int32_t windowStart_ = 0, samplesFrom_ = 0, samplesTo_ = 0;
    std::map<const TableMap*, RecordRows> rows_;
    std::set<int32_t> requirementSets_, requirements_;
    std::set<ScopeCharacteristic> limitPairs_;
    std::map<ScopeCharacteristic, std::vector<const unsigned char*>> specVersions_, secondaryVersions_;
    /* The rows of each table but samples and limits, by the item, set or
     * requirement a question names. */
    std::map<const TableMap*, std::map<int32_t, std::vector<const unsigned char*>>> groups_;
    /* By item, scope and characteristic. */
    struct GroupHash {
        size_t operator()(const std::tuple<int32_t, int32_t, int32_t>& key) const {
            const uint64_t a = static_cast<uint32_t>(std::get<0>(key)), b = static_cast<uint32_t>(std::get<1>(key)),
                           c = static_cast<uint32_t>(std::get<2>(key));
            return static_cast<size_t>(((a * 0x9e3779b97f4a7c15ull) ^ (b << 32 | c)) * 0xff51afd7ed558ccdull >> 16);
        }
    };
    std::unordered_map<std::tuple<int32_t, int32_t, int32_t>, std::vector<const unsigned char*>, GroupHash> samplesOf_;
    mutable std::vector<const unsigned char*> matches_;  // scratch of Answer
    mutable std::vector<FieldTest> tests_;               // likewise
};

}  // namespace store_common

#endif
