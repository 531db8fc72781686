/* Per-sample limit lookups: when a set opens, the limits in force at every
 * sample's time are resolved for its scope and characteristic, one query per
 * distinct pair (its versions ordered by valid_from) and a binary search per
 * sample. The limits in force are the latest with valid_from at or before the
 * sample's time; of versions with the same valid_from the one with the larger
 * id holds. */
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "record_serialisation.h"
#include "record_store.h"
#include "store_connection.h"

namespace sqlite_store {
namespace {

const int32_t kNotFound = -1;

/* The resolved limits of one open set. */
struct LimitSet {
    const TableMap* table;
    std::vector<unsigned char> records;  // every version read, end to end
    std::vector<int32_t> bySample;       // index into `records` per sample, or kNotFound
};

std::set<const LimitSet*>& OpenSets() {
    static std::set<const LimitSet*>* open = new std::set<const LimitSet*>();
    return *open;
}

/* The versions of one scope and characteristic, ascending by valid_from. */
struct Versions {
    int32_t first;                    // index of the first record in the set's records
    std::vector<int32_t> validFrom;   // one per version
};

const size_t kValidFromOffset = 0x14;
const size_t kSampleTime = 0x0c, kSampleScope = 0x14, kSampleCharacteristic = 0x1c;

bool ReadVersions(StoreConnection& connection, LimitSet& set, int32_t scopeId, int32_t characteristicId,
                  Versions& versions) {
    const TableMap& table = *set.table;
    const std::string sql = std::string("SELECT ") + table.selectList + " FROM " + table.name +
                            " WHERE scope_id = ? AND characteristic_id = ? ORDER BY valid_from ASC, " + table.key +
                            " ASC";
    sqlite3_stmt* statement = CachedStatement(connection, sql);
    if (statement == nullptr) return false;
    StatementUse use(statement);
    if (sqlite3_bind_int(statement, 1, scopeId) != SQLITE_OK ||
        sqlite3_bind_int(statement, 2, characteristicId) != SQLITE_OK)
        return false;
    versions.first = static_cast<int32_t>(set.records.size() / table.recordBytes);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        set.records.resize(set.records.size() + table.recordBytes);
        unsigned char* record = set.records.data() + set.records.size() - table.recordBytes;
        SerialiseRow(table, statement, record);
        versions.validFrom.push_back(ReadInt32(record, kValidFromOffset));
    }
    return rc == SQLITE_DONE;
}

int32_t VersionInForce(const Versions& versions, int32_t sampleTime) {
    auto after = std::upper_bound(versions.validFrom.begin(), versions.validFrom.end(), sampleTime);
    if (after == versions.validFrom.begin()) return kNotFound;
    return versions.first + static_cast<int32_t>(after - versions.validFrom.begin()) - 1;
}

void* OpenSet(const TableMap& table, void* database, const void* samples, int32_t count) {
    StoreConnection* connection = ConnectionFromHandle(database);
    if (connection == nullptr || samples == nullptr || count <= 0) return nullptr;
    LimitSet* set = new LimitSet{&table, {}, {}};
    set->bySample.reserve(static_cast<size_t>(count));
    std::map<std::pair<int32_t, int32_t>, Versions> pairs;
    const unsigned char* sample = static_cast<const unsigned char*>(samples);
    for (int32_t i = 0; i < count; ++i, sample += sizeof(SampleRecord)) {
        const std::pair<int32_t, int32_t> key(ReadInt32(sample, kSampleScope),
                                              ReadInt32(sample, kSampleCharacteristic));
        auto found = pairs.find(key);
        if (found == pairs.end()) {
            found = pairs.emplace(key, Versions{0, {}}).first;
            if (!ReadVersions(*connection, *set, key.first, key.second, found->second)) {
                delete set;
                return nullptr;
            }
        }
        set->bySample.push_back(VersionInForce(found->second, ReadInt32(sample, kSampleTime)));
    }
    OpenSets().insert(set);
    return set;
}

/* Copies sample `index`'s limits; a set of the other kind of limits, whose
 * records have another size, finds nothing. */
int32_t GetFromSet(const TableMap& table, void* handle, int32_t index, void* record) {
    const LimitSet* set = static_cast<const LimitSet*>(handle);
    if (set == nullptr || record == nullptr || OpenSets().count(set) == 0 || set->table != &table) return 0;
    if (index < 0 || static_cast<size_t>(index) >= set->bySample.size()) return 0;
    const int32_t version = set->bySample[static_cast<size_t>(index)];
    if (version == kNotFound) return 0;
    const size_t bytes = set->table->recordBytes;
    std::memcpy(record, set->records.data() + static_cast<size_t>(version) * bytes, bytes);
    return 1;
}

void CloseSet(void* handle) {
    const LimitSet* set = static_cast<const LimitSet*>(handle);
    if (set == nullptr || OpenSets().erase(set) == 0) return;
    delete set;
}

}  // namespace
}  // namespace sqlite_store

using namespace sqlite_store;

extern "C" {

void* HOSTAPI OpenSpecLimitSet(void* database, const void* samples, int32_t count) {
    return OpenSet(SpecLimitTable(), database, samples, count);
}
int32_t HOSTAPI GetSpecLimits(void* set, int32_t index, void* record) {
    return GetFromSet(SpecLimitTable(), set, index, record);
}
void HOSTAPI CloseSpecLimitSet(void* set) { CloseSet(set); }

void* HOSTAPI OpenSecondaryLimitSet(void* database, const void* samples, int32_t count) {
    return OpenSet(SecondaryLimitTable(), database, samples, count);
}
int32_t HOSTAPI GetSecondaryLimits(void* set, int32_t index, void* record) {
    return GetFromSet(SecondaryLimitTable(), set, index, record);
}
void HOSTAPI CloseSecondaryLimitSet(void* set) { CloseSet(set); }

}  // extern "C"
