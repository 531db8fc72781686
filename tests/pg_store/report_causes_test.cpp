/* What a report names besides its rows, on both stores: selection ids the
 * store does not hold (a warning, exit 0), and the likely cause of a report
 * without rows. */
#include <gtest/gtest.h>

#include "both_stores.h"

namespace {

// Fixture for tests that run once per backend; the plant, import and report helpers come from
// BothStores, so the same expectations hold for both stores.
class ReportCauses : public BothStores {};

// One sample for scope 10, item 1 and characteristic 101; the cases below select or break exactly
// these ids.
const char* const kSamples =
    "sample_time,scope_id,item_id,characteristic_id,value\n2026-03-02T07:00:00Z,10,1,101,10\n";

// Each case plants tables that break one step between assignment, requirement and characteristic
// link, or passes extra options. A header line alone makes an empty table. In the late assignment
// case, item 1 is assigned from 2026-03-05T00:00Z, 42 hours after the window end the warning
// names, so the table has a row but none that counts.
TEST_P(ReportCauses, AReportWithoutRowsNamesItsLikelyCause) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> plant;
        std::vector<std::string> extra;
        std::string cause;
    } cases[] = {
        {"no link to a characteristic", {{"characteristic_links", "requirement_id,characteristic_id\n"}}, {},
         "the store's table characteristic_links is empty: no requirement is linked to a characteristic"},
        {"no requirement", {{"requirements", "requirement_id,scope_id,item_id,requirement_set_id,sampling_period\n"}},
         {}, "the store's table requirements is empty: no sampling is required"},
        {"no assignment", {{"assignments", "item_id,requirement_set_id,scope_id,effective_time\n"}}, {},
         "the store's table assignments is empty: no item is assigned to a line"},
        {"the item's assignment starts after the window",
         {{"assignments", "item_id,requirement_set_id,scope_id,effective_time\n1,1,10,2026-03-05T00:00:00Z\n"}},
         {},
         "no assignment of the selected items starts before the window end 2026-03-03T06:00:00Z"},
        {"no assignment of the selected item", {}, {"--items", "1,7"},
         ""},  // item 1 has rows: only the unknown id is told
        {"the requirement is for another line",
         {{"requirements", "requirement_id,scope_id,item_id,requirement_set_id,first_due_offset,sampling_period\n"
                           "1001,20,1,1,1h,1h\n"}},
         {}, "no requirement matches the item, line and requirement set of an assignment of the selected items"},
        {"the link is for another requirement",
         {{"characteristic_links", "requirement_id,characteristic_id\n1002,101\n"}}, {},
         "no requirement of the selected items' lines is linked to a characteristic"},
        {"a characteristic list that holds none of the store's", {}, {"--characteristics", "555"},
         "the selection's lists, groups and filters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // GoogleTest calls SetUp once before the body and TearDown once after it. Tearing down
        // first and setting up again keeps those calls paired and keeps one case's tables out of
        // the next.
        TearDown();
        SetUp();
        BuildPlant(c.plant);
        Import("samples", "samples.csv", kSamples);
        const Outcome report = Report("table", c.extra);
        EXPECT_EQ(report.exitCode, 0) << report.err;
        // An empty cause marks a case that must still have rows: with items 1 and 7, item 1
        // reports, so the warning about no rows must be absent.
        if (c.cause.empty()) {
            EXPECT_EQ(report.err.find("no rows"), std::string::npos) << report.err;
            continue;
        }
        EXPECT_NE(report.out.find("No rows"), std::string::npos) << report.out;
        // The search is for a substring, so a cause may give just the start of the message, and
        // other warnings may stand beside it.
        EXPECT_NE(report.err.find("sreq-report: warning: no rows: " + c.cause), std::string::npos) << report.err;
    }
}

// All cases share one plant and one import, since they differ only in report options. For items
// 998,1,999,998 the warning counts 2 ids: the repeated 998 is told once and the held 1 is left
// out.
TEST_P(ReportCauses, SelectionIdsTheStoreDoesNotHoldAreNamed) {
    BuildPlant();
    ASSERT_EQ(Import("samples", "samples.csv", kSamples).exitCode, 0);
    const Outcome all = Report("csv");
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> told;
    } cases[] = {
        {"an item", {"--items", "1,999"}, {"sreq-report: warning: --items: 999 is not in the store (no item and no "
                                           "assignment has it)"}},
        {"items, a scope and a characteristic",
         {"--items", "998,1,999,998", "--scopes", "10,77", "--characteristics", "101,555"},
         {"sreq-report: warning: --items: 2 ids are (998, 999) not in the store (no item and no assignment has it)",
          "sreq-report: warning: --scopes: 77 is not in the store (the scopes table has none)",
          "sreq-report: warning: --characteristics: 555 is not in the store (the characteristics table has none)"}},
        {"every id held", {"--items", "1", "--scopes", "10"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome report = Report("csv", c.options);
        EXPECT_EQ(report.exitCode, 0) << report.err;
        // Compares the whole of stderr line by line, so an extra warning or another order fails,
        // and the case with every id held must print nothing there.
        EXPECT_EQ(Lines(report.err), c.told);
        // The leading newline ties the match to the start of a line after the first.
        EXPECT_NE(report.out.find("\ndetail,"), std::string::npos) << "the held ids still report:\n" << report.out;
    }
    EXPECT_NE(all.out.find("\ndetail,"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(, ReportCauses, ::testing::Values(Backend::Sqlite, Backend::Server), BackendName);

}  // namespace
