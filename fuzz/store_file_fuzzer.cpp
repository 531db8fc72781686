/* libFuzzer target: sreq-report's whole report path (open, run, output) on
 * damaged and foreign store files. */
#include <cstdio>
#include <cstdlib>

#include "store_file_case.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcase::SetStoreFileModule(STORE_FILE_FUZZ_MODULE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const rowcheck::Findings findings = fuzzcase::RunStoreFileCase(data, size);
    if (findings.empty()) return 0;
    for (size_t i = 0; i < findings.size() && i < 20; ++i) std::fprintf(stderr, "finding: %s\n", findings[i].c_str());
    std::abort();
}
