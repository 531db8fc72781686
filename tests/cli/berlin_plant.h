/* A small plant in Berlin's local time, written without offsets across the
 * change to summer time on 2026-03-29: one item on one line from 22:00 local
 * on the Saturday before, one requirement every hour with its first due an
 * hour after the interval start, one characteristic; samples at local
 * 23:10, 00:10, 01:10, 03:10 (the clocks skip 02:00 to 03:00) and 05:10.
 * The store tests on SQLite and on PostgreSQL share it. */
#ifndef TESTS_CLI_BERLIN_PLANT_H
#define TESTS_CLI_BERLIN_PLANT_H

#include <string>
#include <utility>
#include <vector>

inline const std::vector<std::pair<std::string, std::string>>& BerlinPlant() {
    static const std::vector<std::pair<std::string, std::string>> tables = {
        {"items", "item_id,name\n1,Pump housing\n"},
        {"scopes", "scope_id,name\n10,Line 1\n"},
        {"characteristics", "characteristic_id,name\n101,Bore diameter\n"},
        {"requirement_sets", "requirement_set_id,name\n1,Standard plan\n"},
        {"assignments", "item_id,requirement_set_id,scope_id,effective_time\n1,1,10,2026-03-28T22:00:00\n"},
        {"requirements",
         "requirement_id,scope_id,item_id,requirement_set_id,first_due_offset,sampling_period\n1001,10,1,1,1h,1h\n"},
        {"characteristic_links", "requirement_id,characteristic_id\n1001,101\n"},
        {"samples",
         "sample_time,scope_id,item_id,characteristic_id,value\n2026-03-28T23:10:00,10,1,101,1\n"
         "2026-03-29T00:10:00,10,1,101,1\n2026-03-29T01:10:00,10,1,101,1\n2026-03-29T03:10:00,10,1,101,1\n"
         "2026-03-29T05:10:00,10,1,101,1\n"},
    };
    return tables;
}

/* A report command over the night of the change, the window given without a zone. */
inline std::vector<std::string> BerlinNight(const char* command, const std::string& db,
                                            std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {command, "--db", db, "--from", "2026-03-28T22:00:00", "--to",
                                     "2026-03-29T06:00:00", "--now", "2026-03-29T12:00:00"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

#endif
