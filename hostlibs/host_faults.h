/* The boundary of every host function the module calls: no C++ exception
 * crosses it. An exception inside a host function (std::bad_alloc from a
 * container, say) is caught there, recorded for the host program, and the
 * function answers the module's way for a failure: a query that finds
 * nothing, a set that does not open, a failed allocation. The module's own
 * frames never see it, so its buffers and state stay its own. */
#ifndef HOSTLIBS_HOST_FAULTS_H
#define HOSTLIBS_HOST_FAULTS_H

#include <cstdint>
#include <exception>
#include <new>
#include <string>

namespace host_faults {

/* Records that an allocation was refused during the run. */
void NoteAllocationRefused();
/* Records an exception caught at `function`'s boundary; the first is kept. */
void NoteException(const char* function, const std::string& what);
/* Counts one GlobalAlloc or GlobalReAlloc; true when the test switch of
 * refhost::RefuseGlobalAllocation refuses it. */
bool RefuseThisAllocation();
/* The test switch of refhost::ThrowInHostCall: the calls counted since it
 * was set, and the one that throws (0: none). */
extern int64_t hostCalls;
extern int64_t throwAtCall;
[[noreturn]] void ThrowInjected();
/* Counts one host call, inline since every sample's limit lookups pass here;
 * throws std::bad_alloc when it is the chosen call. */
inline void CountCall() {
    if (++hostCalls == throwAtCall) ThrowInjected();
}

/* Runs `body` for the host function `function`; when it throws, records
 * the fault, calls `onFault` with a one-line description and whether it was
 * an allocation, and returns `onFailure`. */
template <typename Result, typename Body, typename OnFault>
Result Guarded(const char* function, Result onFailure, Body&& body, OnFault&& onFault) noexcept {
    try {
        try {
            CountCall();
            return body();
        } catch (const std::bad_alloc&) {
            NoteAllocationRefused();
            onFault(std::string("out of memory in ") + function, true);
        } catch (const std::exception& exception) {
            NoteException(function, exception.what());
            onFault(std::string(function) + " failed: " + exception.what(), false);
        } catch (...) {
            NoteException(function, "an unknown exception");
            onFault(std::string(function) + " failed: an unknown exception", false);
        }
    } catch (...) {  // recording the fault needed memory too: the run is no report either way
        NoteAllocationRefused();
    }
    return onFailure;
}

template <typename Result, typename Body>
Result Guarded(const char* function, Result onFailure, Body&& body) noexcept {
    return Guarded(function, onFailure, body, [](const std::string&, bool) {});
}

/* The same for a host function that returns nothing. */
template <typename Body>
void GuardedVoid(const char* function, Body&& body) noexcept {
    Guarded(function, 0, [&body] {
        body();
        return 0;
    });
}

}  // namespace host_faults

#endif
