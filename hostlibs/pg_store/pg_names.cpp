/* The names a PostgreSQL store gives its items, scopes, characteristics and
 * requirement sets, and its plant's time zone: a report asks for both, the
 * zone before its run and the names after it. Once the names are expected
 * (refhost::ExpectStoreNames) they come with the first exchange of the
 * setup, the zone's or the count of items' (pg_queries.cpp). The report's
 * transaction reads one state of the store, so the names read early are the
 * ones the report would read at its end. */
#include <iterator>

#include "column_maps.h"
#include "name_queries.h"
#include "pg_connection.h"

namespace pg_store {

void AppendNameQueries(const PgConnection& connection, std::vector<Statement>& statements) {
    if (!connection.namesWanted || connection.namesHeld) return;
    for (const store_common::NameQuery& query : store_common::kNameQueries) statements.push_back({query.sql, {}});
}

void HoldNames(PgConnection& connection, const std::vector<Result>& results, size_t first) {
    if (!connection.namesWanted || connection.namesHeld) return;
    refhost::StoreNames& names = connection.names;
    for (size_t i = 0; i < std::size(store_common::kNameQueries); ++i) {
        const PGresult* result = results[first + i].get();
        for (int row = 0; row < PQntuples(result); ++row)
            (names.*store_common::kNameQueries[i].names)[ResultInt32(result, row, 0)] =
                std::string(PQgetvalue(result, row, 1), static_cast<size_t>(PQgetlength(result, row, 1)));
    }
    connection.namesHeld = true;
}

namespace {

/* The time zone, when not yet read, and the names, when not yet held, in
 * one exchange. A store of schema version 1 has no settings: its zone is
 * empty. */
bool ReadZoneAndNames(PgConnection& connection) {
    std::vector<Statement> statements;
    const bool readZone = !connection.zoneRead && connection.schemaVersion >= 2;
    if (readZone)
        statements.push_back({std::string("SELECT value FROM ") + store_common::kSettingsTable + " WHERE name = $1",
                              {Param::Str(store_common::kTimeZoneSetting)}});
    AppendNameQueries(connection, statements);
    if (statements.empty()) return true;
    std::vector<Result> results;
    if (!RunPipeline(connection, statements, results)) return false;
    if (readZone && PQntuples(results[0].get()) == 1)
        connection.timeZone.assign(PQgetvalue(results[0].get(), 0, 0),
                                   static_cast<size_t>(PQgetlength(results[0].get(), 0, 0)));
    connection.zoneRead = true;
    HoldNames(connection, results, readZone ? 1 : 0);
    return true;
}

}  // namespace

bool PgConnection::ReadNames(refhost::StoreNames& given) {
    namesWanted = true;
    if (!namesHeld && !ReadZoneAndNames(*this)) return false;
    given = names;
    return true;
}

bool PgConnection::ReadTimeZone(std::string& zone) {
    zone.clear();
    if (!zoneRead && !ReadZoneAndNames(*this)) return false;
    zone = timeZone;
    return true;
}

}  // namespace pg_store
