/* The server store of a build without a PostgreSQL client (the Windows
 * build: no PostgreSQL client library is built for mingw). A postgresql://
 * URI is still told from a file name, so it is never taken for a SQLite
 * file, and every way to open, create or write such a store fails with one
 * message. It stands in for pg_store/'s kind of store. */
#include <functional>
#include <memory>

#include "pg_kind.h"
#include "reference_host.h"

namespace pg_store {
namespace {

const char* const kNoServerStore = "this build has no PostgreSQL store";

bool IsPostgresUri(const std::string& text) {
    return text.compare(0, 13, "postgresql://") == 0 || text.compare(0, 11, "postgres://") == 0;
}

store_common::ReportStore* OpenForReport(const std::string&, std::string& error, store_common::KeptError&) {
    error = kNoServerStore;
    return nullptr;
}

bool Create(const std::string&, const std::string&, std::string& error, store_common::KeptError&) {
    error = kNoServerStore;
    return false;
}

/* Never opens, so the store API asks it nothing more. */
class NoServerWriter : public store_common::WriterBackend {
public:
    bool Open(const std::string&, std::string& error) override { return Refuse(error); }
    bool Create(const std::string&, std::string& error) override { return Refuse(error); }
    bool IsOpen() const override { return false; }
    bool Begin(std::string& error) override { return Refuse(error); }
    std::unique_ptr<store_common::RowInserter> Inserter(const store_common::TableMap&,
                                                        const std::vector<const store_common::ColumnMap*>&) override {
        return nullptr;
    }
    bool Commit(std::string& error) override { return Refuse(error); }
    void Rollback() override {}
    bool NextFreeKey(const store_common::TableMap&, int32_t&, std::string& error) override { return Refuse(error); }
    bool UndefinedReferences(const store_common::TableMap&, std::vector<refhost::UndefinedReference>&,
                             std::string& error) override {
        return Refuse(error);
    }
    bool RunSql(const std::string&, const std::vector<std::string>&,
                const std::function<void(const std::vector<std::string>&)>&, std::string& error) override {
        return Refuse(error);
    }
    bool FailedInTheStore() const override { return false; }

private:
    static bool Refuse(std::string& error) {
        error = kNoServerStore;
        return false;
    }
};

std::unique_ptr<store_common::WriterBackend> MakeWriter() {
    return std::unique_ptr<store_common::WriterBackend>(new NoServerWriter());
}

bool NeverBusy() { return false; }

bool NoBusyError(const std::string&, const std::string&) { return false; }

std::string NoServerStore() { return kNoServerStore; }

std::string NoSchemaVersionUpdate(int64_t) { return kNoServerStore; }

}  // namespace

/* No server, so no lock of one is ever waited for and no statement limited. */
const store_common::StoreKind kStoreKind = {IsPostgresUri, OpenForReport, Create,        MakeWriter,
                                            NeverBusy,     NoBusyError,   NoServerStore, nullptr,
                                            NoServerStore, NoSchemaVersionUpdate};

}  // namespace pg_store

namespace refhost {

bool IsServerStore(const std::string& database) { return pg_store::kStoreKind.names(database); }

bool CheckServerUri(const std::string&, std::string& error) {
    error = pg_store::kNoServerStore;
    return false;
}

bool HasServerStores() { return false; }

}  // namespace refhost
