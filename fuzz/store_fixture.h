/* Small stores of the reference host for the store fuzz targets and their
 * regression tests: made once per process in a folder of its own under
 * TMPDIR (or /tmp), removed at exit. */
#ifndef FUZZ_STORE_FIXTURE_H
#define FUZZ_STORE_FIXTURE_H

#include <cstdint>
#include <string>

namespace fuzzcase {

/* A store whose every table holds a dozen rows of small and extreme values;
 * made on the first call. Empty when it could not be made. */
const std::string& SmallStorePath();

/* A path in the process's own folder, for files a case writes. */
std::string ScratchPath(const std::string& name);

/* Rows of `table` in the store at `path`; -1 when it cannot be read. */
int64_t TableRows(const std::string& path, const std::string& table);

/* Copies a file; false when it cannot. */
bool CopyFile(const std::string& from, const std::string& to);

}  // namespace fuzzcase

#endif
