/* Measures how the DLL's result store grows under Windows' global memory:
 * one item with one row is processed N times in a row through the exported
 * item processing, so the store grows from 0 to N rows while the test host's
 * work per call stays the same (it is started afresh every 1000 calls). Prints, per N, the time of the N calls, the
 * GlobalAlloc/GlobalReAlloc calls the module made and the time spent in them.
 *
 *   wine build-win32/test-bin/result_store_growth.exe [N ...]   (default 2500 5000 10000 20000)
 *
 * A measurement, not a test: it asserts nothing about the times. */
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "global_memory_probe.h"
#include "module_loader.h"
#include "test_host.h"

namespace {

/* Item 1: one interval from 1000, one requirement with one characteristic,
 * no samples, so each processing of it appends exactly one detail row. */
void PrepareOneRowItem() {
    testhost::Reset();
    testhost::Add(RECORD_ASSIGNMENT, testhost::Assignment(1, 1000, 10, 5));
    testhost::Add(RECORD_REQUIREMENT_SET, testhost::RequirementSet(5, 77));
    testhost::Add(RECORD_REQUIREMENT, testhost::Requirement(20, 10, 1, 5, 500, 1000));
    testhost::Add(RECORD_CHARACTERISTIC_LINK, testhost::Link(20, 30));
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
    const scenarios::ModuleExports& module = ExportsByName();
    if (module.process == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", ModulePath().c_str());
        return 1;
    }
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {2500, 5000, 10000, 20000};

    std::printf("%8s %10s %12s %14s %12s\n", "items", "rows", "seconds", "allocations", "alloc s");
    const ReportOptions options = testhost::Options(1000, 10000);
    for (int items : sizes) {
        module.freeData();
        PrepareOneRowItem();
        globalmemory::Reset();
        int owner = 0, database = 0;
        int32_t rows = 0;
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        for (int i = 0; i < items; ++i) {
            // The test host records every call; starting it afresh now and then keeps its own work per
            // call the same, while the module's rows stay.
            if (i % 1000 == 999) PrepareOneRowItem();
            rows += module.process(&owner, &database, &options, 1, nullptr, 0, nullptr, 0, 1000, 10000);
        }
        QueryPerformanceCounter(&end);
        std::printf("%8d %10d %12.3f %14d %12.3f\n", items, rows, Seconds(start, end), globalmemory::Allocations(),
                    globalmemory::AllocationSeconds());
        std::fflush(stdout);
        module.freeData();
    }
    return 0;
}
