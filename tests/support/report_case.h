/* A whole report run from fuzz input: the case is decoded, run through the
 * module's exports against the test host, copied out and released, and every
 * rule of the result is checked. With a fault injected (a cancel or a failing
 * allocation) the case is also run without it, and the faulty run must have
 * kept a part of the clean run's detail rows: a prefix after a cancel, a
 * subsequence after a failed allocation. */
#ifndef FUZZ_REPORT_CASE_H
#define FUZZ_REPORT_CASE_H

#include <cstddef>
#include <cstdint>

#include "row_checks.h"

namespace fuzzcase {

/* Runs the case `data` decodes to; returns every broken rule. */
rowcheck::Findings RunReportCase(const uint8_t* data, size_t size);

}  // namespace fuzzcase

#endif
