/* HandleBuffer on the global-memory calls: moveable, zero-filled blocks. */
#include "handle_buffer.h"

#include <cstdint>

#include "platform.h"

namespace {
const uint32_t kAllocateFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;  // 0x42
const uint32_t kGrowFlags = GMEM_ZEROINIT;                       // 0x40
}  // namespace

// The old block is freed before the new one is requested, so a failed allocation loses the earlier
// contents; GrowBuffer is the call that keeps them.
int32_t AllocateBuffer(HandleBuffer& buffer, size_t bytes) {
    if (buffer.handle != nullptr) {
        GlobalUnlock(buffer.handle);
        GlobalFree(buffer.handle);
    }
    buffer.handle = GlobalAlloc(kAllocateFlags, bytes);
    if (buffer.handle == nullptr) return 0;
    buffer.pointer = GlobalLock(buffer.handle);
    return 1;
}

int32_t GrowBuffer(HandleBuffer& buffer, size_t bytes) {
    if (buffer.handle == nullptr) return AllocateBuffer(buffer, bytes);
    // The lock must be dropped first: a moveable block that is still locked can't be relocated, so
    // growth would succeed only in place.
    GlobalUnlock(buffer.handle);
    void* resized = GlobalReAlloc(buffer.handle, bytes, kGrowFlags);
    int32_t result = 0;
    if (resized != nullptr) {
        buffer.handle = resized;
        result = 1;
    }
    // Runs on both outcomes, since a failed GlobalReAlloc leaves the old block valid but unlocked.
    buffer.pointer = GlobalLock(buffer.handle);
    return result;
}

void ReleaseBuffer(HandleBuffer& buffer) {
    if (buffer.handle != nullptr) {
        GlobalUnlock(buffer.handle);
        GlobalFree(buffer.handle);  // nothing to be done about a block that would not go
    }
    buffer.handle = nullptr;
    buffer.pointer = nullptr;
}

void FillWords(int32_t* words, int32_t word, int32_t count) {
    for (int32_t i = 0; i < count; ++i) words[i] = word;
}

int32_t RecordBytes(int64_t count, size_t recordSize, size_t& bytes) {
    if (count < 0) return 0;
    const uint64_t limit = static_cast<uint64_t>(PTRDIFF_MAX);
    // Dividing the limit avoids a product that could wrap; recordSize must be nonzero. With a
    // 32-bit PTRDIFF_MAX and 4-byte records, 536870911 passes and 536870912 is refused.
    if (static_cast<uint64_t>(count) > limit / recordSize) return 0;
    bytes = static_cast<size_t>(static_cast<uint64_t>(count) * recordSize);
    return 1;
}
