/* The module's global memory on Windows: kernel32's GlobalAlloc and
 * GlobalReAlloc, taken from the module's import address table. The module
 * goes on silently without a block it could not get, so the reference host
 * watches its two calls, as our own GlobalAlloc does on POSIX: a refusal is
 * recorded (refhost::AllocationRefused) and the test switch
 * (refhost::RefuseGlobalAllocation) refuses the chosen one. The module file
 * and its import table stay as they are; only the loaded copy's table of
 * addresses points at the watchers, which call kernel32's own. */
#include <windows.h>

#include <cstring>

#include "host_faults.h"
#include "reference_host.h"

namespace {

HGLOBAL WINAPI WatchedGlobalAlloc(UINT flags, SIZE_T bytes) {
    HGLOBAL block = host_faults::RefuseThisAllocation() ? nullptr : GlobalAlloc(flags, bytes);
    if (block == nullptr) host_faults::NoteAllocationRefused();
    return block;
}

HGLOBAL WINAPI WatchedGlobalReAlloc(HGLOBAL handle, SIZE_T bytes, UINT flags) {
    HGLOBAL block = host_faults::RefuseThisAllocation() ? nullptr : GlobalReAlloc(handle, bytes, flags);
    if (block == nullptr) host_faults::NoteAllocationRefused();
    return block;
}

struct Watcher {
    const char* name;
    void* function;
};
const Watcher kWatchers[] = {
    {"GlobalAlloc", reinterpret_cast<void*>(&WatchedGlobalAlloc)},
    {"GlobalReAlloc", reinterpret_cast<void*>(&WatchedGlobalReAlloc)},
};

template <class Type>
Type* At(HMODULE module, DWORD rva) {
    return reinterpret_cast<Type*>(reinterpret_cast<unsigned char*>(module) + rva);
}

/* Points the slots of kernel32's functions that have a watcher at it. */
int Redirect(HMODULE module, const IMAGE_IMPORT_DESCRIPTOR& descriptor) {
    int redirected = 0;
    const IMAGE_THUNK_DATA* names = At<IMAGE_THUNK_DATA>(module, descriptor.OriginalFirstThunk);
    IMAGE_THUNK_DATA* slots = At<IMAGE_THUNK_DATA>(module, descriptor.FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const char* name = reinterpret_cast<const char*>(
            At<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData))->Name);
        for (const Watcher& watcher : kWatchers) {
            DWORD previous = 0;
            if (std::strcmp(watcher.name, name) != 0 ||
                !VirtualProtect(slots, sizeof *slots, PAGE_READWRITE, &previous))
                continue;
            slots->u1.Function = reinterpret_cast<DWORD_PTR>(watcher.function);
            VirtualProtect(slots, sizeof *slots, previous, &previous);
            ++redirected;
        }
    }
    return redirected;
}

}  // namespace

namespace refhost {

int WatchModuleAllocations(void* loadedModule) {
    const HMODULE module = static_cast<HMODULE>(loadedModule);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const IMAGE_NT_HEADERS* nt = At<IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int redirected = 0;
    for (const IMAGE_IMPORT_DESCRIPTOR* descriptor = At<IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress);
         imports.VirtualAddress != 0 && descriptor->Name != 0; ++descriptor) {
        if (lstrcmpiA(At<char>(module, descriptor->Name), "kernel32.dll") == 0)
            redirected += Redirect(module, *descriptor);
    }
    return redirected;
}

}  // namespace refhost
