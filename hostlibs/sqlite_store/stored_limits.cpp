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

}  // namespace

/* The versions of a pair: from the connection's cache when it may keep them. */
std::shared_ptr<const LimitVersions> StoreConnection::VersionsOf(const TableMap& table, int32_t scopeId,
                                                                 int32_t characteristicId) {
    if (!readOnly) return ReadVersions(*this, table, scopeId, characteristicId);
    const LimitKey key(&table, scopeId, characteristicId);
    auto found = limitVersions.find(key);
    if (found != limitVersions.end()) return found->second;
    std::shared_ptr<const LimitVersions> read = ReadVersions(*this, table, scopeId, characteristicId);
    if (read == nullptr) return nullptr;
    if (cachedVersions + read->versions.size() > kMostCachedVersions) {
        limitVersions.clear();
        cachedVersions = 0;
    }
    limitVersions.emplace(key, read);
    cachedVersions += read->versions.size();
    return read;
}

bool CountLimitVersions(StoreConnection& connection, const TableMap& table, int32_t scopeId,
                        int32_t characteristicId, int32_t& count) {
    std::shared_ptr<const LimitVersions> versions = connection.VersionsOf(table, scopeId, characteristicId);
    if (versions == nullptr) return false;
    count = static_cast<int32_t>(versions->versions.size());
    return true;
}

}  // namespace sqlite_store
