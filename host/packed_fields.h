/* Integers and doubles inside packed byte layouts, read and written by byte
 * offset without assuming any alignment. */
#ifndef HOST_PACKED_FIELDS_H
#define HOST_PACKED_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

/* The value of type `Field` at `offset` bytes into `record`. */
template <typename Field>
inline Field ReadPacked(const void* record, size_t offset) {
    Field value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}
template <typename Field>
inline void WritePacked(void* record, size_t offset, Field value) {
    std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

/* A record of a packed layout with every byte zero, as records are made
 * before their fields are set. */
template <typename Record>
inline Record Zeroed() {
    Record record;
    std::memset(&record, 0, sizeof record);
    return record;
}

inline double ReadDouble(const void* record, size_t offset) { return ReadPacked<double>(record, offset); }
inline void WriteDouble(void* record, size_t offset, double value) { WritePacked(record, offset, value); }
inline int32_t ReadInt32(const void* record, size_t offset) { return ReadPacked<int32_t>(record, offset); }
inline void WriteInt32(void* record, size_t offset, int32_t value) { WritePacked(record, offset, value); }

#endif
