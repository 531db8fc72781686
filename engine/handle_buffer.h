/* HandleBuffer: a growable, zero-filled block of global memory behind every
 * variable-size array of the engine. The handle decides whether the buffer
 * holds a block; the pointer is the one the last lock returned. A growth may
 * move the block: any pointer into the buffer taken before a growth is no
 * longer valid after it, so holders read `pointer` again after each growth. */
#ifndef ENGINE_HANDLE_BUFFER_H
#define ENGINE_HANDLE_BUFFER_H

#include <cstddef>
#include <cstdint>

struct HandleBuffer {
    void* handle;   // null: the buffer is empty and `pointer` must not be used
    void* pointer;  // the block, as locked by the last operation
};

/* Drops any earlier block and allocates a zero-filled one of `bytes` bytes.
 * Returns 1 on success; 0 when the allocation failed, the buffer then empty. */
int32_t AllocateBuffer(HandleBuffer& buffer, size_t bytes);

/* Resizes the block to `bytes` bytes keeping its contents; added bytes are
 * zero-filled. Allocates when the buffer is empty. Returns 1 on success; on 0
 * the buffer holds its old block and contents, locked again. */
int32_t GrowBuffer(HandleBuffer& buffer, size_t bytes);

/* Frees the block, if any, and leaves the buffer empty: handle and pointer
 * null. Accepts an empty buffer. */
void ReleaseBuffer(HandleBuffer& buffer);

/* Sets `count` int32 words from `words` on to `word`; nothing for count <= 0. */
void FillWords(int32_t* words, int32_t word, int32_t count);

/* Byte size of `count` records of `recordSize` bytes. Returns 1 and sets
 * `bytes` when the size is representable; 0 for a negative count or a size
 * that does not fit, which callers treat as a failed allocation. */
int32_t RecordBytes(int64_t count, size_t recordSize, size_t& bytes);

#endif
