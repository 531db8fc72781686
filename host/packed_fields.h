/* Integers and doubles inside packed byte layouts, read and written by byte
 * offset without assuming any alignment. */
#ifndef HOST_PACKED_FIELDS_H
#define HOST_PACKED_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

/* Doubles of a packed layout addressed by byte offset, read and written
 * without assuming any alignment. */
inline double ReadDouble(const void* record, size_t offset) {
    double value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}
inline void WriteDouble(void* record, size_t offset, double value) {
    std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

inline int32_t ReadInt32(const void* record, size_t offset) {
    int32_t value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}
inline void WriteInt32(void* record, size_t offset, int32_t value) {
    std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

#endif
