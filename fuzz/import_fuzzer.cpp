/* libFuzzer target: the CSV import of the reference host on any bytes. */
#include <cstdio>
#include <cstdlib>

#include "import_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const rowcheck::Findings findings = fuzzcase::RunImportCase(data, size);
    if (findings.empty()) return 0;
    for (size_t i = 0; i < findings.size() && i < 20; ++i) std::fprintf(stderr, "finding: %s\n", findings[i].c_str());
    std::abort();
}
