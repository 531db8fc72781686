/* Global memory, keyboard and cursor calls for hosts outside Windows, with
 * the behaviour the module relies on: moveable blocks named by a handle that
 * stays the same across reallocations, zero-filled on allocation and on
 * growth when asked, a failed reallocation leaving the block as it was. */
#include "platform.h"

#include "host_faults.h"

#include <cstdlib>
#include <cstring>

namespace {

/* What a handle names: the block and its size. */
struct GlobalBlock {
    unsigned char* bytes;
    size_t size;
    int32_t lockCount;
};

/* malloc gives nothing for 0 bytes on some platforms; a block always has one. */
size_t StorageSize(size_t bytes) { return bytes == 0 ? 1 : bytes; }

/* A refused allocation is recorded: the module carries on without it, so
 * the run is no complete report. */
void* Refused() {
    host_faults::NoteAllocationRefused();
    return nullptr;
}

}  // namespace

extern "C" {

void* GlobalAlloc(uint32_t flags, size_t bytes) {
    if (host_faults::RefuseThisAllocation()) return Refused();
    GlobalBlock* block = static_cast<GlobalBlock*>(std::malloc(sizeof(GlobalBlock)));
    if (block == nullptr) return Refused();
    block->bytes = static_cast<unsigned char*>((flags & GMEM_ZEROINIT) ? std::calloc(1, StorageSize(bytes))
                                                                        : std::malloc(StorageSize(bytes)));
    if (block->bytes == nullptr) {
        std::free(block);
        return Refused();
    }
    block->size = bytes;
    block->lockCount = 0;
    return block;
}

void* GlobalReAlloc(void* handle, size_t bytes, uint32_t flags) {
    GlobalBlock* block = static_cast<GlobalBlock*>(handle);
    if (block == nullptr) return nullptr;
    if (host_faults::RefuseThisAllocation()) return Refused();
    unsigned char* moved = static_cast<unsigned char*>(std::realloc(block->bytes, StorageSize(bytes)));
    if (moved == nullptr) return Refused();
    if ((flags & GMEM_ZEROINIT) && bytes > block->size) std::memset(moved + block->size, 0, bytes - block->size);
    block->bytes = moved;
    block->size = bytes;
    return block;
}

void* GlobalLock(void* handle) {
    GlobalBlock* block = static_cast<GlobalBlock*>(handle);
    if (block == nullptr) return nullptr;
    ++block->lockCount;
    return block->bytes;
}

int32_t GlobalUnlock(void* handle) {
    GlobalBlock* block = static_cast<GlobalBlock*>(handle);
    if (block == nullptr || block->lockCount == 0) return 0;
    return --block->lockCount != 0;
}

void* GlobalFree(void* handle) {
    GlobalBlock* block = static_cast<GlobalBlock*>(handle);
    if (block == nullptr) return nullptr;
    std::free(block->bytes);
    std::free(block);
    return nullptr;
}

/* No keyboard state outside a window system: the Escape key is always up. */
int16_t GetAsyncKeyState(int32_t) { return 0; }

/* No cursor outside a window system: the handle is only remembered, so that
 * the previous one can be returned as user32 does. */
void* SetCursor(void* cursor) {
    static void* current = nullptr;
    void* previous = current;
    current = cursor;
    return previous;
}

}  // extern "C"
