/* libFuzzer target: a whole report over a fuzzed store, options, selection
 * and faults. Aborts on the first case that breaks a rule. */
#include <cstdio>
#include <cstdlib>

#include "report_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const rowcheck::Findings findings = fuzzcase::RunReportCase(data, size);
    if (findings.empty()) return 0;
    for (size_t i = 0; i < findings.size() && i < 20; ++i) std::fprintf(stderr, "finding: %s\n", findings[i].c_str());
    std::abort();
}
