/* sreq-report check on both stores: a sound store exits 0 with its data
 * findings as warnings, one a line; run --verify reports on it as a plain
 * run does. */
#include <gtest/gtest.h>

#include "both_stores.h"

namespace {

// Runs the check command against one store as it is first sound, then short of data, then holding
// an early assignment, with each step building on the rows the last one left. Findings go to
// standard output and the verdict to standard error, so the two are matched separately. Every step
// expects exit code 0. The suite is instantiated for both backends, so the same texts must come
// from each.
class StoreCheck : public BothStores {};

TEST_P(StoreCheck, ASoundStoreExitsZeroAndNamesWhatItsDataLacks) {
    BuildPlant();
    const Outcome clean = Run({"check", "--db", store});
    EXPECT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_EQ(clean.out, "");
    EXPECT_NE(clean.err.find(": sound"), std::string::npos) << clean.err;

    const std::string header = "sample_time,scope_id,item_id,characteristic_id,value\n";
    const std::string samples = header + "2026-03-02T07:00:00Z,10,1,101,10\n2026-03-02T08:00:00Z,10,1,101,10\n"
                                         "2026-03-02T09:00:00Z,20,1,101,10\n2026-03-02T09:00:00Z,10,7,101,10\n";
    ASSERT_EQ(Import("samples", "samples.csv", samples).exitCode, 0);
    // The second import doubles the four rows to eight. Item 7 and scope 20 thus each show up in 2
    // rows, and the 4 rows of the second copy count as repeats.
    ASSERT_EQ(Import("samples", "samples.csv", samples, {"--again"}).exitCode, 0);
    const Outcome findings = Run({"check", "--db", store});
    EXPECT_EQ(findings.exitCode, 0) << findings.err;
    const std::vector<std::string> expected = {
        "warning: 2 rows of samples name an item_id that items does not hold (1 id: 7)",
        "warning: 2 rows of samples name a scope_id that scopes does not hold (1 id: 20)",
        "warning: 4 samples of items on lines where the item has no requirement, counted in no row (item 1 on scope "
        "20: 2, item 7 on scope 10: 2)",
        "warning: 4 samples repeat another's item, scope, characteristic, time and value (a file imported twice?)"};
    // The whole list is compared, so an extra finding or another order fails too.
    EXPECT_EQ(Lines(findings.out), expected);
    EXPECT_NE(findings.err.find(": sound, 4 warnings"), std::string::npos) << findings.err;

    // An assignment from the clock's epoch, which the import refuses, written by SQL.
    StoreSql("INSERT INTO assignments (assignment_id, item_id, requirement_set_id, scope_id, effective_time) "
             "VALUES (5, 1, 1, 10, 0)");
    const Outcome early = Run({"check", "--db", store});
    EXPECT_EQ(early.exitCode, 0) << early.err;
    EXPECT_NE(early.out.find("warning: 1 assignment takes effect at or before 2000-01-01T00:00:00Z, which a report "
                             "takes for no assignment, leaving its item out (assignment 5 of item 1)\n"),
              std::string::npos)
        << early.out;

    // The store still holds all the findings here, so this also shows that warnings do not stop a
    // verified run.
    const Outcome plain = Report("csv"), verified = Report("csv", {"--verify"});
    ASSERT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_EQ(verified.out, plain.out);
}

INSTANTIATE_TEST_SUITE_P(, StoreCheck, ::testing::Values(Backend::Sqlite, Backend::Server), BackendName);

}  // namespace
