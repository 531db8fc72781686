/* Questions to the store about a report's selection, in SQL both stores
 * read; ids are bound, in batches. */
#include "report_causes.h"

#include <algorithm>

#include "host_services.h"
#include "reference_host.h"

namespace sreq {
namespace {

using Row = std::vector<std::string>;

/* Ids bound a batch at a time: "CAST($1 AS INTEGER), ...". */
const size_t kBatch = 500;

// Joins `count` casts with commas, numbered from `first`: Placeholders(2, 3) gives "CAST($3 AS
// INTEGER), CAST($4 AS INTEGER)". The numbers must match the positions in the bound vector, where
// $1 is element 0. The cast is there because the ids are bound as text. A count of 0 gives an
// empty string.
std::string Placeholders(size_t count, size_t first = 1) {
    std::string list;
    for (size_t i = 0; i < count; ++i)
        list += (i == 0 ? "" : ", ") + std::string("CAST($") + std::to_string(first + i) + " AS INTEGER)";
    return list;
}

/* The ids of `ids` that `heldSql` (a query of one id column, ending in
 * "IN (" for the list) finds; false when the store could not be asked. */
bool HeldIds(void* store, const std::vector<int32_t>& ids, const std::string& heldSql, std::vector<int32_t>& held) {
    std::string error;
    // 1201 ids make three queries of 500, 500 and 201 ids. An empty list runs no query and returns
    // true with `held` unchanged.
    for (size_t at = 0; at < ids.size(); at += kBatch) {
        std::vector<std::string> batch;
        for (size_t i = at; i < ids.size() && i < at + kBatch; ++i) batch.push_back(std::to_string(ids[i]));
        std::string sql = heldSql;
        // Replaces each "IN (LIST)", so a UNION may name the list twice. Both places get the same
        // numbers from $1 on, and so the batch is bound only once. The search can go on from `p`
        // because the text put there no longer matches.
        for (size_t p = sql.find("IN (LIST)"); p != std::string::npos; p = sql.find("IN (LIST)", p))
            sql.replace(p, 9, "IN (" + Placeholders(batch.size()) + ")");
        // Results are added to `held` batch by batch, so after a failure it may hold the ids of
        // earlier batches; use it only when the return is true.
        if (!refhost::QueryStore(store, sql, batch, [&held](const Row& row) { held.push_back(std::stoi(row[0])); },
                                 error))
            return false;
    }
    return true;
}

// Builds the line for one option, or an empty string when there is nothing to report. `heldSql`
// must carry the marker "IN (LIST)" and select the id as its first column.
std::string Unknown(void* store, const char* option, const std::vector<int32_t>& ids, const std::string& heldSql,
                    const char* what) {
    std::vector<int32_t> held;
    // A store that could not be asked gives no line, just as if no id were missing: an id is
    // called unknown only after its query was answered.
    if (ids.empty() || !HeldIds(store, ids, heldSql, held)) return std::string();
    std::vector<int32_t> missing;
    // Keeps the order in which the ids were given and names a repeated id once: 7, 3, 7 with
    // neither held gives 7, 3.
    for (int32_t id : ids)
        if (std::find(held.begin(), held.end(), id) == held.end() &&
            std::find(missing.begin(), missing.end(), id) == missing.end())
            missing.push_back(id);
    if (missing.empty()) return std::string();
    std::string list;
    // At most ten ids are spelled out, but the count is of all the missing ones. One id reads
    // "--scopes: 999 is not in the store (...)"; twelve read "--scopes: 12 ids are (", ten ids and
    // ", ...)".
    for (size_t i = 0; i < missing.size() && i < 10; ++i) list += (i == 0 ? "" : ", ") + std::to_string(missing[i]);
    if (missing.size() > 10) list += ", ...";
    return std::string(option) + ": " + (missing.size() == 1 ? list + " is" : std::to_string(missing.size()) +
                                                                                   " ids are (" + list + ")") +
           " not in the store (" + what + ")";
}

/* COUNT(*) of a query; -1 when the store could not be asked. */
int64_t Count(void* store, const std::string& sql, const std::vector<std::string>& parameters) {
    std::string error;
    int64_t count = -1;
    // -1 also stays when the query succeeds without a row. Callers compare with 0, so a failed
    // query is never taken for an empty result.
    if (!refhost::QueryStore(store, sql, parameters, [&count](const Row& row) { count = std::stoll(row[0]); }, error))
        return -1;
    return count;
}

}  // namespace

std::vector<std::string> UnknownSelectionIds(void* store, const ReportSettings& settings) {
    const refhost::SelectionRequest& selection = settings.selection;
    std::vector<std::string> lines;
    // The three lines are built before the loop body first runs, so the order is items, scopes,
    // characteristics, and empty ones are dropped here.
    for (const std::string& line :
         {Unknown(store, "--items", selection.items,
                  "SELECT CAST(item_id AS TEXT) FROM items WHERE item_id IN (LIST) UNION "
                  "SELECT CAST(item_id AS TEXT) FROM assignments WHERE item_id IN (LIST)",
                  "no item and no assignment has it"),
          Unknown(store, "--scopes", selection.scopes,
                  "SELECT CAST(scope_id AS TEXT) FROM scopes WHERE scope_id IN (LIST)", "the scopes table has none"),
          Unknown(store, "--characteristics", selection.characteristics,
                  "SELECT CAST(characteristic_id AS TEXT) FROM characteristics WHERE characteristic_id IN (LIST)",
                  "the characteristics table has none")})
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Goes from the broadest cause to the narrowest and returns the first that holds. The order
// matters: an empty assignments table would also make the later counts 0, and the reader would get
// a less exact reason.
std::string EmptyReportCause(void* store, const ReportSettings& settings) {
    // A pinned clock takes the place of the current time, so that the cause is judged by the time
    // set for the run.
    const int32_t now = settings.pinClock ? settings.now : CurrentTime();
    if (now <= settings.windowStart)
        return "the clock " + refhost::FormatIsoTime(now) + " is at the window start: the window, cut back to the "
               "clock, holds no due time";
    const struct {
        const char* table;
        const char* meaning;
    } kNeeded[] = {{"assignments", "no item is assigned to a line"},
                   {"requirements", "no sampling is required"},
                   {"characteristic_links", "no requirement is linked to a characteristic"}};
    // The table name is joined into the SQL because a name cannot be a bound parameter; it comes
    // from the fixed list above.
    for (const auto& needed : kNeeded)
        if (Count(store, std::string("SELECT CAST(COUNT(*) AS TEXT) FROM ") + needed.table, {}) == 0)
            return std::string("the store's table ") + needed.table + " is empty: " + needed.meaning;
    // The selected items (all, or the first of a long list: a cause, not a census).
    std::vector<std::string> parameters = {std::to_string(settings.windowEnd)};
    std::string ofItems;
    const std::vector<int32_t>& items = settings.selection.items;
    if (!items.empty()) {
        for (size_t i = 0; i < items.size() && i < kBatch; ++i) parameters.push_back(std::to_string(items[i]));
        // The size less one is the number of ids. Three items make four parameters and the
        // placeholders $2, $3 and $4. Without items the condition is left out, which takes in
        // every item.
        ofItems = " AND a.item_id IN (" + Placeholders(parameters.size() - 1, 2) + ")";
    }
    const std::string assigned = " FROM assignments AS a WHERE a.effective_time < CAST($1 AS INTEGER)" + ofItems;
    const std::string window = refhost::FormatIsoTime(settings.windowEnd);
    if (Count(store, "SELECT CAST(COUNT(*) AS TEXT)" + assigned, parameters) == 0)
        return "no assignment of the selected items starts before the window end " + window;
    // Uses the same placeholders as the query before it, so `parameters` serves all three counts.
    // If one of them gains a parameter, the others need a vector of their own.
    const std::string required = " FROM assignments AS a JOIN requirements AS q ON q.item_id = a.item_id AND "
                                 "q.scope_id = a.scope_id AND q.requirement_set_id = a.requirement_set_id WHERE "
                                 "a.effective_time < CAST($1 AS INTEGER)" + ofItems;
    if (Count(store, "SELECT CAST(COUNT(*) AS TEXT)" + required, parameters) == 0)
        return "no requirement matches the item, line and requirement set of an assignment of the selected items "
               "before " + window;
    // Narrows the previous count by one condition. EXISTS tests for a link without multiplying the
    // rows by the number of links.
    if (Count(store,
              "SELECT CAST(COUNT(*) AS TEXT)" + required +
                  " AND EXISTS (SELECT 1 FROM characteristic_links AS l WHERE l.requirement_id = q.requirement_id)",
              parameters) == 0)
        return "no requirement of the selected items' lines is linked to a characteristic";
    // What remains when no count was 0, which includes counts that could not be taken.
    return "the selection's lists, groups and filters (--scopes, --characteristics, list modes, tag and filter "
           "bits) leave no due time in the window";
}

}  // namespace sreq
