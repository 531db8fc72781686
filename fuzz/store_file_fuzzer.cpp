/* libFuzzer target: sreq-report's whole report path (open, run, output) on
 * damaged and foreign store files. */
#include "findings_abort.h"
#include "store_file_case.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcase::SetStoreFileModule(STORE_FILE_FUZZ_MODULE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzcase::AbortOnFindings(fuzzcase::RunStoreFileCase(data, size));
}
