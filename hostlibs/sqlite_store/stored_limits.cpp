/* Limit versions read from SQLite: one query per scope and characteristic,
 * its versions ordered by valid_from and key. An SQL error is kept as the
 * connection's error. */
#include "stored_limits.h"

#include <string>

#include "record_serialisation.h"

namespace sqlite_store {
namespace {

/* More versions than a report's limit tables hold; past it the cache starts over. */
const size_t kMostCachedVersions = size_t(1) << 20;

std::shared_ptr<const LimitVersions> ReadVersions(StoreConnection& connection, const TableMap& table,
                                                  int32_t scopeId, int32_t characteristicId) {
    const size_t validFrom = ValidFromField(table);
    if (validFrom == table.fields.size()) return nullptr;
    const std::string sql = std::string("SELECT ") + table.selectList + " FROM " + table.name +
                            " WHERE scope_id = ? AND characteristic_id = ? ORDER BY valid_from ASC, " + table.key +
                            " ASC";
    sqlite3_stmt* statement = CachedStatement(connection, sql);
    if (statement == nullptr) return nullptr;
    StatementUse use(statement);
    int rc = sqlite3_bind_int(statement, 1, scopeId);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(statement, 2, characteristicId);
    if (rc != SQLITE_OK) {
        KeepError(connection, rc, statement);
        return nullptr;
    }
    std::shared_ptr<LimitVersions> read = std::make_shared<LimitVersions>();
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        AppendVersion(table, validFrom, *read, [&](size_t i, unsigned char* bytes) {
            ReadField(table, statement, table.fields, table.fields[i], bytes);
        });
    if (rc != SQLITE_DONE) {
        KeepError(connection, rc, statement);
        return nullptr;
    }
    return read;
}

/* Keeps a read-only connection's versions of a pair; past kMostCachedVersions the cache starts over. */
void KeepVersions(StoreConnection& connection, const LimitKey& key, const std::shared_ptr<const LimitVersions>& read) {
    if (connection.cachedVersions + read->versions.size() > kMostCachedVersions) {
        connection.limitVersions.clear();
        connection.cachedVersions = 0;
    }
    connection.limitVersions.emplace(key, read);
    connection.cachedVersions += read->versions.size();
}

}  // namespace

std::shared_ptr<const LimitVersions> StoreConnection::VersionsOf(const TableMap& table, int32_t scopeId,
                                                                 int32_t characteristicId) {
    if (onWorker != nullptr) {
        // The cache is the module thread's own: the worker keeps its versions apart.
        const LimitKey key(&table, scopeId, characteristicId);
        auto found = limitVersions.find(key);
        if (found != limitVersions.end()) return found->second;
        if (const std::vector<const unsigned char*>* held = onWorker->LimitVersions(table, {scopeId, characteristicId})) {
            std::shared_ptr<const LimitVersions> versions = VersionsOfRecords(table, *held);
            if (versions != nullptr) KeepVersions(*this, key, versions);
            return versions;
        }
    }
    std::lock_guard<std::mutex> lock(access);
    return CachedVersionsOf(*this, table, scopeId, characteristicId);
}

/* The versions of a pair: from the connection's cache when it may keep them. */
std::shared_ptr<const LimitVersions> CachedVersionsOf(StoreConnection& connection, const TableMap& table,
                                                      int32_t scopeId, int32_t characteristicId) {
    if (!connection.readOnly) return ReadVersions(connection, table, scopeId, characteristicId);
    const LimitKey key(&table, scopeId, characteristicId);
    auto found = connection.limitVersions.find(key);
    if (found != connection.limitVersions.end()) return found->second;
    std::shared_ptr<const LimitVersions> read = ReadVersions(connection, table, scopeId, characteristicId);
    if (read != nullptr) KeepVersions(connection, key, read);
    return read;
}

bool CountLimitVersions(StoreConnection& connection, const TableMap& table, int32_t scopeId,
                        int32_t characteristicId, int32_t& count) {
    std::shared_ptr<const LimitVersions> versions = CachedVersionsOf(connection, table, scopeId, characteristicId);
    if (versions == nullptr) return false;
    count = static_cast<int32_t>(versions->versions.size());
    return true;
}

}  // namespace sqlite_store
