/* ResultStore: the module-wide array of 228-byte ComplianceRows that holds a
 * run's rows until the host has copied them out. Whenever the buffer holds a
 * block, the block is `capacity` * 228 bytes, capacity >= rowCount; the rows
 * past rowCount are zero. The capacity grows by half each time it runs out,
 * so that storing n rows copies O(n) bytes. */
#ifndef ENGINE_RESULT_STORE_H
#define ENGINE_RESULT_STORE_H

#include <cstdint>

#include "handle_buffer.h"
#include "tovsreqcompliance.h"

struct ResultStore {
    HandleBuffer rows;
    int32_t rowCount;
    int32_t capacity;  // rows the block has room for; 0 while there is no block
};

extern ResultStore resultStore;

/* Row `index` of the store; valid until the store next grows. */
ComplianceRow* StoredRow(int32_t index);

/* Stores a copy of `row` after the last row. Returns the new rowCount, or 0
 * when the store could not grow; the row is then dropped and the store kept. */
int32_t AppendRow(const ComplianceRow* row);

/* Stores a copy of `row` as row 0, the others moving up by one. Returns the
 * new rowCount, or 0 when the store could not grow (store unchanged). `row`
 * must not point into the store. */
int32_t InsertRowAtFront(const ComplianceRow* row);

/* Puts `count` rows in front of the store in one growth and one move, rows[0]
 * becoming row 0. Returns 1, or 0 when the growth failed (store unchanged). */
int32_t InsertRowsAtFront(const ComplianceRow* rows, int32_t count);

/* The GETDATA export: copies up to maxRows rows out. */
int32_t CopyRowsOut(void* destination, int32_t maxRows);

/* The FREEDATA export: releases the store. */
void ReleaseRows();

#endif
