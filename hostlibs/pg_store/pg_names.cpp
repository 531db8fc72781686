/* Names in one pipeline: one exchange for the four tables. */
#include "pg_names.h"

#include "name_queries.h"

namespace pg_store {

// Sends the queries of kNameQueries together and files each row's text under its id in the map its
// query points to. The names are cleared first, so a failure leaves none.
bool ReadStoreNames(PgConnection& connection, refhost::StoreNames& names) {
    names = refhost::StoreNames();
    std::vector<Statement> statements;
    for (const store_common::NameQuery& query : store_common::kNameQueries) statements.push_back({query.sql, {}});
    std::vector<Result> results;
    if (!RunPipeline(connection, statements, results)) return false;
    // Results come in statement order, so index i also finds the query and its member pointer.
    for (size_t i = 0; i < results.size(); ++i)
        for (int row = 0; row < PQntuples(results[i].get()); ++row)
            (names.*store_common::kNameQueries[i].names)[ResultInt32(results[i].get(), row, 0)] =
                std::string(PQgetvalue(results[i].get(), row, 1), static_cast<size_t>(PQgetlength(results[i].get(), row, 1)));
    return true;
}

}  // namespace pg_store
