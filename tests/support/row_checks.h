/* Checks on the rows a run leaves, shared by the fuzz targets, the
 * regression tests and the allocation-failure sweep. Each check adds a line
 * to `findings` for every rule a row breaks; no finding means the rows hold. */
#ifndef FUZZ_ROW_CHECKS_H
#define FUZZ_ROW_CHECKS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tovsreqcompliance.h"

namespace rowcheck {

typedef std::vector<std::string> Findings;
typedef std::vector<ComplianceRow> Rows;

/* a + b held to the int32 range, as the engine's counts are. */
int32_t SaturatedSum(int32_t a, int32_t b);

/* Copies the store out with GETDATA into room for exactly `result` rows and
 * checks the copy: GETDATA copies `result` rows, a second copy is the same,
 * a shorter copy is a prefix, and maxRows of 0 or less copies nothing. */
Rows CopyOut(int32_t result, Findings& findings);

/* The rules of one stored detail row. */
void CheckDetailRow(const ComplianceRow& row, size_t index, Findings& findings);

/* The rows after the leading summary rows; checks that no summary row stands
 * among them and that every one of them is a valid detail row. */
Rows DetailRows(const Rows& rows, Findings& findings);

/* Checks the leading summary rows of a complete run against the summaries of
 * its detail rows: the grand total, then per characteristic, per scope and
 * per item, each kind last-seen key first, with the pooled sums. */
void CheckSummaries(const Rows& rows, Findings& findings);

/* Checks the leading summary rows of a run whose summaries may have lost up
 * to `mayBeMissing` whole rows: each one present is, in order, one of the
 * summaries CheckSummaries expects. */
void CheckSummariesPresent(const Rows& rows, size_t mayBeMissing, Findings& findings);

/* Whether `part` is `whole` with rows left out (byte for byte, in order). */
bool IsSubsequence(const Rows& part, const Rows& whole);
bool IsPrefix(const Rows& part, const Rows& whole);

}  // namespace rowcheck

#endif
