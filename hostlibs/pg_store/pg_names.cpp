/* Names in one pipeline: one exchange for the four tables. */
#include "pg_names.h"

namespace pg_store {

bool ReadStoreNames(PgConnection& connection, refhost::StoreNames& names) {
    names = refhost::StoreNames();
    std::map<int32_t, std::string>* targets[] = {&names.items, &names.scopes, &names.characteristics,
                                                 &names.requirementSets};
    const std::vector<Statement> statements = {
        {"SELECT item_id, name FROM items WHERE name <> ''", {}},
        {"SELECT scope_id, name FROM scopes WHERE name <> ''", {}},
        {"SELECT characteristic_id, name FROM characteristics WHERE name <> ''", {}},
        {"SELECT requirement_set_id, name FROM requirement_sets WHERE name <> ''", {}}};
    std::vector<Result> results;
    if (!RunPipeline(connection, statements, results)) return false;
    for (size_t i = 0; i < results.size(); ++i)
        for (int row = 0; row < PQntuples(results[i].get()); ++row)
            (*targets[i])[ResultInt32(results[i].get(), row, 0)] =
                std::string(PQgetvalue(results[i].get(), row, 1), static_cast<size_t>(PQgetlength(results[i].get(), row, 1)));
    return true;
}

}  // namespace pg_store
