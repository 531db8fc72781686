/* Per-sample limit lookups: when a set opens, the limits in force at every
 * sample's time are resolved for its scope and characteristic, one query per
 * distinct pair (its versions ordered by valid_from) and a binary search per
 * sample. The limits in force are the latest with valid_from at or before the
 * sample's time; of versions with the same valid_from the one with the larger
 * id holds. A read-only connection keeps the versions it has read, so later
 * sets of the same pair query nothing. An SQL error opens no set and is
 * kept as the connection's error. */
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "host_faults.h"
#include "limit_sets.h"
#include "pg_queries.h"
#include "record_serialisation.h"
#include "record_store.h"
#include "records.h"

namespace sqlite_store {

/* Limit records have at most this many mapped fields. */
const size_t kMostLimitFields = 12;

/* One version: the bytes of each mapped field, in the table's field order. */
struct LimitVersion {
    unsigned char values[kMostLimitFields][8];
};

struct LimitVersions {
    std::vector<int32_t> validFrom;  // ascending, one per version
    std::vector<LimitVersion> versions;
};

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

size_t KindOf(const TableMap& table) { return &table == &SpecLimitTable() ? 0 : 1; }

bool IsOpen(const TableMap& table, const LimitSet* set) {
    const LimitSet*& last = lastOpen[KindOf(table)];
    if (set == last && set != nullptr) return true;
    if (set == nullptr || OpenSets().count(set) == 0) return false;
    last = set;
    return true;
}

/* More versions than a report's limit tables hold; past it the cache starts over. */
const size_t kMostCachedVersions = size_t(1) << 20;

const size_t kSampleTime = offsetof(SampleRecord, sampleTime);
const size_t kSampleScope = offsetof(SampleRecord, scopeId);
const size_t kSampleCharacteristic = offsetof(SampleRecord, characteristicId);

/* The index of valid_from among the table's fields; both limit layouts keep
 * it under the same column number. */
size_t ValidFromField(const TableMap& table) {
    static_assert(COL_SPEC_LIMIT_VALID_FROM == COL_SECONDARY_LIMIT_VALID_FROM, "valid_from shares its column");
    const ColumnMap* validFrom = table.byColumn[COL_SPEC_LIMIT_VALID_FROM];
    size_t i = 0;
    while (validFrom != nullptr && i < table.fields.size() && table.fields[i].offset != validFrom->offset) ++i;
    return validFrom == nullptr ? table.fields.size() : i;
}

/* Copies the current row's mapped fields into `version`. */
void ReadVersion(const TableMap& table, sqlite3_stmt* statement, LimitVersion& version) {
    for (size_t i = 0; i < table.fields.size(); ++i)
        ReadField(table, statement, table.fields, table.fields[i], version.values[i]);
}

std::shared_ptr<const LimitVersions> ReadVersions(StoreConnection& connection, const TableMap& table,
                                                  int32_t scopeId, int32_t characteristicId) {
    const size_t validFrom = ValidFromField(table);
    if (table.fields.size() > kMostLimitFields || validFrom == table.fields.size()) return nullptr;
    const std::string sql = std::string("SELECT ") + table.selectList + " FROM " + table.name +
                            " WHERE scope_id = ? AND characteristic_id = ? ORDER BY valid_from ASC, " + table.key +
                            " ASC";
    sqlite3_stmt* statement = CachedStatement(connection, sql);
    if (statement == nullptr) return nullptr;
    StatementUse use(statement);
    int rc = sqlite3_bind_int(statement, 1, scopeId);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(statement, 2, characteristicId);
    if (rc != SQLITE_OK) {
        KeepError(connection, rc, statement);
        return nullptr;
    }
    std::shared_ptr<LimitVersions> read = std::make_shared<LimitVersions>();
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        read->versions.emplace_back();
        ReadVersion(table, statement, read->versions.back());
        int32_t time;
        std::memcpy(&time, read->versions.back().values[validFrom], sizeof time);
        read->validFrom.push_back(time);
    }
    if (rc != SQLITE_DONE) {
        KeepError(connection, rc, statement);
        return nullptr;
    }
    return read;
}

/* The versions of a pair: from the connection's cache when it may keep them. */
std::shared_ptr<const LimitVersions> VersionsOf(StoreConnection& connection, const TableMap& table,
                                                int32_t scopeId, int32_t characteristicId) {
    if (!connection.readOnly) return ReadVersions(connection, table, scopeId, characteristicId);
    const LimitKey key(&table, scopeId, characteristicId);
    auto found = connection.limitVersions.find(key);
    if (found != connection.limitVersions.end()) return found->second;
    std::shared_ptr<const LimitVersions> read = ReadVersions(connection, table, scopeId, characteristicId);
    if (read == nullptr) return nullptr;
    if (connection.cachedVersions + read->versions.size() > kMostCachedVersions) {
        connection.limitVersions.clear();
        connection.cachedVersions = 0;
    }
    connection.limitVersions.emplace(key, read);
    connection.cachedVersions += read->versions.size();
    return read;
}

}  // namespace

bool CountLimitVersions(StoreConnection& connection, const TableMap& table, int32_t scopeId,
                        int32_t characteristicId, int32_t& count) {
    std::shared_ptr<const LimitVersions> versions = VersionsOf(connection, table, scopeId, characteristicId);
    if (versions == nullptr) return false;
    count = static_cast<int32_t>(versions->versions.size());
    return true;
}

namespace {

const LimitVersion* VersionInForce(const LimitVersions& versions, int32_t sampleTime) {
    auto after = std::upper_bound(versions.validFrom.begin(), versions.validFrom.end(), sampleTime);
    if (after == versions.validFrom.begin()) return nullptr;
    return &versions.versions[static_cast<size_t>(after - versions.validFrom.begin()) - 1];
}

/* Resolves every sample; samples of one pair usually come together, so the
 * pair of the previous sample is tried first. */
bool ResolveSamples(StoreConnection& connection, LimitSet& set, const unsigned char* sample, int32_t count) {
    std::map<std::pair<int32_t, int32_t>, const LimitVersions*> seen;
    const LimitVersions* last = nullptr;
    std::pair<int32_t, int32_t> lastKey;
    for (int32_t i = 0; i < count; ++i, sample += sizeof(SampleRecord)) {
        const std::pair<int32_t, int32_t> key(ReadInt32(sample, kSampleScope),
                                              ReadInt32(sample, kSampleCharacteristic));
        if (last == nullptr || key != lastKey) {
            auto found = seen.find(key);
            if (found == seen.end()) {
                std::shared_ptr<const LimitVersions> versions =
                    VersionsOf(connection, *set.table, key.first, key.second);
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
    StoreConnection* connection = ConnectionFromHandle(database);
    if (connection == nullptr || samples == nullptr || count <= 0) return nullptr;
    std::unique_ptr<LimitSet> set(new LimitSet{&table, {}, {}});
    set->bySample.reserve(static_cast<size_t>(count));
    if (!ResolveSamples(*connection, *set, static_cast<const unsigned char*>(samples), count)) return nullptr;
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
    static const bool wide[2] = {WritesWide(SpecLimitTable()), WritesWide(SecondaryLimitTable())};
    if (wide[KindOf(table)]) {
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

/* A lookup in a set of either store: the store's own sets, found first,
 * are what a report over a store file asks for every sample. */
int32_t LookUpLimits(const TableMap& table, void* handle, int32_t index, void* record) {
    const LimitSet* set = static_cast<const LimitSet*>(handle);
    if (IsOpen(table, set)) return GetFromSet(table, set, index, record);
    if (pg_store::IsLimitSet(handle)) return pg_store::GetLimits(table, handle, index, record);
    return 0;
}

void CloseSet(void* handle) {
    const LimitSet* set = static_cast<const LimitSet*>(handle);
    if (set == nullptr || OpenSets().erase(set) == 0) return;
    for (const LimitSet*& last : lastOpen)
        if (set == last) last = nullptr;
    delete set;
}

/* Opening and closing a set of either store: a PostgreSQL store's
 * connection and sets are answered by its own lookups. */
void* OpenLimitSetOf(const char* function, const TableMap& table, void* database, const void* samples,
                     int32_t count) {
    return host_faults::Guarded(
        function, static_cast<void*>(nullptr),
        [&] {
            if (pg_store::PgConnection* pg = pg_store::PgConnectionFromHandle(database))
                return pg_store::OpenLimitSet(table, *pg, samples, count);
            return OpenSet(table, database, samples, count);
        },
        StoreFault(database));
}

void CloseLimitSetOf(const char* function, void* set) {
    host_faults::GuardedVoid(function, [&] {
        if (pg_store::IsLimitSet(set)) return pg_store::CloseLimitSet(set);
        CloseSet(set);
    });
}

}  // namespace
}  // namespace sqlite_store

using namespace sqlite_store;

extern "C" {

void* HOSTAPI OpenSpecLimitSet(void* database, const void* samples, int32_t count) {
    return OpenLimitSetOf("OpenSpecLimitSet", SpecLimitTable(), database, samples, count);
}
int32_t HOSTAPI GetSpecLimits(void* set, int32_t index, void* record) {
    return host_faults::Guarded("GetSpecLimits", 0, [&] { return LookUpLimits(SpecLimitTable(), set, index, record); });
}
void HOSTAPI CloseSpecLimitSet(void* set) { CloseLimitSetOf("CloseSpecLimitSet", set); }

void* HOSTAPI OpenSecondaryLimitSet(void* database, const void* samples, int32_t count) {
    return OpenLimitSetOf("OpenSecondaryLimitSet", SecondaryLimitTable(), database, samples, count);
}
int32_t HOSTAPI GetSecondaryLimits(void* set, int32_t index, void* record) {
    return host_faults::Guarded("GetSecondaryLimits", 0,
                                [&] { return LookUpLimits(SecondaryLimitTable(), set, index, record); });
}
void HOSTAPI CloseSecondaryLimitSet(void* set) { CloseLimitSetOf("CloseSecondaryLimitSet", set); }

}  // extern "C"
