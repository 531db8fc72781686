/* Summary rows: per item, scope, characteristic and the grand total. */
#ifndef ENGINE_SUMMARIES_H
#define ENGINE_SUMMARIES_H

#include <cstdint>

#include "tovsreqcompliance.h"

enum SummaryKind : int32_t {
    SUMMARY_GRAND_TOTAL = 0,
    SUMMARY_PER_SCOPE = 1,
    SUMMARY_PER_ITEM = 2,
    SUMMARY_PER_CHARACTERISTIC = 3
};

/* Groups the store's detail rows by the kind's key and puts one summary row
 * per group in front of the store. Any other kind does nothing. */
void BuildSummaries(int32_t summaryKind);

/* Adds a detail row into a group slot. */
void AccumulateRow(ComplianceRow* group, const ComplianceRow* row);

/* Turns a group slot's sums into the finished summary row. */
void FinalizeSummary(ComplianceRow* group);

#endif
