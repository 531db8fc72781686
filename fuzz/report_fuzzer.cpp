/* libFuzzer target: a whole report over a fuzzed store, options, selection
 * and faults. Aborts on the first case that breaks a rule. */
#include "findings_abort.h"
#include "report_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzcase::AbortOnFindings(fuzzcase::RunReportCase(data, size));
}
