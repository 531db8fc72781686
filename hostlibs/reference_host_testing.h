/* Switches of the reference host's libraries for tests only: faults
 * injected into the host functions, the SQLite VFS store files are read
 * through, and a server store's own connection. No program of users calls
 * them; the calls of reference_host.h behave as documented there while they
 * are off. */
#ifndef HOSTLIBS_REFERENCE_HOST_TESTING_H
#define HOSTLIBS_REFERENCE_HOST_TESTING_H

#include <cstddef>
#include <cstdint>

namespace refhost {

/* The n-th host function call from now (n >= 1) meets a std::bad_alloc
 * inside the host library; 0 switches it off. HostCalls() counts the calls
 * since. */
void ThrowInHostCall(int64_t n);
int64_t HostCalls();
/* GlobalAlloc and GlobalReAlloc refuse the n-th allocation from now
 * (n >= 1), or every one from the n-th on; 0 switches it off.
 * GlobalAllocations() counts them since. */
void RefuseGlobalAllocation(int64_t n, bool fromThenOn = false);
int64_t GlobalAllocations();

/* Store files are opened (for reports, imports, writers and recovery)
 * through the SQLite VFS named `vfs` from now on, one the test registered
 * itself (to fail chosen reads or writes); null goes back to SQLite's
 * default. */
void ReadSqliteStoresThrough(const char* vfs);

/* The libpq connection (a PGconn*) of a report connection to a server
 * store, to send statements of the test's own inside the report's
 * transaction; null for any other handle. */
void* ServerConnectionForTests(void* database);

/* An import tallies at most `most` distinct ids in memory from now on
 * (over its reference columns and item-line pairs) before it checks them
 * by queries over its rows instead; 0 goes back to the built-in bound. */
void TallyImportIdsUpTo(size_t most);

}  // namespace refhost

#endif
