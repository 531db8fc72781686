/* The test host's record store: records kept in memory by type, queried
 * through a column map with the condition codes, order bits and modes of the
 * host's record store. Unknown record types, columns, codes and modes find
 * nothing. */
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "record_store.h"
#include "test_host_state.h"

namespace testhost {
namespace {

// Answers the engine's record queries and limit lookups from raw record bytes held in State().
// AddRecord files the bytes by type; QueryRecords logs each call and has Answer return a forced
// result or else filter, sort, and count or copy the matches, finding fields through the offsets
// in Layouts(). Limit sets work separately: opening one resolves a record for each sample at once,
// and later gets only read that result. Records must therefore be added before the set that should
// see them is opened. Open handles are tracked in State().openSets, which lets gets and closes
// recognise the ones they may touch.
struct TypeLayout {
    size_t size;
    std::map<int32_t, size_t> columns;  // column number -> offset of its int32
};

// The column number is also the index into a query's condition array. A column absent here makes
// Match refuse any query that uses it, and a type absent here cannot be queried at all. Offsets
// must agree with the record structures, because fields are read from raw bytes.
const std::map<int32_t, TypeLayout>& Layouts() {
    static const std::map<int32_t, TypeLayout> layouts = {
        {RECORD_ASSIGNMENT, {sizeof(AssignmentRecord), {{0, 0x00}, {3, 0x0c}, {4, 0x10}, {5, 0x14}, {6, 0x18}}}},
        {RECORD_REQUIREMENT_SET, {sizeof(RequirementSetRecord), {{0, 0x00}, {3, 0x0c}}}},
        {RECORD_REQUIREMENT,
         {sizeof(RequirementRecord), {{0, 0x00}, {6, 0x134}, {7, 0x138}, {10, 0x144}, {11, 0x148}, {14, 0x154}}}},
        {RECORD_REQUIREMENT_OPTION, {sizeof(RequirementOptionRecord), {{0, 0}, {3, 0x0c}, {4, 0x10}, {5, 0x14}}}},
        {RECORD_CHARACTERISTIC_LINK, {sizeof(CharacteristicLinkRecord), {{0, 0}, {3, 0x0c}, {4, 0x10}}}},
        {RECORD_SPEC_LIMIT, {sizeof(SpecLimitRecord), {{0, 0}, {3, 0x0c}, {4, 0x10}, {5, 0x14}}}},
        {kSecondaryLimitType, {sizeof(SecondaryLimitRecord), {{0, 0}, {3, 0x0c}, {4, 0x10}, {5, 0x14}}}},
        {RECORD_SAMPLE,
         {sizeof(SampleRecord),
          {{0, 0x00}, {1, 0x04}, {3, 0x0c}, {5, 0x14}, {6, 0x18}, {7, 0x1c}, {16, 0x40}, {17, 0x44}, {20, 0x50},
           {21, 0x54}, {23, 0x5c}}}},
        {RECORD_SCOPE, {sizeof(ScopeRecord), {{0, 0x00}, {4, 0x10}, {5, 0x14}}}},
        {RECORD_CHARACTERISTIC, {sizeof(CharacteristicRecord), {{0, 0x00}, {3, 0x0c}, {5, 0x14}}}},
    };
    return layouts;
}

int32_t FieldAt(const unsigned char* record, size_t offset) { return ReadInt32(record, offset); }

// Only CONDITION_BETWEEN uses `high`, and both of its ends are included: 10 to 20 passes 10 and
// 20.
bool Passes(int32_t test, int32_t value, int32_t low, int32_t high) {
    switch (test) {
        case 0: return true;
        case CONDITION_EQUAL: return value == low;
        case CONDITION_GREATER: return value > low;
        case CONDITION_GREATER_OR_EQUAL: return value >= low;
        case CONDITION_LESS_OR_EQUAL: return value <= low;
        case CONDITION_BETWEEN: return value >= low && value <= high;
        default: return false;
    }
}

struct OrderKey {
    size_t offset;
    bool descending;
};

/* Columns that carry a test order before columns that only order, each group
 * by ascending column number: samples come ordered by time, then subgroup. */
std::vector<OrderKey> OrderKeys(const TypeLayout& layout, const int32_t* conditions) {
    std::vector<OrderKey> keys;
    // The first pass takes tested columns and the second the others. With order bits on columns 5
    // and 7 and a test on 7 alone, the keys are 7, then 5.
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t column = 0; column < CONDITION_COLUMNS; ++column) {
            const int32_t entry = conditions[column];
            const bool tested = (entry & CONDITION_TEST_MASK) != 0;
            if ((pass == 0) != tested) continue;
            if (!(entry & (CONDITION_ORDER_ASCENDING | CONDITION_ORDER_DESCENDING))) continue;
            // at() cannot throw here, because Match has already refused conditions on unknown
            // columns. If both order bits are set, descending wins.
            keys.push_back({layout.columns.at(column), (entry & CONDITION_ORDER_DESCENDING) != 0});
        }
    }
    return keys;
}

/* Indexes of the matching records in the requested order; false when the
 * query is refused. */
bool Match(int32_t recordType, const unsigned char* buffer, const int32_t* conditions,
           std::vector<const std::vector<unsigned char>*>& matches) {
    auto layoutIt = Layouts().find(recordType);
    if (layoutIt == Layouts().end() || conditions == nullptr) return false;
    const TypeLayout& layout = layoutIt->second;
    bool between = false;
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column) {
        const int32_t entry = conditions[column];
        // A zero entry means the column is unused, so it need not exist in the layout.
        if (entry == 0) continue;
        const int32_t test = entry & CONDITION_TEST_MASK;
        // One bad column refuses the whole query before a record is examined, rather than being
        // ignored.
        if (layout.columns.count(column) == 0) return false;
        if (test != 0 && test != 1 && test != 2 && test != 3 && test != 5 && test != 9) return false;
        // Only the low ten bits may be set; an entry containing 0x400 is refused.
        if (entry & ~0x3ff) return false;
        between = between || test == CONDITION_BETWEEN;
    }
    // A BETWEEN query passes two records back to back: the first holds the low values and the
    // second, layout.size bytes on, the high ones. Without BETWEEN, `upper` points at the first
    // record, so nothing past a single template is read.
    const unsigned char* upper = between ? buffer + layout.size : buffer;
    for (const auto& record : State().records[recordType]) {
        bool passes = true;
        for (int32_t column = 0; column < CONDITION_COLUMNS && passes; ++column) {
            const int32_t test = conditions[column] & CONDITION_TEST_MASK;
            if (test == 0) continue;
            const size_t offset = layout.columns.at(column);
            passes = Passes(test, FieldAt(record.data(), offset), FieldAt(buffer, offset), FieldAt(upper, offset));
        }
        // The pointers refer to the stored records themselves, so they must be used before that
        // type's list changes.
        if (passes) matches.push_back(&record);
    }
    const std::vector<OrderKey> keys = OrderKeys(layout, conditions);
    // Stability keeps records with equal keys in the order they were added; with no order bits at
    // all, the whole result stays in that order.
    std::stable_sort(matches.begin(), matches.end(), [&](const auto* a, const auto* b) {
        for (const OrderKey& key : keys) {
            const int32_t x = FieldAt(a->data(), key.offset), y = FieldAt(b->data(), key.offset);
            if (x != y) return key.descending ? x > y : x < y;
        }
        return false;
    });
    return true;
}

int32_t Answer(int32_t recordType, unsigned char* buffer, int32_t count, const int32_t* conditions, int32_t mode) {
    if (buffer == nullptr) return 0;
    // A forced result skips the condition checks and leaves the buffer untouched, even in fetch
    // mode. Only a null buffer takes precedence over it.
    auto forced = State().forcedResults.find({recordType, mode});
    if (forced != State().forcedResults.end()) return forced->second;
    std::vector<const std::vector<unsigned char>*> matches;
    if (!Match(recordType, buffer, conditions, matches)) return 0;
    // Counting reports all matches whatever `count` says, and writes nothing.
    if (mode == QUERY_COUNT) return static_cast<int32_t>(matches.size());
    if (mode != QUERY_FETCH || count <= 0) return 0;
    // The buffer must have room for `count` records: five matches with a count of 3 write three
    // records and return 3.
    const size_t written = std::min(matches.size(), static_cast<size_t>(count));
    std::vector<unsigned char> copied;
    for (size_t i = 0; i < written; ++i) copied.insert(copied.end(), matches[i]->begin(), matches[i]->end());
    // The buffer held the template until now, and the matches overwrite it. With no match it is
    // left as it was, and memcpy is not given a null source.
    if (!copied.empty()) std::memcpy(buffer, copied.data(), copied.size());
    return static_cast<int32_t>(written);
}

/* A limit set: the resolved record of every sample, by index. */
struct LimitSet {
    // Positions match the sample array passed at opening; an empty entry marks a sample without
    // limits.
    std::vector<std::vector<unsigned char>> bySample;
};

/* The record of `type` for the sample's scope and characteristic with the
 * latest validFrom at or before the sample's time; empty when none. */
std::vector<unsigned char> LimitsFor(int32_t type, const SampleRecord& sample) {
    const std::vector<unsigned char>* best = nullptr;
    for (const auto& record : State().records[type]) {
        // Both limit types keep scope, characteristic and validFrom at these same offsets, which
        // lets one function serve both.
        if (FieldAt(record.data(), 0x0c) != sample.scopeId || FieldAt(record.data(), 0x10) != sample.characteristicId)
            continue;
        const int32_t validFrom = FieldAt(record.data(), 0x14);
        if (validFrom > sample.sampleTime) continue;
        // On equal validFrom the record added later wins. With validFrom 10, 20 and 20, a sample
        // at time 25 gets the second 20 and one at time 15 gets the 10.
        if (best == nullptr || validFrom >= FieldAt(best->data(), 0x14)) best = &record;
    }
    return best ? *best : std::vector<unsigned char>();
}

void* OpenSet(int32_t type, const char* name, const void* samples, int32_t count) {
    auto set = std::make_unique<LimitSet>();
    const SampleRecord* records = static_cast<const SampleRecord*>(samples);
    // Null samples or a count of 0 or less give an empty set, still with a handle that has to be
    // closed.
    for (int32_t i = 0; i < count && records != nullptr; ++i) set->bySample.push_back(LimitsFor(type, records[i]));
    // From here the set belongs to State().openSets until CloseSet or CloseAllLimitSets deletes
    // it.
    LimitSet* handle = set.release();
    State().openSets.insert(handle);
    Record(std::string("Open") + name + " " + std::to_string(count));
    return handle;
}

int32_t GetFromSet(const char* name, void* handle, int32_t index, void* record, size_t size) {
    Record(std::string("Get") + name + " " + std::to_string(index));
    LimitSet* set = static_cast<LimitSet*>(handle);
    // Membership is checked before the handle is dereferenced, so a set that was already closed
    // yields 0 instead of a read of freed memory.
    if (set == nullptr || State().openSets.count(set) == 0) return 0;
    if (index < 0 || static_cast<size_t>(index) >= set->bySample.size()) return 0;
    const auto& found = set->bySample[static_cast<size_t>(index)];
    // When no limit applies, the caller's record is left unchanged.
    if (found.empty()) return 0;
    std::memcpy(record, found.data(), size);
    return 1;
}

void CloseSet(const char* name, void* handle) {
    Record(std::string("Close") + name + " " + (handle ? "set" : "0"));
    LimitSet* set = static_cast<LimitSet*>(handle);
    // erase() returns 0 for a handle that is not open, so a second close deletes nothing. The call
    // is logged either way.
    if (set == nullptr || State().openSets.erase(set) == 0) return;
    delete set;
}

}  // namespace

// The bytes are copied, so the caller's record may go afterwards. `bytes` should cover the type's
// full structure, because queries and limit lookups read at fixed offsets and copy whole records.
void AddRecord(int32_t recordType, const void* record, size_t bytes) {
    const unsigned char* first = static_cast<const unsigned char*>(record);
    State().records[recordType].emplace_back(first, first + bytes);
}

size_t RecordSize(int32_t recordType) {
    auto it = Layouts().find(recordType);
    return it == Layouts().end() ? 0 : it->second.size;
}

const std::vector<QueryCall>& Queries() { return State().queries; }

void ForceQueryResult(int32_t recordType, int32_t mode, int32_t result) {
    // Stays in force for this type and mode until it is replaced or Reset clears it.
    State().forcedResults[{recordType, mode}] = result;
}

void CloseAllLimitSets() {
    // The cast back to LimitSet is needed for the destructor to run and free the resolved records.
    for (void* set : State().openSets) delete static_cast<LimitSet*>(set);
    State().openSets.clear();
}

int32_t OpenLimitSets() { return static_cast<int32_t>(State().openSets.size()); }

}  // namespace testhost

using namespace testhost;

extern "C" {

int32_t HOSTAPI QueryRecords(void*, void*, int32_t, void* buffer, int32_t recordType, int32_t count,
                             const int32_t* conditions, int32_t mode) {
    QueryCall call;
    call.recordType = recordType;
    call.count = count;
    call.mode = mode;
    call.conditions.fill(0);
    // A non-null array must have CONDITION_COLUMNS entries. Null conditions are logged as all
    // zeros, although Match refuses them.
    if (conditions != nullptr) std::copy(conditions, conditions + CONDITION_COLUMNS, call.conditions.begin());
    const size_t size = RecordSize(recordType);
    if (buffer != nullptr && size != 0) {
        const unsigned char* first = static_cast<const unsigned char*>(buffer);
        // Saved before Answer runs, because a fetch writes its results over the template. Of a
        // BETWEEN pair only the first record is kept.
        call.firstTemplate.assign(first, first + size);
    }
    call.result = Answer(recordType, static_cast<unsigned char*>(buffer), count, conditions, mode);
    State().queries.push_back(call);
    return call.result;
}

int32_t HOSTAPI EnumerateItems(void*, void*, const void* options, void* selection, int32_t* ids) {
    if (options == nullptr || ids == nullptr) return 0;
    const int32_t maxItems = static_cast<const ReportOptions*>(options)->maxItems;
    std::vector<int32_t> items;
    const Selection* chosen = static_cast<const Selection*>(selection);
    // Chosen items are used as given, with their order and any duplicates. Otherwise the set
    // yields each assigned item once, in ascending order.
    if (chosen != nullptr && !chosen->items.empty()) {
        items = chosen->items;
    } else {
        std::set<int32_t> withAssignment;
        for (const auto& record : State().records[RECORD_ASSIGNMENT]) withAssignment.insert(FieldAt(record.data(), 0x0c));
        items.assign(withAssignment.begin(), withAssignment.end());
    }
    int32_t written = 0;
    for (int32_t id : items) {
        // Tested before each write, so `ids` needs room for maxItems entries and a limit of 0 or
        // less writes nothing.
        if (written >= maxItems) break;
        ids[written++] = id;
    }
    return written;
}

intptr_t HOSTAPI GetSelectionValue(void* selection, int32_t, int32_t, int32_t dimension, int32_t what) {
    Record("GetSelectionValue " + std::to_string(dimension) + " " + std::to_string(what));
    Selection* chosen = static_cast<Selection*>(selection);
    if (chosen == nullptr) return 0;
    const bool scopes = dimension == SELECTION_SCOPES;
    if (!scopes && dimension != SELECTION_CHARACTERISTICS) return 0;
    std::vector<int32_t>& ids = scopes ? chosen->scopeIds : chosen->characteristicIds;
    const int32_t countOverride = scopes ? chosen->scopeCountOverride : chosen->characteristicCountOverride;
    switch (what) {
        // INT32_MIN stands for no override, which leaves 0 and other negative counts available for
        // a test to force, even when they disagree with the list.
        case SELECTION_COUNT: return countOverride != INT32_MIN ? countOverride : static_cast<intptr_t>(ids.size());
        // The pointer leads into the selection's own vector and holds only while that vector is
        // unchanged. An empty list gives null explicitly, as data() need not.
        case SELECTION_IDS: return reinterpret_cast<intptr_t>(ids.empty() ? nullptr : ids.data());
        case SELECTION_GROUP: return scopes ? chosen->scopeGroup : chosen->characteristicGroup;
        default: return 0;
    }
}

// The name given here ends up in the call log: opening a set for three samples records "OpenSpec
// 3".
void* HOSTAPI OpenSpecLimitSet(void*, const void* samples, int32_t count) {
    return OpenSet(RECORD_SPEC_LIMIT, "Spec", samples, count);
}
int32_t HOSTAPI GetSpecLimits(void* set, int32_t index, void* record) {
    return GetFromSet("Spec", set, index, record, sizeof(SpecLimitRecord));
}
void HOSTAPI CloseSpecLimitSet(void* set) { CloseSet("Spec", set); }
void* HOSTAPI OpenSecondaryLimitSet(void*, const void* samples, int32_t count) {
    return OpenSet(kSecondaryLimitType, "Secondary", samples, count);
}
int32_t HOSTAPI GetSecondaryLimits(void* set, int32_t index, void* record) {
    return GetFromSet("Secondary", set, index, record, sizeof(SecondaryLimitRecord));
}
// Closing a null handle is logged as "CloseSecondary 0" and has no other effect.
void HOSTAPI CloseSecondaryLimitSet(void* set) { CloseSet("Secondary", set); }

}  // extern "C"
