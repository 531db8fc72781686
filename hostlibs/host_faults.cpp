/* What the host functions record of their own faults during a run, for the
 * host program to check afterwards, and the test switch that makes one of
 * them meet an exception. */
#include "host_faults.h"

#include <cstdint>
#include <cstdio>

#include "reference_host.h"
#include "reference_host_testing.h"

namespace {

bool allocationRefused = false;
bool faulted = false;
char firstFault[256];  // fixed room: recording must not allocate
int64_t refuseAllocationAt = 0;
bool refuseFromThenOn = false;
int64_t allocations = 0;

}  // namespace

namespace host_faults {

void NoteAllocationRefused() { allocationRefused = true; }

void NoteException(const char* function, const std::string& what) {
    if (faulted) return;
    faulted = true;
    std::snprintf(firstFault, sizeof firstFault, "%s: %s", function, what.c_str());
}

int64_t hostCalls = 0;
int64_t throwAtCall = 0;

void ThrowInjected() { throw std::bad_alloc(); }

}  // namespace host_faults

namespace refhost {

bool AllocationRefused() { return allocationRefused; }

std::string HostFault() { return faulted ? std::string(firstFault) : std::string(); }

void ClearHostFaults() {
    allocationRefused = false;
    faulted = false;
    firstFault[0] = '\0';
}

void ThrowInHostCall(int64_t n) {
    host_faults::throwAtCall = n > 0 ? n : 0;
    host_faults::hostCalls = 0;
}

int64_t HostCalls() { return host_faults::hostCalls; }

void RefuseGlobalAllocation(int64_t n, bool fromThenOn) {
    refuseAllocationAt = n > 0 ? n : 0;
    refuseFromThenOn = fromThenOn;
    allocations = 0;
}

int64_t GlobalAllocations() { return allocations; }

}  // namespace refhost

namespace host_faults {

bool RefuseThisAllocation() {
    ++allocations;
    const bool refused = refuseAllocationAt > 0 && (refuseFromThenOn ? allocations >= refuseAllocationAt
                                                                      : allocations == refuseAllocationAt);
    return refused;
}

}  // namespace host_faults
