/* The demo database, written through the reference store's writer in one
 * transaction. */
#include "demo_database.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "demo_data.h"
#include "reference_host.h"

namespace sreq {

namespace {

/* Passes rows to a StoreWriter, first checking each column against the
 * store's schema so that a schema change shows as a clear message. */
class StoreSink : public RecordSink {
public:
    explicit StoreSink(refhost::StoreWriter& writer) : writer_(writer) {}

    bool Insert(const std::string& table, const std::vector<std::string>& columns,
                const std::vector<std::string>& values, std::string& error) override {
        if (!KnownColumns(table, columns, error)) return false;
        return writer_.Insert(table, columns, values, error);
    }

private:
    bool KnownColumns(const std::string& table, const std::vector<std::string>& columns, std::string& error) {
        auto found = schema_.find(table);
        if (found == schema_.end()) {
            const std::vector<std::string> names = refhost::TableColumns(table);
            found = schema_.emplace(table, std::set<std::string>(names.begin(), names.end())).first;
        }
        for (const std::string& column : columns) {
            if (!found->second.count(column)) {
                error = "the store has no column " + table + "." + column + " for the demo data";
                return false;
            }
        }
        return true;
    }

    refhost::StoreWriter& writer_;
    std::map<std::string, std::set<std::string>> schema_;
};

/* Writes the demo data into the store at `path`; with `create`, the store is
 * created first, in the same transaction where the store allows it. */
bool FillStore(const std::string& path, bool create, std::string& error, bool& failedInTheStore) {
    refhost::StoreWriter writer;
    StoreSink sink(writer);
    bool filled = (create ? writer.Create(path, error) : writer.Open(path, error)) && writer.Begin(error);
    if (filled && !WriteDemoData(sink, error)) {
        filled = false;
        writer.Rollback();
    }
    filled = filled && writer.Commit(error);
    failedInTheStore = !filled && writer.FailedInTheStore();
    return filled;
}

/* Moves `from` to `to` unless `to` exists by then. */
bool MoveIntoPlace(const std::string& from, const std::string& to, std::string& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) {  // a file system without the no-replace rename
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
    }
    error = to + (errno == EEXIST ? ": already exists" : ": cannot create: " + std::string(std::strerror(errno)));
    return false;
}

}  // namespace

bool CreateDemoDatabase(const std::string& path, std::string& error, bool* failedInTheStoreOut) {
    bool ignored = false;
    bool& failedInTheStore = failedInTheStoreOut != nullptr ? *failedInTheStoreOut : ignored;
    failedInTheStore = false;
    // A server database is filled in place: its tables and data go in one transaction, all or none, so a
    // fill that fails leaves no store for the next demo to take as built.
    if (refhost::IsServerStore(path)) {
        if (FillStore(path, true, error, failedInTheStore)) return true;
        error = "cannot build the demo database " + path + ": " + error;
        return false;
    }
    const std::string building = path + ".building-" + std::to_string(::getpid());
    refhost::StoreError failure;
    if (!refhost::CreateStore(building, error, failure)) {
        failedInTheStore = failure.failed();
        error = "cannot build the demo database " + path + ": " + error;
        return false;
    }
    const bool built = FillStore(building, false, error, failedInTheStore) && MoveIntoPlace(building, path, error);
    if (!built) ::unlink(building.c_str());
    return built;
}

}  // namespace sreq
