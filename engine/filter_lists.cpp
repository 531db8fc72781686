/* Filter lists built from the record store: the scopes or characteristics of
 * one group, in the store's order of column 5, as a list of ids in a buffer
 * that the run owns. */
#include "filter_lists.h"

#include <cstring>

#include "records.h"
#include "record_store.h"

namespace {

/* What tells the two builders apart. */
struct ListSource {
    int32_t recordType;
    size_t recordBytes;
    size_t groupOffset;  // where the template holds the group value
    int32_t groupColumn;
};

const ListSource kScopes = {RECORD_SCOPE, sizeof(ScopeRecord), offsetof(ScopeRecord, groupValue), COL_SCOPE_GROUP};
const ListSource kCharacteristics = {RECORD_CHARACTERISTIC, sizeof(CharacteristicRecord),
                                     offsetof(CharacteristicRecord, groupValue), COL_CHARACTERISTIC_GROUP};

/* The larger of the two record layouts, as one zero-filled template. */
union ListTemplate {
    ScopeRecord scope;
    CharacteristicRecord characteristic;
};

int32_t LoadList(const ListSource& source, void* owner, void* database, int32_t groupValue,
                 HandleBuffer& listBuffer, int32_t*& ids, int32_t& count) {
    count = 0;
    ListTemplate recordTemplate;
    std::memset(&recordTemplate, 0, sizeof recordTemplate);
    WriteInt32(&recordTemplate, source.groupOffset, groupValue);
    int32_t conditions[CONDITION_COLUMNS];
    FillWords(conditions, 0, CONDITION_COLUMNS);
    conditions[source.groupColumn] = CONDITION_EQUAL;
    conditions[COL_LIST_SORT_KEY] = CONDITION_ORDER_ASCENDING;

    count = QueryRecords(owner, database, 0, &recordTemplate, source.recordType, 1, conditions, QUERY_COUNT);
    if (count <= 0) return 0;

    size_t listBytes = 0;
    if (!RecordBytes(count, sizeof(int32_t), listBytes) || !AllocateBuffer(listBuffer, listBytes)) {
        count = 0;
        return 0;
    }
    ids = static_cast<int32_t*>(listBuffer.pointer);

    HandleBuffer records = {nullptr, nullptr};
    size_t recordBytes = 0;
    if (!RecordBytes(count, source.recordBytes, recordBytes) || !AllocateBuffer(records, recordBytes)) {
        ReleaseBuffer(listBuffer);
        ids = nullptr;
        count = 0;
        return 0;
    }
    unsigned char* slots = static_cast<unsigned char*>(records.pointer);
    std::memcpy(slots, &recordTemplate, source.recordBytes);

    const int32_t requested = count;
    count = QueryRecords(owner, database, 0, slots, source.recordType, requested, conditions, QUERY_FETCH);
    if (count > requested) count = requested;  // never read past the records asked for
    for (int32_t i = 0; i < count; ++i) ids[i] = ReadInt32(slots + static_cast<size_t>(i) * source.recordBytes, 0);
    ReleaseBuffer(records);
    return 1;
}

}  // namespace

int32_t LoadScopeList(void* owner, void* database, int32_t groupValue, HandleBuffer& listBuffer, int32_t*& ids,
                      int32_t& count) {
    return LoadList(kScopes, owner, database, groupValue, listBuffer, ids, count);
}

int32_t LoadCharacteristicList(void* owner, void* database, int32_t groupValue, HandleBuffer& listBuffer,
                               int32_t*& ids, int32_t& count) {
    return LoadList(kCharacteristics, owner, database, groupValue, listBuffer, ids, count);
}

int32_t FilterPasses(const int32_t* ids, int32_t count, int32_t id) {
    if (count <= 0) return 1;
    if (ids == nullptr) return 0;
    for (int32_t i = 0; i < count; ++i)
        if (ids[i] == id) return 1;
    return 0;
}
