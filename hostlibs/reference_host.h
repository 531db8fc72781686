/* The reference host's libraries, as a program that loads the module sees
 * them: a SQLite record store, the selection object, and terminal services.
 * The host functions the module calls (QueryRecords, BeginBusy, ...) are the
 * C functions of host/; this header is the host program's side of them.
 *
 * Times are seconds since 2000-01-01 00:00:00 UTC, as int32. */
#ifndef HOSTLIBS_REFERENCE_HOST_H
#define HOSTLIBS_REFERENCE_HOST_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace refhost {

/* ---- record store ---- */

/* Opens a store for reports, read-only. Returns the database handle to pass
 * to the module, or null with `error` set to a one-line message (a missing
 * file, a file that is not a store of ours, a newer schema version). */
void* OpenStoreForReport(const std::string& path, std::string& error);
void CloseStore(void* database);

/* Creates an empty store at `path`; fails when the file exists. */
bool CreateStore(const std::string& path, std::string& error);

/* The tables a user may import into, with their columns in order. */
std::vector<std::string> TableNames();
std::vector<std::string> TableColumns(const std::string& table);

/* Inserts rows of one table with one list of columns, both resolved once and
 * the statement prepared once per set of columns given a value. Made and
 * owned by a StoreWriter; valid until the writer opens another store or ends. */
class TableInserter {
public:
    TableInserter(const TableInserter&) = delete;
    TableInserter& operator=(const TableInserter&) = delete;
    ~TableInserter();
    /* Inserts one row: a value per column, as text; a blank value leaves an
     * optional column at its default. */
    bool Insert(const std::vector<std::string>& values, std::string& error);
    struct Impl;  // the store's side

private:
    friend class StoreWriter;
    explicit TableInserter(Impl* impl) : impl_(impl) {}
    Impl* impl_;
};

/* Writes rows into a store in one transaction: all rows or none. Values are
 * given as text, as a CSV holds them; each is checked against its column. */
class StoreWriter {
public:
    StoreWriter();
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;
    bool Open(const std::string& path, std::string& error);  // an existing store, read-write
    bool Begin(std::string& error);
    /* Inserts one row; `columns` name columns of `table`. Rows of one table
     * and columns share one inserter. */
    bool Insert(const std::string& table, const std::vector<std::string>& columns,
                const std::vector<std::string>& values, std::string& error);
    /* The inserter of `table` with `columns`, or null with `error` when the
     * table or a column is unknown, a column is named twice or a required
     * one is missing. */
    TableInserter* Inserter(const std::string& table, const std::vector<std::string>& columns, std::string& error);
    bool Commit(std::string& error);
    void Rollback();

private:
    struct Impl;
    Impl* impl_;
};

/* Loads a CSV whose header names columns of `table` into the store at
 * `dbPath`, in one transaction. On failure nothing is written and `error`
 * names the line and column of the first bad value. Returns rows imported,
 * or -1. */
int64_t ImportCsv(const std::string& dbPath, const std::string& table, const std::string& csvPath,
                  std::string& error);

/* ---- selection ---- */

struct SelectionRequest {
    std::vector<int32_t> items;            // empty: every item with an assignment
    std::vector<int32_t> scopes;           // list for dimension 1 (list mode other than 1 and 2)
    std::vector<int32_t> characteristics;  // list for dimension 7
    int32_t scopeGroup = 0;                // group value for dimension 1 (list mode 1)
    int32_t characteristicGroup = 0;       // group value for dimension 7
};

/* A selection object for the module's selection argument. */
void* CreateSelection(const SelectionRequest& request);
void DestroySelection(void* selection);

/* ---- services ---- */

/* Trace of the module's entries: off by default; to a stream when set. */
void SetTraceStream(std::FILE* stream);
/* Called on every BeginBusy, with the number of busy calls so far. */
void SetBusyCallback(std::function<void(int64_t)> callback);
/* Ctrl-C (SIGINT) makes the next CheckCancel return 1. */
void InstallInterruptCancel();
bool InterruptSeen();
/* Makes CheckCancel return 1 from its n-th call on (n >= 1), for tests; 0 off.
 * Also forgets any cancel delivered before. */
void CancelAtPoll(int64_t poll);
/* Whether CheckCancel has answered 1 since the last CancelAtPoll. */
bool CancelDelivered();
/* Pins CurrentTime to `now`, for reproducible reports; unpinned it reads the
 * system clock. */
void PinClock(int32_t now);
void UnpinClock();

/* ---- time ---- */

/* "2026-01-31T12:00:00Z" (also without the Z, or a date alone) to the
 * store's time; false when the text is not such a time or out of range. */
bool ParseIsoTime(const std::string& text, int32_t& time);
std::string FormatIsoTime(int32_t time);

}  // namespace refhost

#endif
