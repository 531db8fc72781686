/* An import's ids, tallied as its rows go in and checked against the tables
 * that define them once they are in. Names in the SQL come from the column
 * maps; the ids are bound. */
#include "import_checks.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "reference_host_testing.h"
#include "value_parsing.h"

namespace import_checks {
namespace {

size_t mostTallied = kMostTallied;

using Row = std::vector<std::string>;

int32_t IdOfText(const std::string& text) {
    int32_t id = 0;
    std::string ignored;
    store_common::ParseInt32(text, id, ignored);
    return id;
}

/* The distinct keys of `tally`, in order. */
template <typename Map, typename Key>
std::vector<int32_t> SortedKeys(const Map& tally, Key key) {
    std::vector<int32_t> keys;
    keys.reserve(tally.size());
    for (const auto& entry : tally) keys.push_back(key(entry));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

/* Ids this many at most go into one question of RowsNaming; ids as dense as
 * this in their range are read over the range at once. */
const size_t kIdsPerQuestion = 256;
const int64_t kDenseRangeSlack = 1024;

/* Hands `row` each row of `table` whose `column` is one of `ids` (in order,
 * distinct, not empty), with the named columns (each cast to text), and at
 * times rows of other ids between them. Where the ids are dense in their
 * range it is one read over the range, which holds at most a few times as
 * many keys; otherwise the ids are asked about a few hundred at a time, so
 * that a small import into a large store reads as many rows as it names. */
bool RowsNaming(refhost::StoreWriter& writer, const std::string& table, const std::string& column,
                const std::string& columns, const std::vector<int32_t>& ids,
                const std::function<void(const Row&)>& row, std::string& error) {
    const std::string select = "SELECT " + columns + " FROM " + table + " WHERE " + column;
    const int64_t width = int64_t(ids.back()) - ids.front() + 1;
    if (width <= 4 * static_cast<int64_t>(ids.size()) + kDenseRangeSlack)
        return writer.RunSql(select + " BETWEEN CAST($1 AS INTEGER) AND CAST($2 AS INTEGER)",
                             {std::to_string(ids.front()), std::to_string(ids.back())}, row, error);
    for (size_t at = 0; at < ids.size(); at += kIdsPerQuestion) {
        const size_t end = std::min(ids.size(), at + kIdsPerQuestion);
        std::string list;
        std::vector<std::string> values;
        for (size_t k = at; k < end; ++k) {
            values.push_back(std::to_string(ids[k]));
            list += (list.empty() ? "CAST($" : ", CAST($") + std::to_string(values.size()) + " AS INTEGER)";
        }
        if (!writer.RunSql(select + " IN (" + list + ")", values, row, error)) return false;
    }
    return true;
}

uint64_t PairKey(int32_t item, int32_t scope) {
    return uint64_t(uint32_t(item)) << 32 | uint32_t(scope);
}

}  // namespace

ImportedIds::ImportedIds(const store_common::TableMap& table) : table_(table) {
    for (const store_common::Reference& reference : store_common::ReferencesOf(table.name)) {
        Column column;
        column.reference = reference;
        columns_.push_back(column);
    }
    pairsOfSamples_ = std::strcmp(table.name, "samples") == 0;
    gaveUp_ = columns_.size() > kMostReferences;  // a table of more is checked by queries
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (std::strcmp(columns_[i].reference.column, "item_id") == 0) itemColumn_ = i;
        if (std::strcmp(columns_[i].reference.column, "scope_id") == 0) scopeColumn_ = i;
    }
}

/* The id a row gives in `column`, found where the last row gave it when it
 * is there; false when the row gives none that is a number, which the
 * store would have refused. */
bool ImportedIds::IdOf(const store_common::ImportRow& row, Column& column, int32_t& id) const {
    if (column.at >= row.columns.size() || row.columns[column.at] != column.reference.column) {
        column.at = std::find(row.columns.begin(), row.columns.end(), column.reference.column) - row.columns.begin();
        if (column.at == row.columns.size()) return false;
    }
    std::string ignored;
    return store_common::ParseInt32(row.values[column.at], id, ignored);
}

void ImportedIds::Add(const store_common::ImportRow& row) {
    if (gaveUp_) return;
    int32_t ids[kMostReferences] = {};
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (!IdOf(row, columns_[i], ids[i])) return GiveUp();
        const auto placed = columns_[i].rows.emplace(ids[i], 0);
        ++placed.first->second;
        tallied_ += placed.second ? 1 : 0;
    }
    if (pairsOfSamples_) {
        const auto placed = pairs_.emplace(PairKey(ids[itemColumn_], ids[scopeColumn_]), 0);
        ++placed.first->second;
        tallied_ += placed.second ? 1 : 0;
    }
    if (tallied_ > mostTallied) GiveUp();
}

void ImportedIds::GiveUp() {
    gaveUp_ = true;
    for (Column& column : columns_) std::unordered_map<int32_t, int64_t>().swap(column.rows);
    std::unordered_map<uint64_t, int64_t>().swap(pairs_);
}

bool ImportedIds::UndefinedReferences(refhost::StoreWriter& writer, int64_t importId,
                                      std::vector<refhost::UndefinedReference>& found, std::string& error) {
    if (gaveUp_) return import_log::UndefinedReferencesOf(writer, table_, importId, found, error);
    found.clear();
    for (Column& column : columns_) {
        if (column.rows.empty()) continue;
        const store_common::Reference& reference = column.reference;
        const auto key = [](const std::pair<const int32_t, int64_t>& entry) { return entry.first; };
        const std::vector<int32_t> named = SortedKeys(column.rows, key);
        std::unordered_map<int32_t, int64_t> undefined = std::move(column.rows);
        if (!RowsNaming(writer, reference.definingTable, reference.definingKey,
                        std::string("CAST(") + reference.definingKey + " AS TEXT)", named,
                         [&undefined](const Row& row) { undefined.erase(IdOfText(row[0])); }, error))
            return false;
        if (undefined.empty()) continue;
        refhost::UndefinedReference entry;
        entry.column = reference.column;
        entry.definingTable = reference.definingTable;
        for (int32_t id : named) {  // in order, so the first are the smallest
            const auto left = undefined.find(id);
            if (left == undefined.end()) continue;
            entry.rows += left->second;
            if (entry.ids++ < 5) entry.firstIds.push_back(id);
        }
        found.push_back(entry);
    }
    return true;
}

bool ImportedIds::UncoveredSamples(refhost::StoreWriter& writer, int64_t importId,
                                   import_log::UncoveredSamples& found, std::string& error) {
    if (gaveUp_) return import_log::UncoveredSamplesOf(writer, table_, importId, found, error);
    found = import_log::UncoveredSamples();
    if (pairs_.empty()) return true;
    const auto item = [](const std::pair<const uint64_t, int64_t>& entry) {
        return static_cast<int32_t>(uint32_t(entry.first >> 32));
    };
    const std::vector<int32_t> items = SortedKeys(pairs_, item);
    std::unordered_map<uint64_t, int64_t> uncovered = std::move(pairs_);
    if (!RowsNaming(writer, "requirements", "item_id", "CAST(item_id AS TEXT), CAST(scope_id AS TEXT)", items,
                    [&uncovered](const Row& row) { uncovered.erase(PairKey(IdOfText(row[0]), IdOfText(row[1]))); },
                    error))
        return false;
    std::vector<import_log::UncoveredSamples::Pair> pairs;
    for (const auto& entry : uncovered) {
        import_log::UncoveredSamples::Pair pair;
        pair.item = item(entry);
        pair.scope = static_cast<int32_t>(uint32_t(entry.first));
        pair.samples = entry.second;
        pairs.push_back(pair);
        found.samples += pair.samples;
    }
    found.pairs = static_cast<int64_t>(pairs.size());
    const auto before = [](const import_log::UncoveredSamples::Pair& a, const import_log::UncoveredSamples::Pair& b) {
        return a.samples != b.samples ? a.samples > b.samples : a.item != b.item ? a.item < b.item : a.scope < b.scope;
    };
    const size_t first = std::min<size_t>(pairs.size(), 5);
    std::partial_sort(pairs.begin(), pairs.begin() + first, pairs.end(), before);
    found.first.assign(pairs.begin(), pairs.begin() + first);
    return true;
}

}  // namespace import_checks

namespace refhost {

void TallyImportIdsUpTo(size_t most) { import_checks::mostTallied = most == 0 ? import_checks::kMostTallied : most; }

}  // namespace refhost
