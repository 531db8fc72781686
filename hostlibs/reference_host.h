/* The reference host's libraries, as a program that loads the module sees
 * them: the record store, the selection object, and terminal services. The
 * host functions the module calls (QueryRecords, BeginBusy, ...) are the C
 * functions of host/; this header is the host program's side of them.
 *
 * A store is one of two kinds, chosen by how it is named (the --db value):
 *   - a SQLite store file, named by its path (the embedded default);
 *   - a database on a PostgreSQL server, named by a postgresql:// or
 *     postgres:// URI (never with a password: libpq takes it from
 *     PGPASSWORD or the password file).
 * Both hold the same tables and give a report the same rows; the calls
 * below take either, unless they say otherwise.
 *
 * Times are seconds since 2000-01-01 00:00:00 UTC, as int32. */
#ifndef HOSTLIBS_REFERENCE_HOST_H
#define HOSTLIBS_REFERENCE_HOST_H

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <map>
#include <string>
#include <vector>

namespace refhost {

/* ---- record store ---- */

/* An error the store met while it was read: the backend's own code and
 * message, and the query it came in. Rows made over a store that met an
 * error are no report: a failed query finds nothing, so they may lack
 * whatever it would have found. */
struct StoreError {
    std::string backend;  // the store that met it: "SQLite" or "PostgreSQL"
    std::string code;     // the backend's code: SQLite's extended result code as a number, PostgreSQL's
                          // SQLSTATE; empty: no error
    std::string message;  // the backend's message, on one line
    std::string query;    // the statement it came in (with placeholders, never values); may be empty
    bool failed() const { return !code.empty(); }
};

/* The error on one line: "SQLite error 266: disk I/O error, in: SELECT ...";
 * empty when there was none. */
std::string DescribeStoreError(const StoreError& error);

/* Opens a store for reports, read-only. Returns the database handle to pass
 * to the module, or null with `error` set to a one-line message (a missing
 * file, a file that is not a store of ours, a newer schema version, a server
 * that cannot be reached). */
void* OpenStoreForReport(const std::string& path, std::string& error);
/* The same, and when the open failed because the store met an error while
 * it was read (an I/O error, a damaged file, a lock held past the timeout, a
 * server that refused the login or failed) rather than because the file is
 * no store of ours, `storeError` holds it. */
void* OpenStoreForReport(const std::string& path, std::string& error, StoreError& storeError);
/* Whether the last failure to open or write a store file was another
 * program's lock held past the busy timeout (2 s). */
bool LastStoreFailureWasBusy();
/* Whether a kept store error is a lock another program held past the wait
 * (on a PostgreSQL server); BusyStoreMessage gives the line for it, "URI:
 * the store is busy: ... try again ...". The same command can simply run
 * again. */
bool IsLockWaitError(const StoreError& error);
std::string BusyStoreMessage(const std::string& database);
/* How many threads a report uses, for stores opened from now on: 1 reads
 * the store and counts on the module's thread alone; N reads the next items
 * ahead on up to N-1 workers while the module counts (four threads at
 * most); 0, the default, takes as many as the machine has cores. The rows
 * are the same either way. */
void SetReportThreads(int32_t threads);
/* The longest a statement may run on a server store, in seconds, for
 * connections opened from now on (default 3600). */
void SetServerStatementTimeout(int32_t seconds);
/* Whether the last ImportCsv that failed failed in the store file itself (a
 * full disk, an I/O error, a damaged file, memory) rather than on its input. */
bool LastImportFailedInTheStore();
void CloseStore(void* database);

/* The first error the store met on the report connection `database` since
 * it opened or since ClearStoreError; none for a handle that names no open
 * store. A host program checks it after every run and, when there is one,
 * shows it instead of the rows. */
StoreError StoreErrorOf(void* database);
void ClearStoreError(void* database);

/* Whether `error`, from opening a store file for a report, says that the
 * store holds an unfinished write: a write transaction that was interrupted
 * (the program killed, the disk full) and whose journal is still beside the
 * file. A read-only connection cannot roll it back; RecoverStore or any
 * import does, and the store is then as it was before that write. (A server
 * store rolls back on its own.) */
bool IsUnfinishedWrite(const StoreError& error);
/* Whether the store file at `path` holds an unfinished write; false also
 * when it cannot be opened at all. */
bool HasUnfinishedWrite(const std::string& path);

enum class Recovery {
    NothingToRecover,
    RolledBack,
    Refused,  // no store of ours (missing, not SQLite, another schema)
    Failed,   // the rollback did not finish, or the integrity check found damage
};
/* Rolls back the unfinished write of the store file at `path`, if it holds
 * one, then checks the whole file (SQLite's integrity check). `message`
 * says what was done, or why not, on one line. */
Recovery RecoverStore(const std::string& path, std::string& message);
/* Whether `database` names a store on a PostgreSQL server (a
 * postgresql:// or postgres:// URI) rather than a SQLite file. Such a URI
 * never holds a password: libpq takes it from PGPASSWORD or the password
 * file. */
bool IsServerStore(const std::string& database);
/* Whether this build has the PostgreSQL store (the Windows build has none). */
bool HasServerStores();
/* Checks a server store's URI without connecting: libpq must parse it and it
 * must hold no password. False with `error` set to a one-line message that
 * never repeats a password. */
bool CheckServerUri(const std::string& uri, std::string& error);

/* What a report connection to a server store exchanged with the server: its
 * round trips since it opened, and the items whose records it read ahead;
 * zero for a SQLite store, which has no server. */
struct StoreTraffic {
    int64_t roundTrips = 0;
    int64_t itemsReadAhead = 0;
};
StoreTraffic TrafficOf(void* database);

/* Runs one query on the report connection `database`, as StoreWriter::Run
 * does: read-only, its error kept with the connection's (StoreErrorOf)
 * besides `error`. */
bool QueryStore(void* database, const std::string& sql, const std::vector<std::string>& parameters,
                const std::function<void(const std::vector<std::string>&)>& row, std::string& error);

/* One line a store check found: damage, or a warning about the data. */
struct StoreFinding {
    bool damage = false;
    std::string text;
};
/* The store's own integrity check on the report connection `database`:
 * SQLite's integrity_check of the whole file; on a PostgreSQL server
 * (a server store, by its --db `name`) every table of the store read in full, row by row, which
 * verifies page checksums where the cluster keeps them. True when it found
 * the store sound; else `findings` hold the damage (a store that cannot be
 * read counts as damaged). */
bool CheckStoreIntegrity(void* database, const std::string& name, std::vector<StoreFinding>& findings,
                         std::string& error);
/* The data checks of the rows a report reads: ids no table defines, samples
 * on lines where their item has no requirement, repeated samples. Warnings
 * only; false with `error` when the store could not be read. */
bool CheckStoreData(void* database, std::vector<StoreFinding>& findings, std::string& error);

/* The names the store gives by id (blank names left out), for display. */
struct StoreNames {
    std::map<int32_t, std::string> items, scopes, characteristics, requirementSets;
};
/* Reads the names from a store opened by OpenStoreForReport; false on a
 * store error, which the connection keeps (StoreErrorOf), or for a handle
 * that names no open store. */
bool ReadStoreNames(void* database, StoreNames& names);
/* Tells the store that its names will be read: a server store then reads
 * them in an exchange it makes anyway (with the time zone or the count of
 * items), not in one of their own after the run. */
void ExpectStoreNames(void* database);

/* Creates an empty store at `path`; fails when the file exists. For a
 * PostgreSQL URI it creates the store's tables in that database, which must
 * hold none of them yet. */
bool CreateStore(const std::string& path, std::string& error);
/* The same, and when the server of a PostgreSQL URI could not be reached or
 * refused the login, `storeError` holds that error: a store error, not bad
 * input. */
bool CreateStore(const std::string& path, std::string& error, StoreError& storeError);
/* The same for a plant in the time zone `timeZone` (an IANA name, or empty
 * for none), which the store then holds as its own. */
bool CreateStore(const std::string& path, const std::string& timeZone, std::string& error, StoreError& storeError);

/* The plant's time zone that a store opened by OpenStoreForReport holds;
 * empty when it holds none (made without one, or by a version before the
 * store had settings). False on a store error, which the connection keeps
 * (StoreErrorOf), or for a handle that names no open store. */
bool ReadStoreTimeZone(void* database, std::string& timeZone);

/* The items a report takes when its selection names none: every item with
 * an assignment. -1 when the store cannot count them; its error is kept
 * (StoreErrorOf). `itemsToList`: the most items the run that follows
 * enumerates (0: none), which a server store reads with the count. */
int64_t CountItemsWithAssignments(void* database, int32_t itemsToList = 0);

/* The tables a user may import into, with their columns in order. */
std::vector<std::string> TableNames();
std::vector<std::string> TableColumns(const std::string& table);
/* A column as an import sees it: its name, its type ("integer", "real" or
 * "text") and whether an import must give it. */
struct ColumnInfo {
    std::string name;
    std::string type;
    bool required = false;
};
std::vector<ColumnInfo> DescribeTable(const std::string& table);

/* Ids that rows of one table name but no row of the defining table holds. */
struct UndefinedReference {
    std::string column;             // of the referring table: "item_id", ...
    std::string definingTable;      // "items", ...
    int64_t rows = 0;               // rows naming such an id
    int64_t ids = 0;                // distinct such ids
    std::vector<int32_t> firstIds;  // the smallest of them, up to five
};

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
    /* An existing store, read-write; an unfinished write in a store file is
     * rolled back first. */
    bool Open(const std::string& path, std::string& error);
    /* Creates the store at `path` (as CreateStore) and opens it. For a
     * PostgreSQL URI the tables are created in the transaction that Begin
     * continues, so a Rollback, a failed Commit or a lost server leaves the
     * database without them, as it was; a store file is made at once. */
    bool Create(const std::string& path, std::string& error);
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

    /* The key a new row of `table` gets when it gives none: one above the
     * largest key held (1 in an empty table). */
    bool NextFreeKey(const std::string& table, int32_t& key, std::string& error);
    /* The references of `table`'s rows (its item, scope, requirement set,
     * requirement and characteristic ids) that no row of the defining table
     * holds, one entry per referring column with any. */
    bool UndefinedReferences(const std::string& table, std::vector<UndefinedReference>& found,
                             std::string& error);
    /* Runs one statement on the store's own tables (the import log, say) in
     * the writer's transaction: `parameters` as text in the order of its
     * placeholders $1, $2, ..., which both stores read; each result row
     * handed to `row` as text (a query casts what it selects to text).
     * False with `error`. */
    bool RunSql(const std::string& sql, const std::vector<std::string>& parameters,
                const std::function<void(const std::vector<std::string>&)>& row, std::string& error);
    /* The same without result rows. */
    bool RunSql(const std::string& sql, const std::vector<std::string>& parameters, std::string& error);
    /* After a failure: the row the store refused (0 the first inserted since
     * Begin), when the refusal came later than its Insert (a PostgreSQL
     * store checks the rows of a COPY when it ends); -1 otherwise. */
    int64_t RefusedRow() const;
    /* After a failure: whether the store file itself failed (a full disk, an
     * I/O error, damage, memory), not the rows or the CSV given; for a
     * PostgreSQL store, whether the server or the connection to it failed (the
     * connection lost, the server shut down, out of resources, an I/O or
     * internal error of the server), not a refusal of the rows. */
    bool FailedInTheStore() const;

private:
    /* Rolls back what is begun and closes the store, its inserters first. */
    void Close();
    struct Impl;
    Impl* impl_;
};

/* The encodings an import reads: UTF-8 (a byte-order mark allowed), or
 * Windows-1252 or Latin-1, whose text is converted to UTF-8. */
enum class TextEncoding { Utf8, Windows1252, Latin1 };

/* How a CSV file is written, as spreadsheets and other programs' exports
 * write it. */
struct ImportOptions {
    char delimiter = ',';                       // ';' for a spreadsheet of a locale that writes decimal commas
    bool decimalComma = false;                  // real values written 10,125
    TextEncoding encoding = TextEncoding::Utf8;
    bool again = false;  // import content the store's import log holds for the table already
};

/* ---- import log ---- */

/* One import as the store's log records it. */
struct ImportRecord {
    int64_t id = 0;
    std::string time;   // ISO-8601 UTC, when it was committed
    std::string table;  // the table it loaded
    std::string file;   // the file name it was given ("stdin")
    std::string sha256;  // of the file's content, 64 hex digits
    int64_t rows = 0;   // the rows it added
};
/* The imports the store at `database` records, oldest first; none for a
 * store older than the log. False with `error`. */
bool ListImports(const std::string& database, std::vector<ImportRecord>& imports, std::string& error);
/* Removes exactly the rows import `id` added and its record, all or none:
 * refused when the store no longer holds every one of them. `undone` is
 * the record removed. False with `error`. */
bool UndoImport(const std::string& database, int64_t id, ImportRecord& undone, std::string& error);

/* Loads a CSV whose header names columns of `table` into the store at
 * `dbPath`, in one transaction. Times may be ISO-8601 or seconds since 2000,
 * durations seconds or 30s/15m/2h/1d, bit sets decimal or 0x.. hex; a blank
 * subgroup_id gives a sample a subgroup of its own, blank limit flags enable
 * the limits given. On failure nothing is written and `error` names the line
 * and column of the first bad value. Once loaded, rows of the table that name
 * ids no table defines are told in `warnings` (one line each; the import is
 * still done). Returns rows imported, or -1. */
int64_t ImportCsv(const std::string& dbPath, const std::string& table, const std::string& csvPath,
                  std::string& error, std::vector<std::string>* warnings = nullptr);
/* The same from an open stream; `sourceName` stands for the file in
 * messages. */
int64_t ImportCsv(const std::string& dbPath, const std::string& table, std::istream& input,
                  const std::string& sourceName, std::string& error, std::vector<std::string>* warnings = nullptr);
/* Both as written by other programs: `options` give the delimiter, the
 * decimal mark and the encoding. */
int64_t ImportCsv(const std::string& dbPath, const std::string& table, const std::string& csvPath,
                  const ImportOptions& options, std::string& error, std::vector<std::string>* warnings = nullptr);
int64_t ImportCsv(const std::string& dbPath, const std::string& table, std::istream& input,
                  const std::string& sourceName, const ImportOptions& options, std::string& error,
                  std::vector<std::string>* warnings = nullptr);

/* A flag that ImportCsv reads before each row and before it commits: once
 * it is not 0 (a signal handler sets it), the import stops where it is,
 * rolls back and fails with `error` "stopped before the import finished";
 * LastImportWasStopped then tells so. Null (the default): none. */
void SetImportStopFlag(const volatile std::sig_atomic_t* flag);
bool LastImportWasStopped();

/* Text from a user's file as a one-line message shows it: line breaks
 * escaped, other control characters as '?', long text cut short. */
std::string ShownInMessage(const std::string& text);

/* The version of the SQLite library the store runs on. */
std::string SqliteVersion();

/* ---- faults of the host functions ---- */

/* Whether an allocation was refused during the run: GlobalAlloc or
 * GlobalReAlloc gave the module nothing, or a host function ran out of
 * memory itself. The module goes on without what it could not allocate
 * (a row, a list, a summary), as its contract says, so the rows of such a
 * run are no complete report. A host program checks it after every run. */
bool AllocationRefused();
/* The first exception a host function caught at its boundary, on one line
 * ("GetSpecLimits: ..."); empty when there was none. */
std::string HostFault();
/* Forgets both; a host program calls it before every run. */
void ClearHostFaults();
#if defined(_WIN32)
/* Windows: the module takes its global memory from kernel32 itself; this
 * points the loaded module's GlobalAlloc and GlobalReAlloc at watchers that
 * record a refusal (AllocationRefused) and obey RefuseGlobalAllocation.
 * Returns the calls redirected: 2 for the module. */
int WatchModuleAllocations(void* loadedModule);
#endif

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
/* The errno of the first trace line that could not be written since the
 * stream was set; 0 when every line was written. */
int TraceWriteError();
/* Called on every BeginBusy, with the number of busy calls so far. */
void SetBusyCallback(std::function<void(int64_t)> callback);
/* Ctrl-C (SIGINT) makes the next CheckCancel return 1; SIGINT then goes
 * back to what it did before. Call it at the start of every run: it also
 * forgets the Ctrl-C of a run before. */
void InstallInterruptCancel();
/* Gives SIGINT back to what it did before InstallInterruptCancel, unless a
 * Ctrl-C already did. */
void RemoveInterruptCancel();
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

/* An ISO-8601 time to the store's time: "2026-01-31T12:00:00Z", with an
 * offset ("2026-01-31T13:00:00+01:00" is the same instant), without a zone
 * (the plant zone's local time, UTC unless SetPlantTimeZone chose another;
 * a local time that occurs twice is the earlier), without seconds, or a date
 * alone (local midnight); a space may stand for the "T", and seconds may
 * carry a fraction (".250"), rounded to the nearest second, a half up. False
 * when the text is not such a time or out of range, or is a local time the
 * plant's clocks skip; for that, `problem` says so (it is empty for a text
 * that is no time at all). */
bool ParseIsoTime(const std::string& text, int32_t& time, std::string& problem);
bool ParseIsoTime(const std::string& text, int32_t& time);
/* The time in the plant zone with its offset, "2026-03-29T03:30:00+02:00",
 * or in UTC with a Z: "2026-03-29T01:30:00Z". */
std::string FormatIsoTime(int32_t time);
/* The same text appended to `out`, for writers of many times. */
void AppendIsoTime(std::string& out, int32_t time);

}  // namespace refhost

#endif
