/* Rows an import refuses on every store, with the message that says why:
 * values the report would misread without a word. */
#ifndef TESTS_CLI_IMPORT_REFUSALS_H
#define TESTS_CLI_IMPORT_REFUSALS_H

#include <string>
#include <vector>

/* The char pointers refer to string literals, so copies of a row stay valid; csv is an owned
   string because each case joins it at run time from a header and one data row. */
struct ImportRefusal {
    const char* what;
    const char* table;
    std::string csv;
    const char* message;
};

inline std::vector<ImportRefusal> ImportRefusals() {
    const std::string assignments = "item_id,requirement_set_id,scope_id,effective_time\n";
    /* Values follow this column order: in "92,5,1,1,-1h,0,3600" the offset is -1h and the period a
       valid 3600, so only the offset is negative. */
    const std::string requirements =
        "requirement_id,scope_id,item_id,requirement_set_id,first_due_offset,requirement_param,sampling_period\n";
    /* Leaves out the column and value, so three cases can share it: a 1999 date, -60 seconds, and
       0, which is the epoch itself and refused because the bound is exclusive. */
    const char* const beforeEpoch = " is not after 2000-01-01T00:00:00Z: a report takes no assignment effective at "
                                    "or before then, and would leave the item out";
    return {
        {"an assignment effective in 1999", "assignments", assignments + "1,1,5,1999-12-31T00:00:00Z\n", beforeEpoch},
        {"an assignment effective at the epoch", "assignments", assignments + "1,1,5,0\n", beforeEpoch},
        {"an assignment effective before it in seconds", "assignments", assignments + "1,1,5,-60\n", beforeEpoch},
        {"a day February does not have", "assignments", assignments + "1,1,5,2026-02-30\n",
         "column \"effective_time\": \"2026-02-30\" is not a time: write 2026-03-02T06:00:00Z"},
        {"a negative sampling period", "requirements", requirements + "91,5,1,1,0,0,-3600\n",
         "column \"sampling_period\": \"-3600\" is negative: a duration is 0 seconds or more"},
        {"a negative first due offset", "requirements", requirements + "92,5,1,1,-1h,0,3600\n",
         "column \"first_due_offset\": \"-1h\" is negative: a duration is 0 seconds or more"},
    };
}

#endif
