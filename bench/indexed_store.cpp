/* The indexed in-memory store: every index maps the equality columns of one
 * query shape to a sorted run of records, so each query is a hash lookup and
 * a binary search. */
#include "indexed_store.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "record_store.h"

namespace bench {

/* A key of up to four int32 columns. */
struct Key {
    // Each index uses as many of the columns as its query shape needs and sets the rest to 0.
    // Equality compares all four, so a build and a lookup must fill the unused ones alike or the
    // lookup misses.
    int32_t a, b, c, d;
    bool operator==(const Key& other) const { return a == other.a && b == other.b && c == other.c && d == other.d; }
};

// Hashes the columns in order, so swapping the values of two columns normally gives another hash.
// Shared by RangeIndex and the unordered maps of IndexedStore.
struct KeyHash {
    size_t operator()(const Key& key) const {
        uint64_t h = 0x9e3779b97f4a7c15ull;
        // The cast to uint32_t keeps a negative column from being sign-extended, which would flip
        // the upper 32 bits of h as well.
        for (int32_t part : {key.a, key.b, key.c, key.d}) h = (h ^ static_cast<uint32_t>(part)) * 0x100000001b3ull;
        // A multiplication carries bits only upward, so the low bits of h miss what the high bits
        // know. The shift folds high bits down, which matters because RangeIndex picks a slot from
        // the low bits alone.
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

/* A run [begin, end) of a sorted record array. */
struct Range {
    size_t begin, end;
};

/* Key to Range in one flat open-addressing table: a lookup touches one or
 * two adjacent slots instead of a bucket and a node. */
class RangeIndex {
public:
    // Sizes the table for `keys` distinct keys and drops whatever it held. It must run before
    // Insert or Find, since SlotOf needs a table with slots; even 0 keys gives 16 empty ones.
    void Reserve(size_t keys) {
        // The capacity stays a power of two, which the mask in SlotOf relies on, and at least
        // twice the number of keys. For 9 keys it goes from 16 to 32, for 8 it stays at 16. The
        // free half is what ends the probing for an absent key.
        size_t capacity = 16;
        while (capacity < 2 * keys) capacity *= 2;
        slots_.assign(capacity, Slot{});
    }
    // Inserting a key again replaces its range. The table does not grow here, so inserting more
    // keys than were reserved lengthens the probing, and a full table would make the search for an
    // absent key endless.
    void Insert(const Key& key, const Range& range) {
        Slot& slot = slots_[SlotOf(key)];
        slot.key = key;
        slot.range = range;
        slot.used = true;
    }
    // SlotOf stops either at the key or at an empty slot, so `used` alone tells a hit from a miss.
    // The pointer is good until the next Reserve or an Insert of the same key.
    const Range* Find(const Key& key) const {
        const Slot& slot = slots_[SlotOf(key)];
        return slot.used ? &slot.range : nullptr;
    }

private:
    struct Slot {
        Key key{0, 0, 0, 0};
        Range range{0, 0};
        bool used = false;
    };
    /* The slot holding `key`, or the empty one where it belongs. */
    size_t SlotOf(const Key& key) const {
        // With a power-of-two size, size - 1 has all low bits set, so the `&` replaces a modulo
        // and also wraps the probe from the last slot to the first. With 16 slots, position 15 is
        // followed by (15 + 1) & 15 = 0.
        const size_t mask = slots_.size() - 1;
        size_t position = KeyHash()(key) & mask;
        while (slots_[position].used && !(slots_[position].key == key)) position = (position + 1) & mask;
        return position;
    }
    // Nothing removes a single slot. Emptying one in the middle of a probe sequence would hide the
    // keys stored beyond it.
    std::vector<Slot> slots_;
};

// The four record vectors are copies, so sorting them leaves the plant as it was; the ranges in
// the RangeIndex members are positions in them and go stale if a vector is reordered. The maps
// below refer into the plant itself, by position or by pointer, so the plant's vectors must not
// change while the store is in use.
struct IndexedStore {
    const Plant* plant;
    std::vector<AssignmentRecord> assignments;      // by item, effectiveTime
    std::vector<RequirementRecord> requirements;    // by scope, item, set, id
    std::vector<CharacteristicLinkRecord> links;    // by requirement, characteristic
    std::vector<SampleRecord> samples;              // by scope, item, characteristic, deleted, time, subgroup
    RangeIndex assignmentsByItem;
    RangeIndex requirementsByKey;
    RangeIndex linksByRequirement;
    RangeIndex samplesByKey;
    // Position in plant->requirementSets, not a copy of the record; optionByKey does the same with
    // plant->options.
    std::unordered_map<Key, size_t, KeyHash> setById;
    std::unordered_map<Key, size_t, KeyHash> optionByKey;
    std::unordered_map<Key, std::vector<const SpecLimitRecord*>, KeyHash> specByKey;  // by validFrom
    std::unordered_map<Key, std::vector<const SecondaryLimitRecord*>, KeyHash> secondaryByKey;
};

namespace {

/* Sorts `records` by `keyOf` then `orderOf` and indexes the runs of equal keys. */
template <class Record, class KeyOf, class Less>
void BuildIndex(std::vector<Record>& records, RangeIndex& index, KeyOf keyOf, Less less) {
    // `less` must order by the key first. Otherwise equal keys would end up in several runs, and
    // the later Insert of a key would replace the range of the earlier one.
    std::stable_sort(records.begin(), records.end(), less);
    size_t runs = 0;
    // Counts the places where a new key starts, so that Reserve gets the number of distinct keys
    // rather than of records.
    for (size_t i = 0; i < records.size(); ++i) runs += i == 0 || !(keyOf(records[i]) == keyOf(records[i - 1]));
    index.Reserve(runs);
    size_t begin = 0;
    // The loop goes one past the last record to close the final run, and the size test comes first
    // so that records[size] is not read. Keys 7, 7, 9 give 7 -> [0, 2) at i = 2 and 9 -> [2, 3) at
    // i = 3. With no records the loop does not run and the index stays empty.
    for (size_t i = 1; i <= records.size(); ++i) {
        if (i < records.size() && keyOf(records[i]) == keyOf(records[begin])) continue;
        index.Insert(keyOf(records[begin]), Range{begin, i});
        begin = i;
    }
}

Key AssignmentKey(const AssignmentRecord& r) { return {r.itemId, 0, 0, 0}; }
Key RequirementKey(const RequirementRecord& r) { return {r.scopeId, r.itemId, r.requirementSetId, 0}; }
Key LinkKey(const CharacteristicLinkRecord& r) { return {r.requirementId, 0, 0, 0}; }
Key SampleKey(const SampleRecord& r) { return {r.scopeId, r.itemId, r.characteristicId, r.deleted}; }

// Column-by-column order that agrees with Key's equality: two keys are equal exactly when neither
// is less. The sorts in IndexRecords need that to bring equal keys together.
bool KeyLess(const Key& x, const Key& y) {
    if (x.a != y.a) return x.a < y.a;
    if (x.b != y.b) return x.b < y.b;
    if (x.c != y.c) return x.c < y.c;
    return x.d < y.d;
}

// In these orders the index key comes first and then the column the query searches by: a binary
// search within a run is valid only because of that second part. A change to a sort order here
// must go with the matching Query function.
void IndexRecords(IndexedStore& store) {
    BuildIndex(store.assignments, store.assignmentsByItem, AssignmentKey, [](const auto& x, const auto& y) {
        return x.itemId != y.itemId ? x.itemId < y.itemId : x.effectiveTime < y.effectiveTime;
    });
    BuildIndex(store.requirements, store.requirementsByKey, RequirementKey, [](const auto& x, const auto& y) {
        const Key kx = RequirementKey(x), ky = RequirementKey(y);
        return !(kx == ky) ? KeyLess(kx, ky) : x.requirementId < y.requirementId;
    });
    BuildIndex(store.links, store.linksByRequirement, LinkKey, [](const auto& x, const auto& y) {
        return x.requirementId != y.requirementId ? x.requirementId < y.requirementId
                                                  : x.characteristicId < y.characteristicId;
    });
    BuildIndex(store.samples, store.samplesByKey, SampleKey, [](const auto& x, const auto& y) {
        const Key kx = SampleKey(x), ky = SampleKey(y);
        if (!(kx == ky)) return KeyLess(kx, ky);
        // Time and then subgroup is the order a sample fetch asks for, so a fetch can copy a
        // stretch of the array without sorting.
        return x.sampleTime != y.sampleTime ? x.sampleTime < y.sampleTime : x.subgroupId < y.subgroupId;
    });
}

void IndexLookups(IndexedStore& store) {
    const Plant& plant = *store.plant;
    // emplace keeps an existing entry, so when an id or an option key occurs twice the first
    // record in plant order answers the query.
    for (size_t i = 0; i < plant.requirementSets.size(); ++i)
        store.setById.emplace(Key{plant.requirementSets[i].requirementSetId, 0, 0, 0}, i);
    for (size_t i = 0; i < plant.options.size(); ++i) {
        const RequirementOptionRecord& o = plant.options[i];
        store.optionByKey.emplace(Key{o.requirementId, o.optionCode, o.optionValue, 0}, i);
    }
    // operator[] creates the empty list at the first record of a key, so a list found in the map
    // has at least one entry.
    for (const SpecLimitRecord& s : plant.specLimits) store.specByKey[Key{s.scopeId, s.characteristicId, 0, 0}].push_back(&s);
    for (const SecondaryLimitRecord& s : plant.secondaryLimits)
        store.secondaryByKey[Key{s.scopeId, s.characteristicId, 0, 0}].push_back(&s);
    // LatestValid searches these lists by validFrom. The sort is stable, so among records with the
    // same validFrom the one latest in plant order stays last, and that is the one LatestValid
    // picks.
    for (auto& entry : store.specByKey)
        std::stable_sort(entry.second.begin(), entry.second.end(),
                         [](const auto* x, const auto* y) { return x->validFrom < y->validFrom; });
    for (auto& entry : store.secondaryByKey)
        std::stable_sort(entry.second.begin(), entry.second.end(),
                         [](const auto* x, const auto* y) { return x->validFrom < y->validFrom; });
}

/* True when exactly the listed columns carry exactly the listed entries. */
bool HasShape(const int32_t* conditions, std::initializer_list<std::pair<int32_t, int32_t>> shape) {
    // The count rejects conditions on further columns, the loop below rejects wrong values on the
    // listed ones. Listed columns must be distinct. An entry of 0 can't match: it adds to the
    // shape's size but not to `marked`.
    int32_t marked = 0;
    for (int32_t column = 0; column < CONDITION_COLUMNS; ++column) marked += conditions[column] != 0;
    if (marked != static_cast<int32_t>(shape.size())) return false;
    for (const auto& entry : shape)
        if (conditions[entry.first] != entry.second) return false;
    return true;
}

const Range* Find(const RangeIndex& index, const Key& key) { return index.Find(key); }

// Replaces the caller's probe with the record found, so a query must have finished reading the
// probe before this call. The 1 is the number of records written, which the queries return as
// their result.
template <class Record>
int32_t WriteOne(void* buffer, const Record& record) {
    std::memcpy(buffer, &record, sizeof record);
    return 1;
}

int32_t QueryAssignment(const IndexedStore& store, void* buffer, const int32_t* conditions) {
    // The buffer is both the question and the place for the answer; the item and the time to
    // search from are taken from this copy.
    AssignmentRecord probe;
    std::memcpy(&probe, buffer, sizeof probe);
    const int32_t timeTest = conditions[COL_ASSIGNMENT_EFFECTIVE_TIME];
    // timeTest is compared with itself, so this only demands that the time column has some
    // condition. With none, timeTest is 0, one column at most is left marked against a shape of
    // two, and the query finds nothing. Which test it is gets decided below.
    if (!HasShape(conditions, {{COL_ASSIGNMENT_ITEM, CONDITION_EQUAL}, {COL_ASSIGNMENT_EFFECTIVE_TIME, timeTest}}))
        return 0;
    const Range* range = Find(store.assignmentsByItem, AssignmentKey(probe));
    if (range == nullptr) return 0;
    const AssignmentRecord* first = store.assignments.data() + range->begin;
    const AssignmentRecord* last = store.assignments.data() + range->end;
    auto byTime = [](const AssignmentRecord& r, int32_t t) { return r.effectiveTime < t; };
    auto timeBefore = [](int32_t t, const AssignmentRecord& r) { return t < r.effectiveTime; };
    const int32_t t = probe.effectiveTime;
    if (timeTest == (CONDITION_LESS_OR_EQUAL | CONDITION_ORDER_DESCENDING)) {
        // The record before the first later one is the newest at or before t. With times 10, 20,
        // 30 and t = 20, `after` is at 30 and the answer is 20; with t = 5 `after` equals `first`
        // and there is none.
        const AssignmentRecord* after = std::upper_bound(first, last, t, timeBefore);
        return after == first ? 0 : WriteOne(buffer, *(after - 1));
    }
    // With times 10, 20, 30 and t = 20, the greater-or-equal test finds 20 and the greater test
    // finds 30. An unsupported time test leaves `found` null and ends as not found.
    const AssignmentRecord* found = nullptr;
    if (timeTest == (CONDITION_GREATER_OR_EQUAL | CONDITION_ORDER_ASCENDING))
        found = std::lower_bound(first, last, t, byTime);
    else if (timeTest == (CONDITION_GREATER | CONDITION_ORDER_ASCENDING))
        found = std::upper_bound(first, last, t, timeBefore);
    return found == nullptr || found == last ? 0 : WriteOne(buffer, *found);
}

int32_t QueryRequirementSet(const IndexedStore& store, void* buffer, const int32_t* conditions) {
    if (!HasShape(conditions, {{COL_REQUIREMENT_SET_ID, CONDITION_EQUAL}})) return 0;
    auto it = store.setById.find(Key{static_cast<const RequirementSetRecord*>(buffer)->requirementSetId, 0, 0, 0});
    return it == store.setById.end() ? 0 : WriteOne(buffer, store.plant->requirementSets[it->second]);
}

int32_t QueryRequirement(const IndexedStore& store, void* buffer, const int32_t* conditions) {
    if (!HasShape(conditions, {{COL_REQUIREMENT_ID, CONDITION_GREATER | CONDITION_ORDER_ASCENDING},
                               {COL_REQUIREMENT_SCOPE, CONDITION_EQUAL},
                               {COL_REQUIREMENT_ITEM, CONDITION_EQUAL},
                               {COL_REQUIREMENT_SET, CONDITION_EQUAL}}))
        return 0;
    const RequirementRecord* probe = static_cast<const RequirementRecord*>(buffer);
    const Range* range = Find(store.requirementsByKey, RequirementKey(*probe));
    if (range == nullptr) return 0;
    const RequirementRecord* last = store.requirements.data() + range->end;
    // The search is strict, so a caller that passes back the record it just got moves on to the
    // next one. With ids 3, 5, 8, a probe of 0 gives 3, a probe of 3 gives 5, and a probe of 8
    // reaches `last` and returns 0.
    const RequirementRecord* found =
        std::upper_bound(store.requirements.data() + range->begin, last, probe->requirementId,
                         [](int32_t id, const RequirementRecord& r) { return id < r.requirementId; });
    return found == last ? 0 : WriteOne(buffer, *found);
}

int32_t QueryOption(const IndexedStore& store, void* buffer, const int32_t* conditions) {
    if (!HasShape(conditions, {{COL_OPTION_REQUIREMENT, CONDITION_EQUAL},
                               {COL_OPTION_CODE, CONDITION_EQUAL},
                               {COL_OPTION_VALUE, CONDITION_EQUAL}}))
        return 0;
    const RequirementOptionRecord* probe = static_cast<const RequirementOptionRecord*>(buffer);
    auto it = store.optionByKey.find(Key{probe->requirementId, probe->optionCode, probe->optionValue, 0});
    return it == store.optionByKey.end() ? 0 : WriteOne(buffer, store.plant->options[it->second]);
}

int32_t QueryLink(const IndexedStore& store, void* buffer, const int32_t* conditions) {
    if (!HasShape(conditions, {{COL_LINK_REQUIREMENT, CONDITION_EQUAL},
                               {COL_LINK_CHARACTERISTIC, CONDITION_GREATER | CONDITION_ORDER_ASCENDING}}))
        return 0;
    const CharacteristicLinkRecord* probe = static_cast<const CharacteristicLinkRecord*>(buffer);
    const Range* range = Find(store.linksByRequirement, LinkKey(*probe));
    if (range == nullptr) return 0;
    const CharacteristicLinkRecord* last = store.links.data() + range->end;
    // Steps through a requirement's links as QueryRequirement steps through ids: strictly after
    // the probe's characteristic, until the end of the run gives 0.
    const CharacteristicLinkRecord* found =
        std::upper_bound(store.links.data() + range->begin, last, probe->characteristicId,
                         [](int32_t id, const CharacteristicLinkRecord& r) { return id < r.characteristicId; });
    return found == last ? 0 : WriteOne(buffer, *found);
}

int32_t CountSpecLimits(const IndexedStore& store, const void* buffer, const int32_t* conditions) {
    if (!HasShape(conditions, {{COL_SPEC_LIMIT_SCOPE, CONDITION_EQUAL}, {COL_SPEC_LIMIT_CHARACTERISTIC, CONDITION_EQUAL}}))
        return 0;
    const SpecLimitRecord* probe = static_cast<const SpecLimitRecord*>(buffer);
    auto it = store.specByKey.find(Key{probe->scopeId, probe->characteristicId, 0, 0});
    // Counts the whole list of the scope and characteristic, whatever the validFrom of its
    // records; the buffer is only read.
    return it == store.specByKey.end() ? 0 : static_cast<int32_t>(it->second.size());
}

/* The samples between the two bound templates, for the count and the fetch. */
bool SamplesBetween(const IndexedStore& store, const SampleRecord* bounds, const SampleRecord*& first,
                    const SampleRecord*& last) {
    const Range* range = Find(store.samplesByKey, SampleKey(bounds[0]));
    // Both templates must name the same scope, item, characteristic and deleted value, because
    // only one run is searched.
    if (range == nullptr || !(SampleKey(bounds[1]) == SampleKey(bounds[0]))) return false;
    const SampleRecord* begin = store.samples.data() + range->begin;
    const SampleRecord* end = store.samples.data() + range->end;
    // Both ends are inclusive: times 10, 20, 20, 30 with bounds 20 and 20 give the two middle
    // samples. Searching for `last` from `first` onward keeps it from falling before `first`, so
    // reversed bounds give an empty stretch and not a negative count.
    first = std::lower_bound(begin, end, bounds[0].sampleTime,
                             [](const SampleRecord& r, int32_t t) { return r.sampleTime < t; });
    last = std::upper_bound(first, end, bounds[1].sampleTime,
                            [](int32_t t, const SampleRecord& r) { return t < r.sampleTime; });
    return true;
}

int32_t QuerySamples(const IndexedStore& store, void* buffer, int32_t count, const int32_t* conditions,
                     int32_t mode) {
    const bool counting = mode == QUERY_COUNT;
    // A fetch must ask for ascending time, a count must not ask for an order. Every mode other
    // than QUERY_COUNT is treated as a fetch.
    const int32_t timeTest = counting ? CONDITION_BETWEEN : CONDITION_BETWEEN | CONDITION_ORDER_ASCENDING;
    std::initializer_list<std::pair<int32_t, int32_t>> common = {
        {COL_SAMPLE_TIME, timeTest},       {COL_SAMPLE_SCOPE, CONDITION_EQUAL},   {COL_SAMPLE_ITEM, CONDITION_EQUAL},
        {COL_SAMPLE_CHARACTERISTIC, CONDITION_EQUAL}, {COL_SAMPLE_DELETED, CONDITION_EQUAL}};
    if (counting ? !HasShape(conditions, common) || count != 2
                 : conditions[COL_SAMPLE_SUBGROUP] != CONDITION_ORDER_ASCENDING)
        return 0;
    // The subgroup column carries only an order, so it was tested on its own above and is blanked
    // in a copy here, letting `common` serve both modes. The count must be at least 2 because the
    // buffer holds two bound templates on entry.
    if (!counting) {
        int32_t rest[CONDITION_COLUMNS];
        std::memcpy(rest, conditions, sizeof rest);
        rest[COL_SAMPLE_SUBGROUP] = 0;
        if (!HasShape(rest, common) || count < 2) return 0;
    }
    const SampleRecord* first = nullptr;
    const SampleRecord* last = nullptr;
    if (!SamplesBetween(store, static_cast<const SampleRecord*>(buffer), first, last)) return 0;
    const int32_t found = static_cast<int32_t>(last - first);
    if (counting) return found;
    // `count` is the room in the buffer, in records. With 250 samples found and room for 100, the
    // 100 earliest are written and 100 is returned. The copy overwrites the bound templates, which
    // are no longer needed by then.
    const int32_t written = std::min(found, count);
    if (written > 0) std::memcpy(buffer, first, static_cast<size_t>(written) * sizeof(SampleRecord));
    return written;
}

/* A limit set resolves each sample's limits when they are asked for; the
 * records of the last scope and characteristic looked up are kept, since the
 * samples of one fetch share both. */
struct LimitSet {
    // The set borrows the store and the caller's sample array, so both must stay in place until it
    // is closed. lastKey means something only while lastRecords is not null.
    const IndexedStore* store;
    const SampleRecord* samples;
    int32_t count;
    Key lastKey;
    const void* lastRecords;  // the std::vector of lastKey, or null
};

template <class Record>
using LimitIndex = std::unordered_map<Key, std::vector<const Record*>, KeyHash>;

template <class Record>
const Record* LatestValid(LimitSet& set, const LimitIndex<Record>& index, const SampleRecord& sample) {
    const Key key{sample.scopeId, sample.characteristicId, 0, 0};
    // A key without records returns early and leaves the remembered list alone, so it is looked up
    // again for the next such sample. Remembering the list's address works because the maps are
    // not changed after the store is opened.
    if (set.lastRecords == nullptr || !(set.lastKey == key)) {
        auto it = index.find(key);
        if (it == index.end()) return nullptr;
        set.lastKey = key;
        set.lastRecords = &it->second;
    }
    // lastRecords has lost its record type, so one set must be read through only one of
    // GetSpecLimits and GetSecondaryLimits; the cast relies on it.
    const std::vector<const Record*>& byTime = *static_cast<const std::vector<const Record*>*>(set.lastRecords);
    // Picks the last record whose validFrom is not after the sample's time. With validFrom 10 and
    // 30, a sample at 20 gets the first, one at 30 the second, and one at 5 gets null.
    auto after = std::upper_bound(byTime.begin(), byTime.end(), sample.sampleTime,
                                  [](int32_t t, const Record* r) { return t < r->validFrom; });
    return after == byTime.begin() ? nullptr : *(after - 1);
}

void* OpenSet(void* database, const void* samples, int32_t count) {
    return new LimitSet{static_cast<const IndexedStore*>(database), static_cast<const SampleRecord*>(samples), count,
                        Key{0, 0, 0, 0}, nullptr};
}

// `byKey` names the map to search, which lets the spec and the secondary limits share this code.
// On a 0 return `record` is left untouched.
template <class Record>
int32_t GetFromSet(void* handle, int32_t index, void* record, const LimitIndex<Record> IndexedStore::*byKey) {
    LimitSet* set = static_cast<LimitSet*>(handle);
    if (set == nullptr || set->samples == nullptr || index < 0 || index >= set->count) return 0;
    const Record* found = LatestValid(*set, set->store->*byKey, set->samples[index]);
    if (found == nullptr) return 0;
    std::memcpy(record, found, sizeof(Record));
    return 1;
}

}  // namespace

IndexedStore* OpenIndexedStore(const Plant& plant) {
    IndexedStore* store = new IndexedStore();
    store->plant = &plant;
    store->assignments = plant.assignments;
    store->requirements = plant.requirements;
    store->links = plant.links;
    store->samples = plant.samples;
    // The record copies must be complete before this call, since it sorts them and stores
    // positions in them.
    IndexRecords(*store);
    IndexLookups(*store);
    return store;
}

void CloseIndexedStore(IndexedStore* store) { delete store; }

}  // namespace bench

using bench::IndexedStore;

extern "C" {

// Checks the handle, mode and count, then passes the query on by record type. Sample queries check
// their own count, spec limits can only be counted, and the other types fetch a single record. A
// return of 0 can mean no match or an unsupported query.
int32_t HOSTAPI QueryRecords(void*, void* database, int32_t, void* buffer, int32_t recordType, int32_t count,
                             const int32_t* conditions, int32_t mode) {
    if (database == nullptr || buffer == nullptr || conditions == nullptr) return 0;
    const IndexedStore& store = *static_cast<const IndexedStore*>(database);
    if (recordType == RECORD_SAMPLE) return bench::QuerySamples(store, buffer, count, conditions, mode);
    if (recordType == RECORD_SPEC_LIMIT)
        return mode == QUERY_COUNT && count == 1 ? bench::CountSpecLimits(store, buffer, conditions) : 0;
    if (mode != QUERY_FETCH || count != 1) return 0;
    switch (recordType) {
        case RECORD_ASSIGNMENT: return bench::QueryAssignment(store, buffer, conditions);
        case RECORD_REQUIREMENT_SET: return bench::QueryRequirementSet(store, buffer, conditions);
        case RECORD_REQUIREMENT: return bench::QueryRequirement(store, buffer, conditions);
        case RECORD_REQUIREMENT_OPTION: return bench::QueryOption(store, buffer, conditions);
        case RECORD_CHARACTERISTIC_LINK: return bench::QueryLink(store, buffer, conditions);
        default: return 0;
    }
}

int32_t HOSTAPI EnumerateItems(void*, void* database, const void* options, void*, int32_t* ids) {
    if (database == nullptr || options == nullptr || ids == nullptr) return 0;
    const std::vector<int32_t>& items = static_cast<const IndexedStore*>(database)->plant->itemIds;
    const int32_t maxItems = static_cast<const ReportOptions*>(options)->maxItems;
    int32_t written = 0;
    for (int32_t id : items) {
        // Tested before the write, so `ids` needs room for no more than maxItems entries, and a
        // maxItems of 0 or less writes none. Ids come in plant order.
        if (written >= maxItems) break;
        ids[written++] = id;
    }
    return written;
}

intptr_t HOSTAPI GetSelectionValue(void*, int32_t, int32_t, int32_t, int32_t) { return 0; }

// The set is allocated here and belongs to the caller until CloseSpecLimitSet deletes it. Limits
// are resolved later, one sample at a time, in GetSpecLimits.
void* HOSTAPI OpenSpecLimitSet(void* database, const void* samples, int32_t count) {
    return bench::OpenSet(database, samples, count);
}
int32_t HOSTAPI GetSpecLimits(void* set, int32_t index, void* record) {
    return bench::GetFromSet<SpecLimitRecord>(set, index, record, &IndexedStore::specByKey);
}
void HOSTAPI CloseSpecLimitSet(void* set) { delete static_cast<bench::LimitSet*>(set); }
void* HOSTAPI OpenSecondaryLimitSet(void* database, const void* samples, int32_t count) {
    return bench::OpenSet(database, samples, count);
}
int32_t HOSTAPI GetSecondaryLimits(void* set, int32_t index, void* record) {
    return bench::GetFromSet<SecondaryLimitRecord>(set, index, record, &IndexedStore::secondaryByKey);
}
void HOSTAPI CloseSecondaryLimitSet(void* set) { delete static_cast<bench::LimitSet*>(set); }

}  // extern "C"
