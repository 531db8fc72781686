/* Row kinds and the number formats of the reports. */
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "number_format.h"
#include "report.h"
#include "test_random.h"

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

/* The fixed form as the C library's exact conversion gives it, without the
 * sign of a value that rounds to zero. */
std::string LibraryFixed(double value, int decimals) {
    char text[64];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string formatted(text, result.ptr);
    if (formatted[0] == '-' && formatted.find_first_not_of("-0.") == std::string::npos) formatted.erase(0, 1);
    return formatted;
}

/* The table and HTML round many values; the shortcut they take must give
 * the exact conversion's digits, also next to halves, where a product with
 * a power of ten can round either way. */
TEST(NumberFormat, FixedRoundsAsTheExactConversion) {
    testsupport::Random random(20261224);
    const double magnitudes[] = {1e-4, 0.01, 1.0, 100.0, 1e4, 1e7, 1e11, 1e14};
    for (int decimals = 0; decimals <= 7; ++decimals) {
        for (double magnitude : magnitudes) {
            for (int i = 0; i < 2000; ++i) {
                const double value = random.Value(-magnitude, magnitude);
                // Halves of the last place shown, and the doubles right beside them.
                const double half = (std::floor(value * std::pow(10.0, decimals)) + 0.5) / std::pow(10.0, decimals);
                for (double probe : {value, half, std::nextafter(half, 0.0), std::nextafter(half, 2 * half)}) {
                    const std::string expected = LibraryFixed(probe, decimals);
                    ASSERT_EQ(sreq::Fixed(probe, decimals), expected)
                        << "value " << LibraryFixed(probe, 25) << ", " << decimals << " decimals";
                    // The table's widths are worked out without the text: they must be its length.
                    ASSERT_EQ(sreq::FixedWidth(probe, decimals), expected.size())
                        << "value " << LibraryFixed(probe, 25) << ", " << decimals << " decimals";
                }
            }
        }
    }
    const struct {
        double value;
        int decimals;
        const char* expected;
    } ties[] = {
        {0.5, 0, "0"},   {1.5, 0, "2"},    {2.5, 0, "2"},     {-2.5, 0, "-2"},  {0.25, 1, "0.2"},
        {0.125, 2, "0.12"}, {-0.05, 1, "-0.1"}, {1e-300, 3, "0.000"}, {-0.0, 1, "0.0"}, {99.95, 1, "100.0"},
    };
    for (const auto& tie : ties) {
        SCOPED_TRACE(tie.expected);
        EXPECT_EQ(sreq::Fixed(tie.value, tie.decimals), tie.expected);
        EXPECT_EQ(sreq::Fixed(tie.value, tie.decimals), LibraryFixed(tie.value, tie.decimals));
        EXPECT_EQ(sreq::FixedWidth(tie.value, tie.decimals), std::string(tie.expected).size());
    }
    for (double value : {1.5e70, -1.5e70, 1e15, 999999999999999.9, double(NAN), double(INFINITY), -double(INFINITY), 5e-324})
        for (int decimals : {0, 1, 3, 25})
            EXPECT_EQ(sreq::FixedWidth(value, decimals), sreq::Fixed(value, decimals).size()) << value;
    for (int64_t value : {int64_t{0}, int64_t{9}, int64_t{10}, int64_t{-1}, int64_t{-10}, int64_t{2147483647},
                          INT64_MIN, INT64_MAX}) {
        std::string text;
        sreq::AppendInteger(text, value);
        EXPECT_EQ(text, std::to_string(value));
        EXPECT_EQ(sreq::IntegerWidth(value), text.size()) << value;
    }
}

/* CSV and JSON write every double in its shortest form; whole numbers and
 * values met before take shortcuts, which must give the library's text. */
TEST(NumberFormat, ShortestDoubleIsTheLibrarysShortestForm) {
    testsupport::Random random(7);
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 99999.0, 100000.0, -100000.0, 1e6, 123456.0, 0.5, 1e-7,
                                  5e-324, 1.7976931348623157e308, 4503599627370496.0, 9007199254740993.0};
    for (int i = 0; i < 20000; ++i) {
        values.push_back(random.Value(-1e6, 1e6));
        values.push_back(std::floor(random.Value(-2e5, 2e5)));
        values.push_back(static_cast<double>(random.Between(0, 20)) / 20.0);  // the shares a report repeats
    }
    for (int pass = 0; pass < 2; ++pass) {  // the second pass meets every value again
        for (double value : values) {
            char text[64];
            const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
            ASSERT_EQ(sreq::ShortestDouble(value), std::string(text, result.ptr)) << "pass " << pass;
        }
    }
}

}  // namespace
