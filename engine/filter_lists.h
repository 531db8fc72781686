/* Scope and characteristic filter lists built from the record store. */
#ifndef ENGINE_FILTER_LISTS_H
#define ENGINE_FILTER_LISTS_H

#include <cstdint>

#include "handle_buffer.h"

/* Builds the list of scopes (characteristics) whose group value equals
 * `groupValue`, ordered as the store orders them. On return either `count` is
 * 0 or less, or `ids` addresses `count` ids in the block of `listBuffer`, which
 * the caller releases. Returns 1 when the fetch was made, 0 when it stopped
 * before. */
int32_t LoadScopeList(void* owner, void* database, int32_t groupValue, HandleBuffer& listBuffer, int32_t*& ids,
                      int32_t& count);
int32_t LoadCharacteristicList(void* owner, void* database, int32_t groupValue, HandleBuffer& listBuffer,
                               int32_t*& ids, int32_t& count);

/* 1 when a list of `count` ids lets `id` pass: count <= 0, or id among them. */
int32_t FilterPasses(const int32_t* ids, int32_t count, int32_t id);

#endif
