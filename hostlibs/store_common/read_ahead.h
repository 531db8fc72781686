/* Reading ahead on a report connection, whose data cannot change while it is
 * open, so records read once may answer later queries:
 *   - held fetch: a count whose shape was once followed by a fetch of the same
 *     tests steps through that fetch instead, counting its rows and holding
 *     its records for the very next query, should that be the fetch with the
 *     same comparands;
 *   - walk: a fetch of a few records past a bound (the one test that is no
 *     equality, a strict greater-than on an int32 column ordered ascending)
 *     reads kWalkAhead records past the bound, and the walk's next steps come
 *     from them.
 * The unit knows query shapes and the column map, never the backend: the
 * store steps the fetches it asks for through a FetchSource. A store that
 * does not read ahead leaves it out. */
#ifndef HOSTLIBS_STORE_COMMON_READ_AHEAD_H
#define HOSTLIBS_STORE_COMMON_READ_AHEAD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "column_maps.h"
#include "query_shape.h"

namespace store_common {

/* Where the records of a fetch go, end to end: each row asks for the place of
 * its record, until they would take more than `mostBytes`; from then on rows
 * get no place and are only counted. */
class RecordSpace {
public:
    RecordSpace(std::vector<unsigned char>& records, size_t recordBytes, size_t mostBytes)
        : records_(records), recordBytes_(recordBytes), mostBytes_(mostBytes) {
        records_.clear();
    }
    /* The place of the next row's record, or null once the records are full. */
    unsigned char* Next() {
        if (!holding_) return nullptr;
        if (records_.size() + recordBytes_ > mostBytes_) {
            holding_ = false;
            return nullptr;
        }
        records_.resize(records_.size() + recordBytes_);
        return records_.data() + records_.size() - recordBytes_;
    }
    /* False once a row found no place. */
    bool Holding() const { return holding_; }

private:
    std::vector<unsigned char>& records_;
    size_t recordBytes_, mostBytes_;
    bool holding_ = true;
};

/* What a store does for the read-ahead. */
class FetchSource {
public:
    /* Steps the fetch of `shape` over the templates in `buffer`, at most
     * `limit` rows (-1: every row), writing each row's record where `space`
     * gives it a place. `rows` counts every row stepped. False on an error of
     * the store (nothing read ahead is then used). */
    virtual bool StepFetch(const TableMap& table, const QueryShape& shape, const unsigned char* buffer,
                           int32_t limit, RecordSpace& space, int64_t& rows) = 0;

protected:
    ~FetchSource() = default;
};

class ReadAhead {
public:
    /* A walk's fetch of at most this many records reads this many ahead. */
    static const int32_t kWalkAhead = 32;
    /* A count holds its fetch's records only while they take at most this
     * many bytes; past it the count just counts. */
    static const size_t kMostAheadBytes = size_t(64) << 20;

    /* Every call of the store begins with this: what a count leaves (its
     * shape, the records it holds) serves only the very next query. */
    void StartCall();

    /* Answers a query of a shape the store accepts (a fetch of `count`
     * records into `buffer`, or a count over the templates in `buffer`) from
     * what was read ahead, reading ahead as it goes. True with `result` set
     * when answered (a fetch that finds nothing leaves the buffer as it was);
     * false leaves the query to the store. A fetch asks `source` for its own
     * shape only; a count may ask for the fetch it was paired with. */
    bool Answer(FetchSource& source, const TableMap& table, const QueryShape& shape, unsigned char* buffer,
                int32_t count, int32_t& result);

    /* Forgets the shapes it paired and the walks, as when the store forgets
     * its prepared queries. */
    void ForgetShapes();

private:
    /* The records of a fetch that a count has stepped through. */
    struct HeldFetch {
        QueryShape shape;
        std::string comparands;  // the bytes of the bound values
        std::vector<unsigned char> records;
    };
    /* The rows a walk's fetch read ahead: every row past `from` in the walk's
     * order, or the first kWalkAhead of them. */
    struct Walk {
        std::string comparands;   // the bytes of the equality tests' values
        int32_t from = 0;         // the walked column's bound they were read past
        bool complete = false;    // no further row lies past `from`
        std::vector<int32_t> steps;  // the walked column's value per row
        std::vector<unsigned char> records;
    };

    bool CountAhead(FetchSource& source, const TableMap& table, const QueryShape& countShape,
                    const unsigned char* buffer, int32_t& matches);
    bool FetchHeld(const TableMap& table, const QueryShape& shape, unsigned char* buffer, int32_t count,
                   int32_t& written);
    void PairWithCount(const QueryShape& countShape, const QueryShape& fetchShape);
    bool FetchWalk(FetchSource& source, const TableMap& table, const QueryShape& shape, const ColumnMap& walked,
                   unsigned char* buffer, int32_t count, int32_t& written);
    static bool WalkSteps(const TableMap& table, const Walk& walk, int32_t from, unsigned char* buffer,
                          int32_t count, int32_t& written);
    bool ReadWalk(FetchSource& source, const TableMap& table, const QueryShape& shape, const unsigned char* buffer,
                  const ColumnMap& walked, int32_t from, Walk& walk);

    std::unordered_map<QueryShape, QueryShape, QueryShapeHash> fetchAfterCount_;  // count -> the fetch after it
    bool afterCount_ = false;  // the query just made was a count, of this shape:
    QueryShape lastCount_{};
    bool held_ = false;  // the query just made was a count that holds `ahead_`
    bool previousAfterCount_ = false, previousHeld_ = false;  // as the call that began last found them
    HeldFetch ahead_;
    std::unordered_map<QueryShape, Walk, QueryShapeHash> walks_;  // by the walk's fetch shape
    std::string comparands_;  // scratch: the comparands of a query, to match against those kept
};

}  // namespace store_common

#endif
