/* UiShell, StatsEngine, TraceSink and Clock: the host's service libraries. */
#ifndef HOST_SERVICES_H
#define HOST_SERVICES_H

#include <stdint.h>

#include "host_call.h"

#ifdef __cplusplus
extern "C" {
#endif

/* UiShell: shows the busy cursor and returns the cursor that was showing. */
void* HOSTAPI BeginBusy(int32_t reserved);
/* UiShell: exactly 1 means the user asked to stop. */
int32_t HOSTAPI CheckCancel(void* owner, int32_t reserved);

/* StatsEngine: capability indices from a specification's limits and flags
 * and the values' mean and standard deviation. */
double HOSTAPI CapabilityIndexA(double upper, double target, double lower, int32_t flags, double mean,
                                double deviation);
double HOSTAPI CapabilityIndexB(double upper, double target, double lower, int32_t flags, double mean,
                                double deviation);

/* TraceSink: records the entry of an export. */
void HOSTAPI TraceEnter(const char* moduleName, const char* functionName);

/* Clock: the current time in the record store's time unit. */
int32_t HOSTAPI CurrentTime(void);

#ifdef __cplusplus
}
#endif

#endif
