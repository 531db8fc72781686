/* What a record store backend implements: a report connection that answers
 * the module's questions (ReportStore), a writer that creates stores and
 * loads rows (WriterBackend), and the kind that says which --db it takes
 * and opens both (StoreKind). The host functions and the store API
 * (store_api/) are written once over these; a backend knows nothing of
 * another. */
#ifndef HOSTLIBS_STORE_COMMON_STORE_BACKEND_H
#define HOSTLIBS_STORE_COMMON_STORE_BACKEND_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "column_maps.h"
#include "kept_error.h"
#include "limit_versions.h"
#include "records.h"
#include "reference_host.h"

namespace store_common {

/* A store opened for a report, read-only; the database handle the module
 * gets. Every question comes checked: a table the module may query, a
 * buffer and conditions, a fetch of at least one record, a count with room
 * for a between test's upper bound. */
class ReportStore {
public:
    virtual ~ReportStore() = default;
    /* Every QueryRecords, EnumerateItems and count of items begins with this. */
    virtual void StartCall() {}
    /* QueryRecords over the record type's table: QUERY_FETCH of at most
     * `count` records into `buffer`, QUERY_COUNT over the templates in it. */
    virtual int32_t QueryRecords(const TableMap& table, unsigned char* buffer, int32_t count,
                                 const int32_t* conditions, int32_t mode) = 0;
    /* The window of the report that enumerates its items. */
    virtual void NoteReportWindow(const ReportOptions&) {}
    /* The items the report takes, in its order, when its selection names them. */
    virtual void NoteReportItems(const int32_t*, int32_t) {}
    /* The items with assignments, at most `maxItems`, by ascending id. */
    virtual int32_t EnumerateItems(int32_t maxItems, int32_t* ids) = 0;
    /* Every item with an assignment; -1, with the error kept, when it cannot tell. */
    virtual int64_t CountItemsWithAssignments() = 0;
    /* The run after the next count lists at most `maxItems` of them
     * (EnumerateItems): a server store reads the list with the count. */
    virtual void NoteItemsToList(int32_t) {}
    /* The versions of `table`'s limits (spec_limits or secondary_limits) of
     * one scope and characteristic, ordered by valid_from and key; null,
     * with the error kept, when they cannot be read. */
    virtual std::shared_ptr<const LimitVersions> VersionsOf(const TableMap& table, int32_t scopeId,
                                                            int32_t characteristicId) = 0;
    /* False on a store error, which is kept. */
    virtual bool ReadNames(refhost::StoreNames& names) = 0;
    /* The names will be read: a server store reads them with its next exchange. */
    virtual void NoteNamesWanted() {}
    /* The plant's time zone among the store's settings (kTimeZoneSetting);
     * empty when it holds none. False on a store error, which is kept. */
    virtual bool ReadTimeZone(std::string& timeZone) = 0;
    /* The first error the connection met. */
    virtual KeptError& Error() = 0;
    /* Keeps a fault of a host function (an exception caught at its
     * boundary) as the connection's error, in the backend's codes. */
    virtual void KeepHostFault(const std::string& what, bool outOfMemory) = 0;
    /* Runs one query of the store's own tables (refhost::QueryStore); false
     * with `error`, which the connection keeps. */
    virtual bool RunSql(const std::string& sql, const std::vector<std::string>& parameters,
                        const std::function<void(const std::vector<std::string>&)>& row, std::string& error) = 0;
    /* What the connection exchanged with a server; nothing for a store without one. */
    virtual refhost::StoreTraffic Traffic() const { return refhost::StoreTraffic(); }
};

/* Inserts rows of one table with one list of columns. */
class RowInserter {
public:
    virtual ~RowInserter() = default;
    /* A value per column, as text; a blank value leaves an optional column at its default. */
    virtual bool Insert(const std::vector<std::string>& values, std::string& error) = 0;
};

/* Writes rows into a store in one transaction. The store API checks that a
 * store is open (IsOpen) and resolves tables and columns before it asks. */
class WriterBackend {
public:
    virtual ~WriterBackend() = default;
    /* An existing store, read-write. */
    virtual bool Open(const std::string& database, std::string& error) = 0;
    /* Creates the store and opens it (refhost::StoreWriter::Create). */
    virtual bool Create(const std::string& database, std::string& error) = 0;
    virtual bool IsOpen() const = 0;
    virtual bool Begin(std::string& error) = 0;
    /* An inserter of `table`'s rows giving `columns`, each named once, the
     * required ones among them; it lives no longer than the writer. */
    virtual std::unique_ptr<RowInserter> Inserter(const TableMap& table,
                                                  const std::vector<const ColumnMap*>& columns) = 0;
    virtual bool Commit(std::string& error) = 0;
    virtual void Rollback() = 0;
    virtual bool NextFreeKey(const TableMap& table, int32_t& key, std::string& error) = 0;
    virtual bool UndefinedReferences(const TableMap& table, std::vector<refhost::UndefinedReference>& found,
                                     std::string& error) = 0;
    /* Runs one statement of the store's own tables in the transaction
     * (refhost::StoreWriter::RunSql). */
    virtual bool RunSql(const std::string& sql, const std::vector<std::string>& parameters,
                        const std::function<void(const std::vector<std::string>&)>& row, std::string& error) = 0;
    virtual int64_t RefusedRow() const { return -1; }
    virtual bool FailedInTheStore() const = 0;
};

/* A kind of store: which --db values name one, and how it opens. */
struct StoreKind {
    /* Whether `database` names a store of this kind. */
    bool (*names)(const std::string& database);
    /* A report connection, or null with `error` set to a one-line message;
     * a store error met while opening is kept in `failure`. */
    ReportStore* (*openForReport)(const std::string& database, std::string& error, KeptError& failure);
    /* An empty store, holding the plant's `timeZone` unless that is empty; a
     * store error met (a server that cannot be reached, say) is kept in `failure`. */
    bool (*create)(const std::string& database, const std::string& timeZone, std::string& error, KeptError& failure);
    std::unique_ptr<WriterBackend> (*makeWriter)();
    /* Whether the last failure of a store of this kind since a connection was
     * opened was another program's lock held past the wait. */
    bool (*lastFailureWasBusy)();
    /* Whether a kept error (its backend and code) is such a lock wait of this
     * kind; the line that says so, "the store is busy: ... try again ...". */
    bool (*isBusyError)(const std::string& backend, const std::string& code);
    std::string (*busyMessage)();
    /* The longest a statement may run on connections opened from now on, in
     * seconds; null where the kind's statements have no such limit. */
    void (*setStatementTimeout)(int32_t seconds);
    /* The statement that reads the store's schema version (one row, one
     * column) and the one that sets it to `version`. */
    std::string (*schemaVersionQuery)();
    std::string (*schemaVersionUpdate)(int64_t version);
};

}  // namespace store_common

#endif
