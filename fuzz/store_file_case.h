/* A report (sreq-report run, in this process, the module loaded with dlopen
 * as the program loads it) on a copy of the small store that the input has
 * damaged or made foreign: its schema tampered with through SQL, pages or
 * bytes overwritten, the file cut, a journal file put beside it. Checked,
 * besides the sanitizers:
 *   - every run exits 0 with the report, or non-zero with exactly one line
 *     on stderr, no output and no file left behind;
 *   - the store's bytes (and those of a journal beside it) are as they were;
 *   - a tamper that needs refusing (a view, a virtual table or a generated
 *     column in place of a store table, a column of another type, a missing
 *     table, another schema mark) is refused; a neutral one (an index, a
 *     trigger, statistics, a vacuum) gives the clean run's output byte for
 *     byte; one that puts values outside their column's type gives the
 *     clean output or fails;
 *   - with bytes damaged, a run that succeeds writes a report of the clean
 *     run's form (its first line, nothing on stderr): SQLite keeps no
 *     checksums, so damage inside a stored value reads as another value.
 *
 * Layout of the input: a byte with the output format (low two bits) and the
 * number of tampers (next two bits), one byte per tamper choosing it from
 * the list, a byte with the number of damages (low three bits, at most
 * five), then per damage a kind byte and its operands. */
#ifndef FUZZ_STORE_FILE_CASE_H
#define FUZZ_STORE_FILE_CASE_H

#include <cstddef>
#include <cstdint>

#include "row_checks.h"

namespace fuzzcase {

/* Tells the case where the module is; call once before the first case. */
void SetStoreFileModule(const char* modulePath);

rowcheck::Findings RunStoreFileCase(const uint8_t* data, size_t size);

}  // namespace fuzzcase

#endif
