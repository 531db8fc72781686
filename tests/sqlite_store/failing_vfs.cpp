/* The read-failing VFS: a thin layer over SQLite's default VFS. */
#include "failing_vfs.h"

#include <atomic>

#include <sqlite3.h>

#include <csignal>

namespace failing_vfs {

const char* const kName = "failing-reads";

namespace {

// Reads come from a report's thread and its workers' at once.
std::atomic<Failing> mode{Failing::None};
std::atomic<int64_t> failAt{1};
std::atomic<int64_t> reads{0};
std::atomic<int64_t> failed{0};

WriteFault writeFault = WriteFault::None;
int64_t writeLimit = 0;  // KillAtNth: the write to die at; DiskFull: the bytes files may grow by
int64_t writes = 0;
int64_t grown = 0;
int64_t fullWrites = 0;

/* Counts one write and dies there when told to. */
void CountWrite() {
    // Counting comes before the write is passed on. With KillAtNth and n = 3, two writes reach the
    // default VFS and the third does not. With DiskFullKill the refused write itself still returns
    // SQLITE_FULL, because fullWrites is 0 when it is counted; the next write, truncation, sync or
    // deletion kills the process.
    ++writes;
    if ((writeFault == WriteFault::KillAtNth && writes == writeLimit) ||
        (writeFault == WriteFault::DiskFullKill && fullWrites > 0))
        std::raise(SIGKILL);
}

// Null until Register has run, which also makes it the mark that registration is done.
sqlite3_vfs* base = nullptr;  // the default VFS every call goes on to
sqlite3_vfs layer;

/* Our file: the default VFS's own file lies right behind it. */
struct LayerFile {
    // Must stay the first member: SQLite passes a sqlite3_file pointer and Real() casts it to
    // LayerFile.
    sqlite3_file file;
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<LayerFile*>(file)->real; }

int Close(sqlite3_file* file) { return Real(file)->pMethods->xClose(Real(file)); }

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    const int64_t read = ++reads;
    const bool fail = (mode == Failing::FromNth && read >= failAt) || (mode == Failing::OnlyNth && read == failAt);
    if (fail) {
        ++failed;
        return SQLITE_IOERR_READ;
    }
    return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}

int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    CountWrite();
    if (writeFault == WriteFault::DiskFull || writeFault == WriteFault::DiskFullKill) {
        sqlite3_int64 size = 0;
        const int rc = Real(file)->pMethods->xFileSize(Real(file), &size);
        if (rc != SQLITE_OK) return rc;
        // Only bytes past the present end count as growth. In a file of 4096 bytes, writing 4096
        // at offset 0 grows it by 0, and at offset 4096 by 4096. With a limit of 6000 the second
        // such append would bring the total to 8192 and is refused whole.
        const sqlite3_int64 growth = offset + amount > size ? offset + amount - size : 0;
        if (grown + growth > writeLimit) {
            ++fullWrites;
            return SQLITE_FULL;
        }
        // The total covers all files, and truncating or deleting one gives nothing back;
        // FailWrites alone resets it.
        grown += growth;
    }
    return Real(file)->pMethods->xWrite(Real(file), data, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    CountWrite();
    return Real(file)->pMethods->xTruncate(Real(file), size);
}
int Sync(sqlite3_file* file, int flags) {
    CountWrite();
    return Real(file)->pMethods->xSync(Real(file), flags);
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) { return Real(file)->pMethods->xFileSize(Real(file), size); }
int Lock(sqlite3_file* file, int level) { return Real(file)->pMethods->xLock(Real(file), level); }
int Unlock(sqlite3_file* file, int level) { return Real(file)->pMethods->xUnlock(Real(file), level); }
int CheckReservedLock(sqlite3_file* file, int* out) {
    return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}
int FileControl(sqlite3_file* file, int op, void* argument) {
    return Real(file)->pMethods->xFileControl(Real(file), op, argument);
}
int SectorSize(sqlite3_file* file) { return Real(file)->pMethods->xSectorSize(Real(file)); }
int DeviceCharacteristics(sqlite3_file* file) { return Real(file)->pMethods->xDeviceCharacteristics(Real(file)); }
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return Real(file)->pMethods->xShmMap(Real(file), region, size, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
}
void ShmBarrier(sqlite3_file* file) { Real(file)->pMethods->xShmBarrier(Real(file)); }
int ShmUnmap(sqlite3_file* file, int deleteFlag) { return Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag); }
/* No memory map: SQLite then reads every page with xRead. */
int Fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    return SQLITE_OK;
}
// Nothing to release, since Fetch hands out no pointer.
int Unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

// Version 3 tells SQLite that the shared-memory and fetch entries are present. The initialiser is
// positional, so its order must follow sqlite3_io_methods.
const sqlite3_io_methods kMethods = {
    3,        Close,    Read,     Write,  Truncate,   Sync,       FileSize, Lock,  Unlock, CheckReservedLock,
    FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch,
};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    LayerFile* layered = reinterpret_cast<LayerFile*>(file);
    // SQLite allocates szOsFile bytes per file, which Register sets to the size of LayerFile plus
    // what the default VFS needs, so its file fits behind ours.
    layered->real = reinterpret_cast<sqlite3_file*>(layered + 1);
    const int rc = base->xOpen(base, name, layered->real, flags, outFlags);
    // SQLite closes a file whose methods are set, even after a failed open.
    file->pMethods = layered->real->pMethods != nullptr ? &kMethods : nullptr;
    return rc;
}

// In SQLite's rollback mode, deleting the journal can be the step that commits a transaction, so a
// deletion counts as a write to die at.
int Delete(sqlite3_vfs*, const char* name, int syncDirectory) {
    CountWrite();
    return base->xDelete(base, name, syncDirectory);
}

}  // namespace

void Register() {
    if (base != nullptr) return;
    base = sqlite3_vfs_find(nullptr);
    // Every call but xOpen goes to the default VFS's own functions, which
    // find their state in pAppData, copied with them.
    layer = *base;
    // The copied link belongs to the default VFS's place in SQLite's list; registering sets a new
    // one for this layer.
    layer.pNext = nullptr;
    layer.zName = kName;
    layer.szOsFile = static_cast<int>(sizeof(LayerFile)) + base->szOsFile;
    layer.xOpen = Open;
    layer.xDelete = Delete;
    sqlite3_vfs_register(&layer, 0);
}

void FailReads(Failing newMode, int64_t n) {
    mode = newMode;
    // Reads are numbered from 1, so with n = 0 OnlyNth would match none; 0 or less is taken as the
    // first read.
    failAt = n < 1 ? 1 : n;
    reads = 0;
    failed = 0;
}

// The meaning of n depends on the fault, and it is not clamped: KillAtNth with 0 kills at no
// write, while DiskFull with 0 refuses any growth but still lets existing bytes be overwritten.
void FailWrites(WriteFault fault, int64_t n) {
    writeFault = fault;
    writeLimit = n;
    writes = 0;
    grown = 0;
    fullWrites = 0;
}

int64_t Writes() { return writes; }
int64_t FullDiskWrites() { return fullWrites; }

int64_t Reads() { return reads; }
int64_t FailedReads() { return failed; }

}  // namespace failing_vfs
