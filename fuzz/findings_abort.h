/* How every fuzz target ends the run of one input: nothing when the case
 * broke no rule; otherwise its first findings on stderr and an abort, which
 * libFuzzer keeps as a crash together with the input. */
#ifndef FUZZ_FINDINGS_ABORT_H
#define FUZZ_FINDINGS_ABORT_H

#include <cstdio>
#include <cstdlib>

#include "row_checks.h"

namespace fuzzcase {

/* Returns 0 (libFuzzer's "keep going") when `findings` is empty; aborts
 * after printing up to 20 of them otherwise. */
inline int AbortOnFindings(const rowcheck::Findings& findings) {
    if (findings.empty()) return 0;
    for (size_t i = 0; i < findings.size() && i < 20; ++i) std::fprintf(stderr, "finding: %s\n", findings[i].c_str());
    std::abort();
}

}  // namespace fuzzcase

#endif
