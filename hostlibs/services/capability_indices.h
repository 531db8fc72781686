/* The process capability indices Cp and Cpk from specification limits, their
 * enable bits and the mean and standard deviation of the values. */
#ifndef HOSTLIBS_SERVICES_CAPABILITY_INDICES_H
#define HOSTLIBS_SERVICES_CAPABILITY_INDICES_H

#include <cstdint>

#include "tovsreqcompliance.h"

namespace host_services {

/* Cp = (upper - lower) / (6 deviation) when both limits are enabled; 0.0 when
 * either is not, or when the deviation is not greater than 0. */
double PotentialCapability(double upper, double lower, int32_t flags, double deviation);
/* Cpk = the smaller of (upper - mean) / (3 deviation) and (mean - lower) /
 * (3 deviation) over the enabled limits: with one limit enabled it is that
 * side's index. 0.0 when no limit is enabled or the deviation is not greater
 * than 0. */
double ActualCapability(double upper, double lower, int32_t flags, double mean, double deviation);

}  // namespace host_services

#endif
