/* libFuzzer target: the CSV import of the reference host on any bytes. */
#include "findings_abort.h"
#include "import_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzcase::AbortOnFindings(fuzzcase::RunImportCase(data, size));
}
