/* The host services for the in-memory benchmarks: cheap stand-ins with no
 * output and no cancel; the clock reads what the benchmark set. */
#include "host_services.h"
#include "indexed_store.h"

namespace {
int32_t clockNow = 0;
int32_t busyCursor = 0;

const int32_t kBothLimits = TOVSREQ_SPEC_UPPER_ENABLED | TOVSREQ_SPEC_LOWER_ENABLED;

/* Cp from the upper and lower limits: 0 without both or without spread. */
double SpreadIndex(double upper, double lower, int32_t flags, double deviation) {
    if ((flags & kBothLimits) != kBothLimits || deviation <= 0.0) return 0.0;
    return (upper - lower) / (6.0 * deviation);
}
}  // namespace

namespace bench {
void SetBenchClock(int32_t now) { clockNow = now; }
}  // namespace bench

extern "C" {

void* HOSTAPI BeginBusy(int32_t) { return &busyCursor; }
int32_t HOSTAPI CheckCancel(void*, int32_t) { return 0; }

double HOSTAPI CapabilityIndexA(double upper, double, double lower, int32_t flags, double, double deviation) {
    return SpreadIndex(upper, lower, flags, deviation);
}

/* Cpk: the nearer limit's distance from the mean over three deviations. */
double HOSTAPI CapabilityIndexB(double upper, double, double lower, int32_t flags, double mean, double deviation) {
    if ((flags & kBothLimits) != kBothLimits || deviation <= 0.0) return 0.0;
    const double above = upper - mean;
    const double below = mean - lower;
    return (above < below ? above : below) / (3.0 * deviation);
}

void HOSTAPI TraceEnter(const char*, const char*) {}
int32_t HOSTAPI CurrentTime(void) { return clockNow; }

}  // extern "C"
