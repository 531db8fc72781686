/* Held fetches and walks read ahead, over query shapes and the column map. */
#include "read_ahead.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "packed_fields.h"

namespace store_common {
namespace {

/* More count-fetch pairs than a report makes; past it the pairing starts over. */
const size_t kMostPairedShapes = 256;

const int32_t kOrderBits = CONDITION_ORDER_ASCENDING | CONDITION_ORDER_DESCENDING;

/* True when both condition arrays make the same tests, whatever they order. */
bool SameTests(const int32_t* a, const int32_t* b) {
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column)
        if ((a[column] & ~kOrderBits) != (b[column] & ~kOrderBits)) return false;
    return true;
}

size_t FieldBytes(const ColumnMap& column) { return column.kind == ColumnKind::Double ? 8 : 4; }

/* The bytes of the values a query of `shape` compares with, in column order:
 * the first template's, and the second's for a between test. Equal bytes
 * compare equal values. `leftOut`, when given, is not among them. */
void Comparands(const TableMap& table, const QueryShape& shape, const unsigned char* buffer,
                const ColumnMap* leftOut, std::string& bytes) {
    bytes.clear();
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column) {
        const int32_t test = shape.conditions[column] & CONDITION_TEST_MASK;
        const ColumnMap* map = table.byColumn[column];
        if (test == 0 || map == nullptr || map == leftOut) continue;
        bytes.append(reinterpret_cast<const char*>(buffer + map->offset), FieldBytes(*map));
        if (test == CONDITION_BETWEEN)
            bytes.append(reinterpret_cast<const char*>(buffer + table.recordBytes + map->offset), FieldBytes(*map));
    }
}

/* The column a walk steps along; null for fetches that are no walk. */
const ColumnMap* WalkedColumn(const TableMap& table, const int32_t* conditions) {
    int32_t walked = -1;
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column) {
        const int32_t entry = conditions[column];
        if (entry == 0 || entry == CONDITION_EQUAL) continue;
        if (entry != (CONDITION_GREATER | CONDITION_ORDER_ASCENDING) || walked >= 0) return nullptr;
        walked = column;
    }
    if (walked < 0 || table.byColumn[walked] == nullptr || table.byColumn[walked]->kind != ColumnKind::Int32)
        return nullptr;
    return table.byColumn[walked];
}

int32_t Clamped(int64_t rows) { return rows > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rows); }

}  // namespace

void ReadAhead::StartCall() {
    previousAfterCount_ = afterCount_;
    previousHeld_ = held_;
    afterCount_ = false;
    held_ = false;
}

void ReadAhead::ForgetShapes() {
    fetchAfterCount_.clear();
    walks_.clear();
}

bool ReadAhead::Answer(FetchSource& source, const TableMap& table, const QueryShape& shape, unsigned char* buffer,
                       int32_t count, int32_t& result) {
    if (shape.mode == QUERY_COUNT) {
        afterCount_ = true;
        lastCount_ = shape;
        return CountAhead(source, table, shape, buffer, result);
    }
    if (shape.mode != QUERY_FETCH) return false;
    if (previousHeld_ && FetchHeld(table, shape, buffer, count, result)) return true;
    if (previousAfterCount_) PairWithCount(lastCount_, shape);
    const ColumnMap* walked = count <= kWalkAhead ? WalkedColumn(table, shape.conditions) : nullptr;
    return walked != nullptr && FetchWalk(source, table, shape, *walked, buffer, count, result);
}

/* A count answered by stepping through the whole of the fetch that followed
 * this count's shape before; its records are held for that fetch. False when
 * no fetch followed or it fails, which leaves the count to the store. */
bool ReadAhead::CountAhead(FetchSource& source, const TableMap& table, const QueryShape& countShape,
                           const unsigned char* buffer, int32_t& matches) {
    auto paired = fetchAfterCount_.find(countShape);
    if (paired == fetchAfterCount_.end()) return false;
    const QueryShape fetchShape = paired->second;  // the source may make the pairs start over
    RecordSpace space(ahead_.records, table.recordBytes, kMostAheadBytes);
    int64_t rows = 0;
    if (!source.StepFetch(table, fetchShape, buffer, -1, space, rows)) return false;
    if (space.Holding() && rows > 0) {
        held_ = true;
        ahead_.shape = fetchShape;
        Comparands(table, fetchShape, buffer, nullptr, ahead_.comparands);
    }
    matches = Clamped(rows);
    return true;
}

/* The records held for this fetch, when the count just before it stepped
 * through it with the same comparands: at most `count` of them. */
bool ReadAhead::FetchHeld(const TableMap& table, const QueryShape& shape, unsigned char* buffer, int32_t count,
                          int32_t& written) {
    if (ahead_.shape != shape) return false;
    Comparands(table, shape, buffer, nullptr, comparands_);
    if (comparands_ != ahead_.comparands) return false;
    const size_t held = ahead_.records.size() / table.recordBytes;
    const size_t records = static_cast<size_t>(count) < held ? static_cast<size_t>(count) : held;
    std::memcpy(buffer, ahead_.records.data(), records * table.recordBytes);
    written = static_cast<int32_t>(records);
    return true;
}

/* A fetch right after a count of the same tests: the next count of that
 * shape steps through this fetch ahead. */
void ReadAhead::PairWithCount(const QueryShape& countShape, const QueryShape& fetchShape) {
    if (countShape.recordType != fetchShape.recordType || !SameTests(countShape.conditions, fetchShape.conditions))
        return;
    if (fetchAfterCount_.size() >= kMostPairedShapes) fetchAfterCount_.clear();
    fetchAfterCount_[countShape] = fetchShape;
}

/* Reads the rows past `from` ahead, at most kWalkAhead. */
bool ReadAhead::ReadWalk(FetchSource& source, const TableMap& table, const QueryShape& shape,
                         const unsigned char* buffer, const ColumnMap& walked, int32_t from, Walk& walk) {
    RecordSpace space(walk.records, table.recordBytes, SIZE_MAX);
    int64_t rows = 0;
    if (!source.StepFetch(table, shape, buffer, kWalkAhead, space, rows)) return false;
    walk.steps.clear();
    for (size_t offset = 0; offset < walk.records.size(); offset += table.recordBytes)
        walk.steps.push_back(ReadInt32(walk.records.data() + offset, walked.offset));
    walk.from = from;
    walk.complete = walk.steps.size() < static_cast<size_t>(kWalkAhead);
    return true;
}

/* Writes the walk's next `count` records past `from` into `buffer`; false
 * when the rows read ahead end before them and further rows may follow. */
bool ReadAhead::WalkSteps(const TableMap& table, const Walk& walk, int32_t from, unsigned char* buffer,
                          int32_t count, int32_t& written) {
    const size_t first = std::upper_bound(walk.steps.begin(), walk.steps.end(), from) - walk.steps.begin();
    const size_t available = walk.steps.size() - first;
    if (available < static_cast<size_t>(count) && !walk.complete) return false;
    const size_t records = available < static_cast<size_t>(count) ? available : static_cast<size_t>(count);
    if (records > 0) std::memcpy(buffer, walk.records.data() + first * table.recordBytes, records * table.recordBytes);
    written = static_cast<int32_t>(records);
    return true;
}

/* A walk's next records, from the rows read ahead, which are read again when
 * they do not answer. A fetch that finds nothing leaves the buffer as it was. */
bool ReadAhead::FetchWalk(FetchSource& source, const TableMap& table, const QueryShape& shape,
                          const ColumnMap& walked, unsigned char* buffer, int32_t count, int32_t& written) {
    const int32_t from = ReadInt32(buffer, walked.offset);
    Comparands(table, shape, buffer, &walked, comparands_);
    auto found = walks_.find(shape);
    if (found != walks_.end() && found->second.comparands == comparands_ && from >= found->second.from &&
        WalkSteps(table, found->second, from, buffer, count, written))
        return true;
    Walk walk;  // takes over the kept walk's storage; the map is looked up again after the read
    if (found != walks_.end()) walk = std::move(found->second);
    if (!ReadWalk(source, table, shape, buffer, walked, from, walk)) {
        walks_.erase(shape);
        written = 0;
        return true;
    }
    walk.comparands = comparands_;
    Walk& kept = walks_[shape] = std::move(walk);
    // Read past `from` with at most kWalkAhead asked for, the rows always answer.
    if (!WalkSteps(table, kept, from, buffer, count, written)) written = 0;
    return true;
}

}  // namespace store_common
