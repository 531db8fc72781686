/* Per-sample limit lookups, for every backend: when a set opens, the limits
 * in force at every sample's time are resolved for its scope and
 * characteristic, the store giving the versions of each distinct pair
 * (ordered by valid_from and key) and a binary search finding each sample's.
 * The limits in force are the latest with valid_from at or before the
 * sample's time; of versions with the same valid_from the one with the
 * larger id holds. A store error opens no set and is kept as the
 * connection's error. */
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "host_faults.h"
#include "record_store.h"
#include "records.h"
#include "store_handles.h"

namespace store_api {

using namespace store_common;

namespace {

/* The resolved limits of one open set. */
struct LimitSet {
    const TableMap* table;
    std::vector<std::shared_ptr<const LimitVersions>> pairs;  // keeps every resolved version alive
    std::vector<const LimitVersion*> bySample;                 // null where no limits are in force
};

std::set<const LimitSet*>& OpenSets() {
    static std::set<const LimitSet*>* open = new std::set<const LimitSet*>();
    return *open;
}

/* The set last found open of each kind of limits: a sample's specification
 * and secondary lookups take turns, and each kind's lookups of one set come
 * one after another. */
const LimitSet* lastOpen[2] = {nullptr, nullptr};

size_t LimitKind(const TableMap& table) { return &table == &store_common::SpecLimitTable() ? 0 : 1; }

bool IsOpen(const TableMap& table, const LimitSet* set) {
    const LimitSet*& last = lastOpen[LimitKind(table)];
    if (set == last && set != nullptr) return true;
    if (set == nullptr || OpenSets().count(set) == 0) return false;
    last = set;
    return true;
}

const size_t kSampleTime = offsetof(SampleRecord, sampleTime);
const size_t kSampleScope = offsetof(SampleRecord, scopeId);
const size_t kSampleCharacteristic = offsetof(SampleRecord, characteristicId);

const LimitVersion* VersionInForce(const LimitVersions& versions, int32_t sampleTime) {
    auto after = std::upper_bound(versions.validFrom.begin(), versions.validFrom.end(), sampleTime);
    if (after == versions.validFrom.begin()) return nullptr;
    return &versions.versions[static_cast<size_t>(after - versions.validFrom.begin()) - 1];
}

/* Resolves every sample; samples of one pair usually come together, so the
 * pair of the previous sample is tried first. */
bool ResolveSamples(ReportStore& store, LimitSet& set, const unsigned char* sample, int32_t count) {
    std::map<std::pair<int32_t, int32_t>, const LimitVersions*> seen;
    const LimitVersions* last = nullptr;
    std::pair<int32_t, int32_t> lastKey;
    for (int32_t i = 0; i < count; ++i, sample += sizeof(SampleRecord)) {
        const std::pair<int32_t, int32_t> key(ReadInt32(sample, kSampleScope),
                                              ReadInt32(sample, kSampleCharacteristic));
        if (last == nullptr || key != lastKey) {
            auto found = seen.find(key);
            if (found == seen.end()) {
                std::shared_ptr<const LimitVersions> versions = store.VersionsOf(*set.table, key.first, key.second);
                if (versions == nullptr) return false;
                set.pairs.push_back(versions);
                found = seen.emplace(key, versions.get()).first;
            }
            last = found->second;
            lastKey = key;
        }
        set.bySample.push_back(VersionInForce(*last, ReadInt32(sample, kSampleTime)));
    }
    return true;
}

void* OpenSet(const TableMap& table, void* database, const void* samples, int32_t count) {
    ReportStore* store = StoreOfHandle(database);
    if (store == nullptr || samples == nullptr || count <= 0) return nullptr;
    std::unique_ptr<LimitSet> set(new LimitSet{&table, {}, {}});
    set->bySample.reserve(static_cast<size_t>(count));
    if (!ResolveSamples(*store, *set, static_cast<const unsigned char*>(samples), count)) return nullptr;
    OpenSets().insert(set.get());
    return set.release();
}

/* A lookup writes every field of a version as 8 bytes, in the table's field
 * order, which is ascending by offset: an int32 field's slot holds zeros past
 * its 4 bytes, and they land on the field after it, written next, or on
 * reserved bytes, which the caller's zero-filled record holds as zeros
 * anyway. One fixed-size copy a field instead of a copy by the field's type.
 * The layouts keep it so: */
static_assert(offsetof(SpecLimitRecord, reserved1) == offsetof(SpecLimitRecord, specLimitId) + 4 &&
                  offsetof(SpecLimitRecord, characteristicId) == offsetof(SpecLimitRecord, scopeId) + 4 &&
                  offsetof(SpecLimitRecord, validFrom) == offsetof(SpecLimitRecord, characteristicId) + 4 &&
                  offsetof(SpecLimitRecord, reserved2) == offsetof(SpecLimitRecord, validFrom) + 4 &&
                  offsetof(SpecLimitRecord, reserved4) == offsetof(SpecLimitRecord, specFlags) + 4,
              "each int32 field of SpecLimitRecord is followed by the next field or reserved bytes");
static_assert(offsetof(SecondaryLimitRecord, reserved1) == offsetof(SecondaryLimitRecord, secondaryLimitId) + 4 &&
                  offsetof(SecondaryLimitRecord, characteristicId) == offsetof(SecondaryLimitRecord, scopeId) + 4 &&
                  offsetof(SecondaryLimitRecord, validFrom) == offsetof(SecondaryLimitRecord, characteristicId) + 4 &&
                  offsetof(SecondaryLimitRecord, reserved2) == offsetof(SecondaryLimitRecord, validFrom) + 4 &&
                  offsetof(SecondaryLimitRecord, reserved9) == offsetof(SecondaryLimitRecord, limitFlags) + 4,
              "each int32 field of SecondaryLimitRecord is followed by the next field or reserved bytes");

/* Whether the table's fields can be written 8 bytes each as above: in
 * ascending order, the last one's 8 bytes inside the record. */
bool WritesWide(const TableMap& table) {
    for (size_t i = 1; i < table.fields.size(); ++i)
        if (table.fields[i].offset <= table.fields[i - 1].offset) return false;
    return !table.fields.empty() && table.fields.back().offset + 8 <= table.recordBytes;
}

/* Writes sample `index`'s limits from the open `set` into the caller's
 * zero-filled record; a set of the other kind of limits, whose records have
 * another size, finds nothing. */
int32_t GetFromSet(const TableMap& table, const LimitSet* set, int32_t index, void* record) {
    if (record == nullptr || set->table != &table) return 0;
    if (index < 0 || static_cast<size_t>(index) >= set->bySample.size()) return 0;
    const LimitVersion* version = set->bySample[static_cast<size_t>(index)];
    if (version == nullptr) return 0;
    // The field list is read once: the writes below could alias it for all the compiler knows.
    unsigned char* bytes = static_cast<unsigned char*>(record);
    const RecordField* fields = table.fields.data();
    const size_t fieldCount = table.fields.size();
    static const bool wide[2] = {WritesWide(store_common::SpecLimitTable()), WritesWide(store_common::SecondaryLimitTable())};
    if (wide[LimitKind(table)]) {
        for (size_t i = 0; i < fieldCount; ++i) std::memcpy(bytes + fields[i].offset, version->values[i], 8);
        return 1;
    }
    for (size_t i = 0; i < fieldCount; ++i) {
        if (fields[i].kind == ColumnKind::Double)
            std::memcpy(bytes + fields[i].offset, version->values[i], 8);
        else
            std::memcpy(bytes + fields[i].offset, version->values[i], 4);
    }
    return 1;
}

int32_t LookUpLimits(const TableMap& table, void* handle, int32_t index, void* record) {
    const LimitSet* set = static_cast<const LimitSet*>(handle);
    return IsOpen(table, set) ? GetFromSet(table, set, index, record) : 0;
}

void CloseSet(void* handle) {
    const LimitSet* set = static_cast<const LimitSet*>(handle);
    if (set == nullptr || OpenSets().erase(set) == 0) return;
    for (const LimitSet*& last : lastOpen)
        if (set == last) last = nullptr;
    delete set;
}

void* OpenLimitSetOf(const char* function, const TableMap& table, void* database, const void* samples,
                     int32_t count) {
    return host_faults::Guarded(
        function, static_cast<void*>(nullptr), [&] { return OpenSet(table, database, samples, count); },
        StoreFault(database));
}

void CloseLimitSetOf(const char* function, void* set) {
    host_faults::GuardedVoid(function, [&] { CloseSet(set); });
}

}  // namespace
}  // namespace store_api

using namespace store_api;

extern "C" {

void* HOSTAPI OpenSpecLimitSet(void* database, const void* samples, int32_t count) {
    return OpenLimitSetOf("OpenSpecLimitSet", store_common::SpecLimitTable(), database, samples, count);
}
int32_t HOSTAPI GetSpecLimits(void* set, int32_t index, void* record) {
    return host_faults::Guarded("GetSpecLimits", 0, [&] { return LookUpLimits(store_common::SpecLimitTable(), set, index, record); });
}
void HOSTAPI CloseSpecLimitSet(void* set) { CloseLimitSetOf("CloseSpecLimitSet", set); }

void* HOSTAPI OpenSecondaryLimitSet(void* database, const void* samples, int32_t count) {
    return OpenLimitSetOf("OpenSecondaryLimitSet", store_common::SecondaryLimitTable(), database, samples, count);
}
int32_t HOSTAPI GetSecondaryLimits(void* set, int32_t index, void* record) {
    return host_faults::Guarded("GetSecondaryLimits", 0,
                                [&] { return LookUpLimits(store_common::SecondaryLimitTable(), set, index, record); });
}
void HOSTAPI CloseSecondaryLimitSet(void* set) { CloseLimitSetOf("CloseSecondaryLimitSet", set); }

}  // extern "C"
