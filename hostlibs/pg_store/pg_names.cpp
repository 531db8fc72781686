/* The names a PostgreSQL store gives its items, scopes, characteristics and
 * requirement sets, read in one pipeline: one exchange for the four tables. */
#include "name_queries.h"
#include "pg_connection.h"

namespace pg_store {

bool PgConnection::ReadNames(refhost::StoreNames& names) {
    std::vector<Statement> statements;
    for (const store_common::NameQuery& query : store_common::kNameQueries) statements.push_back({query.sql, {}});
    std::vector<Result> results;
    if (!RunPipeline(*this, statements, results)) return false;
    for (size_t i = 0; i < results.size(); ++i)
        for (int row = 0; row < PQntuples(results[i].get()); ++row)
            (names.*store_common::kNameQueries[i].names)[ResultInt32(results[i].get(), row, 0)] =
                std::string(PQgetvalue(results[i].get(), row, 1), static_cast<size_t>(PQgetlength(results[i].get(), row, 1)));
    return true;
}

}  // namespace pg_store
