/* Writing rows into a store of any backend: the tables and columns resolved
 * through the column map once per set of columns, the rows handed to the
 * backend's writer, all rows of a transaction or none. */
#include <map>
#include <memory>
#include <utility>

#include "reference_host.h"
#include "store_kinds.h"

namespace refhost {

// Wraps the backend's own inserter; the TableInserter owns this object and deletes it.
struct TableInserter::Impl {
    std::unique_ptr<store_common::RowInserter> rows;
};

TableInserter::~TableInserter() { delete impl_; }

// The values go on as they are, in the order of the columns the inserter was made for. Their count
// is compared with the columns in StoreWriter::Insert, not here.
bool TableInserter::Insert(const std::vector<std::string>& values, std::string& error) {
    return impl_->rows->Insert(values, error);
}

struct StoreWriter::Impl {
    // Declared before the inserters, so that it is destroyed after them: members go in reverse
    // order.
    std::unique_ptr<store_common::WriterBackend> backend;
    /* By table and columns; they write through `backend`. */
    std::map<std::pair<std::string, std::vector<std::string>>, std::unique_ptr<TableInserter>> inserters;

    // A backend can exist without being open, after a failed Open for example, so both conditions
    // are needed.
    bool IsOpen() const { return backend != nullptr && backend->IsOpen(); }
    /* The map of `table` in the open store; null with `error` when no store
     * is open or the table is unknown. */
    const store_common::TableMap* OpenTable(const std::string& table, std::string& error) const {
        const store_common::TableMap* map = store_common::TableByName(table);
        if (IsOpen() && map != nullptr) return map;
        // A closed store is named first, even when the table is unknown as well.
        error = !IsOpen() ? "no store is open" : "unknown table \"" + table + "\"";
        return nullptr;
    }
};

StoreWriter::StoreWriter() : impl_(new Impl()) {}

StoreWriter::~StoreWriter() {
    Close();
    delete impl_;
}

// Rolls back what was not committed, while the backend still exists to do it. Pointers handed out
// by Inserter are dangling afterwards.
void StoreWriter::Close() {
    Rollback();
    impl_->inserters.clear();  // they write through the backend
    impl_->backend.reset();
}

bool StoreWriter::Open(const std::string& path, std::string& error) {
    error.clear();
    Close();
    // The backend stays in place even if opening fails, so FailedInTheStore and RefusedRow can
    // still ask it about that failure.
    impl_->backend = store_api::KindOf(path).makeWriter();
    return impl_->backend->Open(path, error);
}

bool StoreWriter::Create(const std::string& path, std::string& error) {
    error.clear();
    Close();
    impl_->backend = store_api::KindOf(path).makeWriter();
    return impl_->backend->Create(path, error);
}

bool StoreWriter::Begin(std::string& error) {
    if (!impl_->IsOpen()) {
        error = "no store is open";
        return false;
    }
    return impl_->backend->Begin(error);
}

bool StoreWriter::Insert(const std::string& table, const std::vector<std::string>& columns,
                         const std::vector<std::string>& values, std::string& error) {
    // The counts are compared only once the store is open and the table known; otherwise Inserter
    // below gives the more basic error. Three values for four columns give "3 values for 4
    // columns".
    if (impl_->IsOpen() && store_common::TableByName(table) != nullptr && values.size() != columns.size()) {
        error = std::to_string(values.size()) + " values for " + std::to_string(columns.size()) + " columns";
        return false;
    }
    TableInserter* inserter = Inserter(table, columns, error);
    return inserter != nullptr && inserter->Insert(values, error);
}

// The writer keeps ownership of the result, which is valid until Close, and so also until the next
// Open or Create. The order of the columns is part of the key: the same columns in another order
// make a second inserter.
TableInserter* StoreWriter::Inserter(const std::string& table, const std::vector<std::string>& columns,
                                     std::string& error) {
    auto key = std::make_pair(table, columns);
    auto found = impl_->inserters.find(key);
    // With the store no longer open, a kept inserter is passed over and OpenTable reports the
    // closed store.
    if (found != impl_->inserters.end() && impl_->IsOpen()) return found->second.get();
    const store_common::TableMap* map = impl_->OpenTable(table, error);
    if (map == nullptr) return nullptr;
    std::vector<const store_common::ColumnMap*> resolved;
    if (!store_common::ResolveColumns(*map, columns, resolved, error)) return nullptr;
    std::unique_ptr<TableInserter> made(new TableInserter(new TableInserter::Impl{impl_->backend->Inserter(*map, resolved)}));
    return impl_->inserters.emplace(std::move(key), std::move(made)).first->second.get();
}

bool StoreWriter::FailedInTheStore() const { return impl_->backend != nullptr && impl_->backend->FailedInTheStore(); }

// With no store open there is nothing to commit and the call succeeds, whereas Begin fails in that
// case.
bool StoreWriter::Commit(std::string& error) { return !impl_->IsOpen() || impl_->backend->Commit(error); }

bool StoreWriter::NextFreeKey(const std::string& table, int32_t& key, std::string& error) {
    const store_common::TableMap* map = impl_->OpenTable(table, error);
    return map != nullptr && impl_->backend->NextFreeKey(*map, key, error);
}

bool StoreWriter::UndefinedReferences(const std::string& table, std::vector<UndefinedReference>& found,
                                      std::string& error) {
    // Cleared first, so that a failure leaves no findings of an earlier call.
    found.clear();
    const store_common::TableMap* map = impl_->OpenTable(table, error);
    return map != nullptr && impl_->backend->UndefinedReferences(*map, found, error);
}

bool StoreWriter::RunSql(const std::string& sql, const std::vector<std::string>& parameters,
                         const std::function<void(const std::vector<std::string>&)>& row, std::string& error) {
    if (!impl_->IsOpen()) {
        error = "no store is open";
        return false;
    }
    return impl_->backend->RunSql(sql, parameters, row, error);
}

bool StoreWriter::RunSql(const std::string& sql, const std::vector<std::string>& parameters, std::string& error) {
    return RunSql(sql, parameters, [](const std::vector<std::string>&) {}, error);
}

// -1 stands for no row when there is no backend to ask; a backend that failed to open is still
// asked.
int64_t StoreWriter::RefusedRow() const { return impl_->backend != nullptr ? impl_->backend->RefusedRow() : -1; }

// Does nothing without an open store, which lets Close and the destructor call it at any time.
void StoreWriter::Rollback() {
    if (impl_->IsOpen()) impl_->backend->Rollback();
}

}  // namespace refhost
