/* Counts a loaded module's use of kernel32's global memory: its import
 * address table entries of GlobalAlloc, GlobalReAlloc and GlobalFree are
 * pointed at counting wrappers that call the real functions, so leaks show
 * and any one allocation can be made to fail while the module keeps the real
 * semantics of Windows' moveable memory. */
#ifndef TESTS_WIN32_GLOBAL_MEMORY_PROBE_H
#define TESTS_WIN32_GLOBAL_MEMORY_PROBE_H

#include <windows.h>

#include <cstdint>

namespace globalmemory {

/* Patches the module's imports. Returns the number of entries patched (3
 * when the module imports all three). */
int32_t Install(HMODULE module);
int32_t PatchedEntries();

void Reset();                          // counts to zero, no failure planned
void FailAllocation(int32_t number);   // the number-th GlobalAlloc/GlobalReAlloc fails (1-based); 0 none
int32_t Allocations();                 // GlobalAlloc and GlobalReAlloc calls since Reset
int32_t LiveHandles();                 // handles allocated and not freed since Reset
double AllocationSeconds();            // time spent in GlobalAlloc/GlobalReAlloc since Reset

}  // namespace globalmemory

#endif
