/* A SQLite VFS for tests: it reads through SQLite's default VFS and fails
 * the reads it is told to fail, so that a test can show what a store does
 * when the disk gives out at any point of a report. It hands out no memory
 * map, so every page SQLite reads is a counted read. */
#ifndef TESTS_SQLITE_STORE_FAILING_VFS_H
#define TESTS_SQLITE_STORE_FAILING_VFS_H

#include <cstdint>

namespace failing_vfs {

/* The name to open a store with; Register() makes it known to SQLite. */
extern const char* const kName;

/* Registers the VFS (not as the default); later calls do nothing. */
void Register();

enum class Failing {
    None,     // every read goes through; they are only counted
    FromNth,  // the n-th read and every read after it fail
    OnlyNth,  // the n-th read fails, the others go through
};

/* Starts counting reads afresh, failing them as asked (n >= 1). */
void FailReads(Failing mode, int64_t n = 1);
/* Reads since the last FailReads, failed ones included. */
int64_t Reads();
/* Reads that were failed since the last FailReads. */
int64_t FailedReads();

}  // namespace failing_vfs

#endif
