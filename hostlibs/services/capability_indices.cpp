/* Cp and Cpk. */
#include "capability_indices.h"

#include <algorithm>

namespace host_services {

// Both indices divide a distance to the limits by a multiple of the deviation, after turning away
// deviations that would make the division meaningless.
double PotentialCapability(double upper, double lower, int32_t flags, double deviation) {
    if (!(deviation > 0.0)) return 0.0;  // also refuses a NaN deviation
    if (!(flags & TOVSREQ_SPEC_UPPER_ENABLED) || !(flags & TOVSREQ_SPEC_LOWER_ENABLED)) return 0.0;
    return (upper - lower) / (6.0 * deviation);
}

double ActualCapability(double upper, double lower, int32_t flags, double mean, double deviation) {
    if (!(deviation > 0.0)) return 0.0;
    const bool upperEnabled = (flags & TOVSREQ_SPEC_UPPER_ENABLED) != 0;
    const bool lowerEnabled = (flags & TOVSREQ_SPEC_LOWER_ENABLED) != 0;
    // Computed even for a disabled limit, whose side is then never returned.
    const double upperSide = (upper - mean) / (3.0 * deviation);
    const double lowerSide = (mean - lower) / (3.0 * deviation);
    // Limits 4 and 10, mean 8, deviation 1: min(0.67, 1.33) gives 0.67; a mean beyond a limit
    // gives a negative index.
    if (upperEnabled && lowerEnabled) return std::min(upperSide, lowerSide);
    if (upperEnabled) return upperSide;
    if (lowerEnabled) return lowerSide;
    return 0.0;
}

}  // namespace host_services
