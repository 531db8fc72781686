/* TraceSink: the module's entries, one line each, to the stream a host
 * program chose; nothing when none was chosen. */
#include <cstdio>

#include "host_faults.h"
#include "host_services.h"
#include "reference_host.h"

namespace {
std::FILE* traceStream = nullptr;
}

namespace refhost {
void SetTraceStream(std::FILE* stream) { traceStream = stream; }
}  // namespace refhost

extern "C" void HOSTAPI TraceEnter(const char* moduleName, const char* functionName) {
    host_faults::GuardedVoid("TraceEnter", [&] {
        if (traceStream == nullptr) return;
        std::fprintf(traceStream, "%s %s\n", moduleName ? moduleName : "", functionName ? functionName : "");
        std::fflush(traceStream);
    });
}
