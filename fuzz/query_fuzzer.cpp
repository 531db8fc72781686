/* libFuzzer target: QueryRecords of the SQLite record store on a small
 * store, with any record type, conditions, count and mode. */
#include <cstdio>
#include <cstdlib>

#include "query_case.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcase::WatchSqlErrors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const rowcheck::Findings findings = fuzzcase::RunQueryCase(data, size);
    if (findings.empty()) return 0;
    for (size_t i = 0; i < findings.size() && i < 20; ++i) std::fprintf(stderr, "finding: %s\n", findings[i].c_str());
    std::abort();
}
