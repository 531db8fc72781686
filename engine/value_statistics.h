/* Value statistics, capability indices and limit fractions of a row. */
#ifndef ENGINE_VALUE_STATISTICS_H
#define ENGINE_VALUE_STATISTICS_H

#include <cstdint>

#include "records.h"

/* 1 when the report options exclude the sample from the statistics. */
int32_t IsSampleExcluded(const ReportOptions* options, const SampleRecord* sample);

/* The open limit sets of one evaluation; 0 for a set not opened. */
struct LimitSets {
    void* specSet;
    void* secondarySet;
    SpecLimitRecord specLimits;            // sample 0's, then each sample's in turn
    SecondaryLimitRecord secondaryLimits;  // likewise
};

/* Summing the values: minimum, maximum, sum and number of the included values. */
void SummariseValues(const ReportOptions* options, ComplianceRow* row, const SampleRecord* samples,
                     int32_t sampleCount);
/* Spread of the values: mean and sample standard deviation. */
void ComputeMeanAndDeviation(const ReportOptions* options, ComplianceRow* row, const SampleRecord* samples,
                             int32_t sampleCount);
/* Capability: opens both limit sets, reads sample 0's limits, capability indices. */
void OpenLimitsAndCapability(void* database, ComplianceRow* row, const SampleRecord* samples, int32_t sampleCount,
                             LimitSets& sets);
/* Limit fractions: per-sample counts beyond the limits, divided into shares. */
void CountBeyondLimits(const ReportOptions* options, ComplianceRow* row, const SampleRecord* samples,
                       int32_t sampleCount, LimitSets& sets);

#endif
