/* Row kinds and the number formats of the reports. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "number_format.h"
#include "report.h"

namespace {

using sreq::RowKind;

ComplianceRow Detail(int32_t item, int32_t scope, int32_t characteristic) {
    ComplianceRow row;
    std::memset(&row, 0, sizeof row);
    row.itemId = item;
    row.scopeId = scope;
    row.characteristicId = characteristic;
    return row;
}

ComplianceRow Summary(int32_t item, int32_t scope, int32_t characteristic) {
    ComplianceRow row = Detail(item, scope, characteristic);
    row.isSummary = 1;
    return row;
}

TEST(RowKinds, FollowTheOrderOfACompleteRun) {
    // Two items, one of them in scope 0, two characteristics: the summary
    // rows of scope 0 carry no key of their own and still count as scope rows.
    const std::vector<ComplianceRow> rows = {
        Summary(0, 0, 0),                                        // total
        Summary(0, 0, 8), Summary(0, 0, 7),                      // characteristics
        Summary(0, 0, 0), Summary(0, 3, 0),                      // scopes 0 and 3
        Summary(2, 0, 0), Summary(1, 0, 0),                      // items
        Detail(1, 3, 7), Detail(1, 3, 8), Detail(2, 0, 7)};
    const std::vector<RowKind> expected = {RowKind::Total, RowKind::Characteristic, RowKind::Characteristic,
                                           RowKind::Scope, RowKind::Scope, RowKind::Item, RowKind::Item,
                                           RowKind::Detail, RowKind::Detail, RowKind::Detail};
    EXPECT_EQ(sreq::ClassifyRows(rows), expected);
}

TEST(RowKinds, FallBackToTheKeysWhenTheOrderDoesNotHold) {
    // The grand total is missing (it could not be stored).
    const std::vector<ComplianceRow> rows = {Summary(0, 0, 7), Summary(0, 3, 0), Summary(1, 0, 0), Detail(1, 3, 7)};
    const std::vector<RowKind> expected = {RowKind::Characteristic, RowKind::Scope, RowKind::Item, RowKind::Detail};
    EXPECT_EQ(sreq::ClassifyRows(rows), expected);

    // A cancelled run: detail rows only.
    const std::vector<ComplianceRow> details = {Detail(1, 3, 7), Detail(1, 3, 8)};
    EXPECT_EQ(sreq::ClassifyRows(details), (std::vector<RowKind>{RowKind::Detail, RowKind::Detail}));
    EXPECT_TRUE(sreq::ClassifyRows({}).empty());

    const sreq::KindCounts counts = sreq::CountKinds(sreq::ClassifyRows(rows));
    EXPECT_EQ(counts.total, 0);
    EXPECT_EQ(counts.characteristic, 1);
    EXPECT_EQ(counts.scope, 1);
    EXPECT_EQ(counts.item, 1);
    EXPECT_EQ(counts.detail, 1);
}

TEST(NumberFormat, ShowsRatiosSharesAndSpans) {
    struct Case {
        std::string shown;
        std::string expected;
    };
    const Case cases[] = {
        {sreq::Percent(0.9375), "93.8%"},
        {sreq::Percent(1.0), "100.0%"},
        {sreq::Percent(0.0), "0.0%"},
        {sreq::PartsPerMillion(1.0 / 3), "333333"},
        {sreq::PartsPerMillion(0.0125), "12500"},
        {sreq::Fixed(-0.0001, 3), "0.000"},
        {sreq::Fixed(-1.25, 1), "-1.2"},
        {sreq::Fixed(NAN, 2), "nan"},
        {sreq::Duration(3600), "1h"},
        {sreq::Duration(5400), "1h30m"},
        {sreq::Duration(28800), "8h"},
        {sreq::Duration(45), "45s"},
        {sreq::Duration(0), "0s"},
        {sreq::ShortestDouble(0.1), "0.1"},
        {sreq::ShortestDouble(5.0 / 7.0), "0.7142857142857143"},
        {sreq::ShortestDouble(-INFINITY), "-inf"},
        // Any magnitude comes out whole and right: no cut digits, no buffer's end.
        {sreq::Fixed(1.5e70, 3), "1.5e+70"},
        {sreq::Fixed(-1.5e70, 3), "-1.5e+70"},
        {sreq::Fixed(1.7976931348623157e308, 2), "1.7976931348623157e+308"},
        {sreq::Fixed(1e15, 3), "1e+15"},
        {sreq::Fixed(999999999999999.9, 1), "999999999999999.9"},
        {sreq::Fixed(123456789012.345678, 3), "123456789012.346"},
        {sreq::Fixed(5e-324, 3), "0.000"},
        {sreq::Percent(1e300), "1e+302%"},
        {sreq::PartsPerMillion(1e20), "1e+26"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected);
}

}  // namespace
