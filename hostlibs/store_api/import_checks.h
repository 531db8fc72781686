/* What the rows of an import name, checked before it commits: the ids that
 * no table defines, and for samples those of an item on a line where the
 * item has no requirement. The ids are tallied as the rows go in, and each
 * defining table is then asked for the tallied ids alone (read over their
 * range where they are dense in it): a read of the rows the ids name instead
 * of queries over every imported row, which took longer than the load
 * itself. Past a bound of distinct values the tally stops and
 * the checks query the import's rows through the import log instead, so
 * that its memory stays bounded whatever the file holds. */
#ifndef HOSTLIBS_STORE_API_IMPORT_CHECKS_H
#define HOSTLIBS_STORE_API_IMPORT_CHECKS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "column_maps.h"
#include "import_log.h"
#include "import_rules.h"
#include "reference_host.h"

namespace import_checks {

/* The distinct values one import tallies, over all its columns and pairs. */
const size_t kMostTallied = size_t(1) << 20;

class ImportedIds {
public:
    explicit ImportedIds(const store_common::TableMap& table);

    /* Tallies a row the store took. */
    void Add(const store_common::ImportRow& row);

    /* The ids the rows of import `importId` name that no table defines, as
     * import_log::UndefinedReferencesOf gives them. Each of these two takes
     * its part of the tally: called once, after the last row. */
    bool UndefinedReferences(refhost::StoreWriter& writer, int64_t importId,
                             std::vector<refhost::UndefinedReference>& found, std::string& error);

    /* Its samples on lines where their item has no requirement, as
     * import_log::UncoveredSamplesOf gives them. */
    bool UncoveredSamples(refhost::StoreWriter& writer, int64_t importId, import_log::UncoveredSamples& found,
                          std::string& error);

private:
    /* A reference column's ids, with the rows naming each. */
    struct Column {
        store_common::Reference reference;
        size_t at = 0;  // where the last row held it
        std::unordered_map<int32_t, int64_t> rows;
    };

    bool IdOf(const store_common::ImportRow& row, Column& column, int32_t& id) const;
    void GiveUp();

    static const size_t kMostReferences = 4;  // of any table

    const store_common::TableMap& table_;
    std::vector<Column> columns_;
    bool pairsOfSamples_ = false;  // item-line pairs tallied too, of these columns:
    size_t itemColumn_ = 0, scopeColumn_ = 0;
    std::unordered_map<uint64_t, int64_t> pairs_;  // item << 32 | line, with its samples
    size_t tallied_ = 0;                           // distinct values, all columns and pairs
    bool gaveUp_ = false;
};

}  // namespace import_checks

#endif
