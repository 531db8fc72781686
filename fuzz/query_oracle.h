/* The record store's answers computed the plain way, for comparison: each
 * query translated to one SQL statement on a connection of its own, with no
 * cache, following the store's documented rules (refused entries find
 * nothing; tested order columns before order-only ones, by column number;
 * the table's key breaks ties; limits in force are the latest version with
 * valid_from at or before the sample's time, the larger id among equals). */
#ifndef FUZZ_QUERY_ORACLE_H
#define FUZZ_QUERY_ORACLE_H

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "column_maps.h"

namespace fuzzcase {

class QueryOracle {
public:
    explicit QueryOracle(const std::string& storePath);
    ~QueryOracle();
    QueryOracle(const QueryOracle&) = delete;
    QueryOracle& operator=(const QueryOracle&) = delete;
    bool Ready() const { return db_ != nullptr; }

    /* The result QueryRecords should give; a fetch's records go to `records`
     * (at most `count`), end to end. */
    int32_t Query(const store_common::TableMap* table, const unsigned char* templates, int32_t count,
                  const int32_t* conditions, int32_t mode, std::vector<unsigned char>& records);

    /* The limits in force for a scope, characteristic and time, as a record
     * of the table's layout; false when no version is in force. */
    bool LimitsInForce(const store_common::TableMap& table, int32_t scopeId, int32_t characteristicId,
                       int32_t time, std::vector<unsigned char>& record);

private:
    sqlite3* db_ = nullptr;
};

}  // namespace fuzzcase

#endif
