/* An import (refhost::ImportCsv, the command line's import) of fuzzed bytes
 * as a CSV file into one table of a copy of the small store. Checked: the
 * import either fails with a message and leaves the table as it was,
 * or succeeds without a message and grows the table by exactly the rows it
 * reports, after which the store still opens for a report.
 *
 * Layout of the input: one byte choosing the table (one value stands for an
 * unknown table), then the file's bytes. */
#ifndef FUZZ_IMPORT_CASE_H
#define FUZZ_IMPORT_CASE_H

#include <cstddef>
#include <cstdint>

#include "row_checks.h"

namespace fuzzcase {

rowcheck::Findings RunImportCase(const uint8_t* data, size_t size);

}  // namespace fuzzcase

#endif
