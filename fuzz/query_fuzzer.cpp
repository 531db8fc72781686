/* libFuzzer target: QueryRecords of the SQLite record store on a small
 * store, with any record type, conditions, count and mode. */
#include "findings_abort.h"
#include "query_case.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcase::WatchSqlErrors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzcase::AbortOnFindings(fuzzcase::RunQueryCase(data, size));
}
