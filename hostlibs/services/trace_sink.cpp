/* TraceSink: the module's entries, one line each, to the stream a host
 * program chose; nothing when none was chosen. */
#include <cerrno>
#include <cstdio>

#include "host_faults.h"
#include "host_services.h"
#include "reference_host.h"

namespace {
std::FILE* traceStream = nullptr;
int traceError = 0;  // errno of the first line that could not be written
}  // namespace

namespace refhost {
void SetTraceStream(std::FILE* stream) {
    traceStream = stream;
    traceError = 0;
}
int TraceWriteError() { return traceError; }
}  // namespace refhost

extern "C" void HOSTAPI TraceEnter(const char* moduleName, const char* functionName) {
    host_faults::GuardedVoid("TraceEnter", [&] {
        if (traceStream == nullptr) return;
        errno = 0;
        const bool written = std::fprintf(traceStream, "%s %s\n", moduleName ? moduleName : "",
                                          functionName ? functionName : "") >= 0 &&
                             std::fflush(traceStream) == 0;
        if (!written && traceError == 0) traceError = errno != 0 ? errno : EIO;
    });
}
