/* The test host's global memory: moveable zero-filled blocks like the
 * platform's, with every allocation and reallocation counted, any one of
 * them made to fail on request, and the live blocks counted so tests can
 * assert that nothing leaks. Each reallocation moves the block, so a holder
 * that keeps a stale pointer is caught by AddressSanitizer. On Windows the
 * module uses kernel32's global memory and this file defines none of it. */
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform.h"
#include "test_host_state.h"

namespace testhost {

void FailAllocation(int32_t number) {
    State().failAllocation = number;
    State().failFromThere = false;
}
void FailAllocationsFrom(int32_t number) {
    State().failAllocation = number;
    State().failFromThere = true;
}
void FailAllocations(std::vector<int32_t> numbers) { State().failNumbers = std::move(numbers); }
int32_t AllocationCount() { return State().allocations; }
int32_t LiveBlocks() { return State().liveBlocks; }

}  // namespace testhost

#ifndef _WIN32
namespace testhost {
namespace {

struct Block {
    unsigned char* bytes;
    size_t size;
    int32_t locks;
};

/* Larger requests fail, as they would on the host's 32-bit address space. */
const size_t kLargestBlock = size_t(1) << 30;

bool NextAllocationFails() {
    HostState& state = State();
    const int32_t number = ++state.allocations;
    for (int32_t failing : state.failNumbers)
        if (failing == number) return true;
    if (state.failAllocation <= 0) return false;
    return state.failFromThere ? number >= state.failAllocation : number == state.failAllocation;
}

unsigned char* Storage(size_t bytes) { return static_cast<unsigned char*>(std::calloc(1, bytes == 0 ? 1 : bytes)); }

}  // namespace
}  // namespace testhost

using namespace testhost;

extern "C" {

void* GlobalAlloc(uint32_t, size_t bytes) {
    if (NextAllocationFails() || bytes > kLargestBlock) return nullptr;
    Block* block = new Block{Storage(bytes), bytes, 0};
    if (block->bytes == nullptr) {
        delete block;
        return nullptr;
    }
    ++State().liveBlocks;
    return block;
}

void* GlobalReAlloc(void* handle, size_t bytes, uint32_t flags) {
    Block* block = static_cast<Block*>(handle);
    if (block == nullptr || NextAllocationFails() || bytes > kLargestBlock) return nullptr;
    unsigned char* moved = Storage(bytes);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block->bytes, bytes < block->size ? bytes : block->size);
    if (!(flags & GMEM_ZEROINIT) && bytes > block->size) std::memset(moved + block->size, 0xcd, bytes - block->size);
    std::free(block->bytes);
    block->bytes = moved;
    block->size = bytes;
    return block;
}

void* GlobalLock(void* handle) {
    Block* block = static_cast<Block*>(handle);
    if (block == nullptr) return nullptr;
    ++block->locks;
    return block->bytes;
}

int32_t GlobalUnlock(void* handle) {
    Block* block = static_cast<Block*>(handle);
    if (block == nullptr || block->locks == 0) return 0;
    return --block->locks != 0;
}

void* GlobalFree(void* handle) {
    Block* block = static_cast<Block*>(handle);
    if (block == nullptr) return nullptr;
    std::free(block->bytes);
    delete block;
    --State().liveBlocks;
    return nullptr;
}

}  // extern "C"
#endif  // _WIN32
