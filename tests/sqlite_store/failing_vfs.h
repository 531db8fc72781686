/* A SQLite VFS for tests: it reads and writes through SQLite's default VFS
 * and fails the reads it is told to fail, so that a test can show what a
 * store does when the disk gives out at any point of a report. Writes can
 * meet a full disk, or the process can be killed (SIGKILL, as kill -9) at a
 * chosen write, to show what an interrupted import leaves. It hands out no
 * memory map, so every page SQLite reads is a counted read. */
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

enum class WriteFault {
    None,          // every write goes through; they are only counted
    KillAtNth,     // the process kills itself with SIGKILL at the n-th write
    DiskFull,      // the files may grow by n bytes in all; a write past that fails as a full disk
    DiskFullKill,  // as DiskFull, and the process is killed at the first write after the disk filled
};

/* Starts counting writes afresh, failing them as asked. Writes are the
 * writes, truncations and syncs of every file and the deletion of files. */
void FailWrites(WriteFault fault, int64_t n = 0);
/* Writes since the last FailWrites. */
int64_t Writes();
/* Writes refused as a full disk since the last FailWrites. */
int64_t FullDiskWrites();

}  // namespace failing_vfs

#endif
