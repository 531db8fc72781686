/* For checking the stores against each other: the rows of a run written to
 * a file when TOVSREQ_BENCH_ROWS names a directory. */
#ifndef BENCH_ROW_DUMP_H
#define BENCH_ROW_DUMP_H

#include <string>
#include <vector>

#include "tovsreqcompliance.h"

namespace bench {

/* Writes `rows` to TOVSREQ_BENCH_ROWS/`name`.rows; does nothing when the
 * variable is not set. */
void DumpRows(const std::string& name, const std::vector<ComplianceRow>& rows);

}  // namespace bench

#endif
