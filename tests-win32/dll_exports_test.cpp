/* The DLL as the host binds to it: loaded with LoadLibrary, its four exports
 * found under their undecorated names and at ordinals 100 to 103, the same
 * function either way. */
#include <gtest/gtest.h>

#include "global_memory_probe.h"
#include "module_loader.h"

namespace {

// Names and ordinals are looked up with GetProcAddress on the handle from Module(), and a table of
// expected pairs lets the two addresses be compared. Each test first asserts that the handle is
// not null, since a lookup expected to fail would otherwise prove nothing about the DLL.
struct ExportCase {
    const char* name;
    WORD ordinal;
};

const ExportCase kExports[] = {
    {"KRVSREQ_SREQ_COMPLIANCE", 100},
    {"KRVSREQ_SREQ_COMPLIANCE_PRCS", 101},
    {"KRVSREQ_SREQ_COMPLIANCE_GETDATA", 102},
    {"KRVSREQ_SREQ_COMPLIANCE_FREEDATA", 103},
};

// MAKEINTRESOURCEA puts the ordinal in the low word of the name pointer; the zero high word tells
// GetProcAddress that it is no string.
FARPROC ByOrdinal(WORD ordinal) { return GetProcAddress(Module(), MAKEINTRESOURCEA(ordinal)); }

TEST(DllExports, LoadsWithTheHostLibrariesBesideIt) {
    ASSERT_NE(Module(), nullptr) << "LoadLibrary(" << ModulePath() << ") failed with " << GetLastError();
    // GetModuleHandleA finds only libraries already mapped into the process and loads none itself.
    for (const char* host : {"RecordStore.dll", "UiShell.dll", "StatsEngine.dll", "TraceSink.dll", "Clock.dll"}) {
        SCOPED_TRACE(host);
        EXPECT_NE(GetModuleHandleA(host), nullptr) << "the module did not bind to the host library";
    }
}

TEST(DllExports, EachNameAndItsOrdinalResolveToTheSameFunction) {
    ASSERT_NE(Module(), nullptr);
    for (const ExportCase& expected : kExports) {
        SCOPED_TRACE(expected.name);
        const FARPROC byName = GetProcAddress(Module(), expected.name);
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(byName, ByOrdinal(expected.ordinal));
    }
}

TEST(DllExports, NoOrdinalOrDecoratedNameBeyondTheFour) {
    ASSERT_NE(Module(), nullptr);
    for (WORD ordinal : {1, 99, 104}) {
        SCOPED_TRACE(ordinal);
        EXPECT_EQ(ByOrdinal(ordinal), nullptr);
    }
    // The number after @ is the argument size in bytes under __stdcall decoration: four 32-bit
    // arguments give 16, ten give 40.
    for (const char* decorated : {"KRVSREQ_SREQ_COMPLIANCE@16", "_KRVSREQ_SREQ_COMPLIANCE@16",
                                  "KRVSREQ_SREQ_COMPLIANCE_PRCS@40", "KRVSREQ_SREQ_COMPLIANCE_GETDATA@8",
                                  "KRVSREQ_SREQ_COMPLIANCE_FREEDATA@0"}) {
        SCOPED_TRACE(decorated);
        EXPECT_EQ(GetProcAddress(Module(), decorated), nullptr);
    }
}

TEST(DllExports, GlobalMemoryImportsAreKernel32s) {
    ASSERT_NE(Module(), nullptr);
    EXPECT_EQ(globalmemory::PatchedEntries(), 3) << "GlobalAlloc, GlobalReAlloc and GlobalFree imported from kernel32";
}

}  // namespace
