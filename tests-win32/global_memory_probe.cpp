/* The global-memory probe: import address table patching and the counting
 * wrappers. */
#include "global_memory_probe.h"

#include <cstring>

namespace globalmemory {
namespace {

// Install walks a loaded module's import directory and overwrites its kernel32 slots, so that the
// module's later calls land in the wrappers, which update these counters for the accessors to
// read. Reset clears the counts and the planned failure but leaves patchedEntries, because the
// patched slots stay in place.
int32_t allocations = 0;
int32_t liveHandles = 0;
int32_t failAllocation = 0;
int32_t patchedEntries = 0;
LONGLONG allocationTicks = 0;

/* Adds the time since `start` to the time spent allocating. */
void CountAllocationTime(const LARGE_INTEGER& start) {
    LARGE_INTEGER end;
    QueryPerformanceCounter(&end);
    allocationTicks += end.QuadPart - start.QuadPart;
}

// Counts before comparing, so a failed call has a number too: with failAllocation 3, calls 1 and 2
// pass, 3 fails and 4 passes again. A plan of 0 matches no call, as the count is then at least 1.
bool NextAllocationFails() { return ++allocations == failAllocation; }

HGLOBAL WINAPI CountingGlobalAlloc(UINT flags, SIZE_T bytes) {
    if (NextAllocationFails()) return nullptr;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    HGLOBAL handle = GlobalAlloc(flags, bytes);
    CountAllocationTime(start);
    if (handle != nullptr) ++liveHandles;
    return handle;
}

// liveHandles stays as it is: success still leaves one block, and a planned failure returns before
// the old block is touched, so the caller still owns it.
HGLOBAL WINAPI CountingGlobalReAlloc(HGLOBAL handle, SIZE_T bytes, UINT flags) {
    if (NextAllocationFails()) return nullptr;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    HGLOBAL resized = GlobalReAlloc(handle, bytes, flags);
    CountAllocationTime(start);
    return resized;
}

HGLOBAL WINAPI CountingGlobalFree(HGLOBAL handle) {
    HGLOBAL result = GlobalFree(handle);
    // GlobalFree returns null on success and the handle on failure. A block allocated before Reset
    // but freed after it would take the count below zero.
    if (handle != nullptr && result == nullptr) --liveHandles;
    return result;
}

struct Replacement {
    const char* name;
    void* function;
};

const Replacement kReplacements[] = {
    {"GlobalAlloc", reinterpret_cast<void*>(&CountingGlobalAlloc)},
    {"GlobalReAlloc", reinterpret_cast<void*>(&CountingGlobalReAlloc)},
    {"GlobalFree", reinterpret_cast<void*>(&CountingGlobalFree)},
};

template <class Type>
Type* At(HMODULE module, DWORD rva) {
    return reinterpret_cast<Type*>(reinterpret_cast<unsigned char*>(module) + rva);
}

void* ReplacementFor(const char* name) {
    for (const Replacement& replacement : kReplacements)
        if (std::strcmp(replacement.name, name) == 0) return replacement.function;
    return nullptr;
}

// The slot's page may be read-only, so it is made writable for the store and then given back its
// former protection. An entry that can't be unlocked counts as 0.
int32_t PatchThunk(IMAGE_THUNK_DATA* slot, void* function) {
    DWORD previous = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous)) return 0;
    slot->u1.Function = reinterpret_cast<DWORD_PTR>(function);
    VirtualProtect(slot, sizeof *slot, previous, &previous);
    return 1;
}

int32_t PatchDescriptor(HMODULE module, const IMAGE_IMPORT_DESCRIPTOR& descriptor) {
    int32_t patched = 0;
    // The loader overwrites the FirstThunk array with addresses, so names are read from the
    // parallel OriginalFirstThunk array, both advancing in step.
    IMAGE_THUNK_DATA* names = At<IMAGE_THUNK_DATA>(module, descriptor.OriginalFirstThunk);
    IMAGE_THUNK_DATA* slots = At<IMAGE_THUNK_DATA>(module, descriptor.FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        // An import by ordinal carries no name to look up.
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const IMAGE_IMPORT_BY_NAME* byName =
            At<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData));
        void* function = ReplacementFor(reinterpret_cast<const char*>(byName->Name));
        if (function != nullptr) patched += PatchThunk(slots, function);
    }
    return patched;
}

}  // namespace

int32_t Install(HMODULE module) {
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const IMAGE_NT_HEADERS* nt = At<IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int32_t patched = 0;
    // The table ends at a zeroed descriptor. VirtualAddress is tested first because, without an
    // import directory, the pointer would address the module's own headers.
    for (const IMAGE_IMPORT_DESCRIPTOR* descriptor = At<IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress);
         imports.VirtualAddress != 0 && descriptor->Name != 0; ++descriptor) {
        if (lstrcmpiA(At<char>(module, descriptor->Name), "kernel32.dll") == 0)
            patched += PatchDescriptor(module, *descriptor);
    }
    patchedEntries = patched;
    return patched;
}

int32_t PatchedEntries() { return patchedEntries; }

void Reset() {
    allocations = 0;
    liveHandles = 0;
    failAllocation = 0;
    allocationTicks = 0;
}

void FailAllocation(int32_t number) { failAllocation = number; }
int32_t Allocations() { return allocations; }
int32_t LiveHandles() { return liveHandles; }

double AllocationSeconds() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(allocationTicks) / static_cast<double>(frequency.QuadPart);
}

}  // namespace globalmemory
