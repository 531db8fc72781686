/* The import log as an import writes it, in the import's own transaction:
 * the log's tables added to a store older than them, the content already
 * imported looked up, this import recorded with the key ranges of its rows,
 * and the ids those rows name that no table defines. The same SQL serves
 * both stores. */
#ifndef HOSTLIBS_STORE_API_IMPORT_LOG_H
#define HOSTLIBS_STORE_API_IMPORT_LOG_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "column_maps.h"
#include "reference_host.h"

namespace import_log {

/* The keys of an import's rows, as ranges of consecutive keys. */
class KeyRanges {
public:
    void Add(int32_t key);
    const std::vector<std::pair<int32_t, int32_t>>& ranges() const { return ranges_; }

private:
    std::vector<std::pair<int32_t, int32_t>> ranges_;
};

/* Adds the log's tables to a store of an older schema version and marks it
 * with this one; nothing for a store that has them. */
bool Migrate(refhost::StoreWriter& writer, const std::string& database, std::string& error);

/* The earlier import of the same content into `table`, if any (`found`). */
bool FindContent(refhost::StoreWriter& writer, const std::string& table, const std::string& sha256,
                 bool& found, refhost::ImportRecord& earlier, std::string& error);

/* Records this import; its id in `record.id`. */
bool Record(refhost::StoreWriter& writer, refhost::ImportRecord& record, const KeyRanges& keys, std::string& error);

/* The ids the rows of import `id` into `table` name that no table defines,
 * as StoreWriter::UndefinedReferences gives them for a whole table. */
bool UndefinedReferencesOf(refhost::StoreWriter& writer, const store_common::TableMap& table, int64_t id,
                           std::vector<refhost::UndefinedReference>& found, std::string& error);

/* Samples of an item on a line where the item has no requirement, which no
 * row counts: how many, on how many item-line pairs, and the first pairs by
 * their samples (most first, then by item and line), up to five. */
struct UncoveredSamples {
    struct Pair {
        int32_t item = 0, scope = 0;
        int64_t samples = 0;
    };
    int64_t samples = 0, pairs = 0;
    std::vector<Pair> first;
};

/* For an import into samples: its uncovered samples; none for another table. */
bool UncoveredSamplesOf(refhost::StoreWriter& writer, const store_common::TableMap& table, int64_t id,
                        UncoveredSamples& found, std::string& error);

/* The warning line naming them: the count per item and line of the first
 * few; empty when there are none. */
std::string UncoveredWarning(const UncoveredSamples& found);

}  // namespace import_log

#endif
