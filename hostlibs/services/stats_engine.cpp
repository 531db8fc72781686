/* StatsEngine: CapabilityIndexA is Cp, CapabilityIndexB is Cpk. The target
 * value plays no part in either. */
#include "capability_indices.h"
#include "host_faults.h"
#include "host_services.h"

extern "C" {

double HOSTAPI CapabilityIndexA(double upper, double, double lower, int32_t flags, double, double deviation) {
    return host_faults::Guarded("CapabilityIndexA", 0.0,
                                [&] { return host_services::PotentialCapability(upper, lower, flags, deviation); });
}

double HOSTAPI CapabilityIndexB(double upper, double, double lower, int32_t flags, double mean, double deviation) {
    return host_faults::Guarded(
        "CapabilityIndexB", 0.0, [&] { return host_services::ActualCapability(upper, lower, flags, mean, deviation); });
}

}  // extern "C"
