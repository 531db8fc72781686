/* The output formats over rows made by hand: every field lands under its
 * own name, values JSON cannot hold become null, and the HTML page needs
 * nothing from outside. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "report_output.h"
#include "row_fields.h"

namespace {

/* A detail row whose every field holds a value of its own. */
ComplianceRow DistinctRow() {
    ComplianceRow row;
    std::memset(&row, 0, sizeof row);
    row.itemId = 2;
    row.scopeId = 3;
    row.intervalStart = 4;
    row.requirementSetId = 5;
    row.requirementSetValue = 6;
    row.intervalLength = 7.5;
    row.requirementId = 8;
    row.firstDueOffset = 9;
    row.requirementParam = 10;
    row.samplingPeriod = 11;
    row.characteristicId = 12;
    row.takenCount = 13;
    row.missedCount = 14;
    row.expectedCount = 15;
    row.complianceRatio = 16.5;
    row.valueCount = 17;
    row.minValue = 18.5;
    row.maxValue = 19.5;
    row.meanValue = 20.5;
    row.stdDev = 21.5;
    row.capabilityA = 22.5;
    row.capabilityB = 23.5;
    row.specFlags = 24;
    row.aboveUpperFraction = 25.5;
    row.belowLowerFraction = 26.5;
    row.outOfSpecFraction = 27.5;
    row.outOfSpecScaled = 28.5;
    row.limitFlags = 29;
    row.reserved1 = 30.5;
    row.reserved2 = 31.5;
    row.belowLimitA = 32.5;
    row.belowLimitC = 33.5;
    row.belowLimitB = 34.5;
    row.aboveLimitA = 35.5;
    row.aboveLimitC = 36.5;
    row.aboveLimitB = 37.5;
    return row;
}

const std::map<std::string, std::string> kDistinctValues = {
    {"kind", "detail"},          {"isSummary", "0"},         {"itemId", "2"},
    {"scopeId", "3"},            {"intervalStart", "4"},      {"requirementSetId", "5"},
    {"requirementSetValue", "6"}, {"intervalLength", "7.5"},  {"requirementId", "8"},
    {"firstDueOffset", "9"},     {"requirementParam", "10"},  {"samplingPeriod", "11"},
    {"characteristicId", "12"},  {"takenCount", "13"},        {"missedCount", "14"},
    {"expectedCount", "15"},     {"complianceRatio", "16.5"}, {"valueCount", "17"},
    {"minValue", "18.5"},        {"maxValue", "19.5"},        {"meanValue", "20.5"},
    {"stdDev", "21.5"},          {"capabilityA", "22.5"},     {"capabilityB", "23.5"},
    {"specFlags", "24"},         {"aboveUpperFraction", "25.5"}, {"belowLowerFraction", "26.5"},
    {"outOfSpecFraction", "27.5"}, {"outOfSpecScaled", "28.5"}, {"limitFlags", "29"},
    {"reserved1", "30.5"},       {"reserved2", "31.5"},       {"belowLimitA", "32.5"},
    {"belowLimitC", "33.5"},     {"belowLimitB", "34.5"},     {"aboveLimitA", "35.5"},
    {"aboveLimitC", "36.5"},     {"aboveLimitB", "37.5"},
};

sreq::Report ReportOf(const std::vector<ComplianceRow>& rows) {
    sreq::Report report;
    report.rows = rows;
    report.kinds = sreq::ClassifyRows(rows);
    report.windowStart = 86400;
    report.windowEnd = 2 * 86400;
    report.clockTime = 3 * 86400;
    return report;
}

std::string Written(const sreq::Report& report, sreq::OutputFormat format) {
    std::ostringstream out;
    sreq::WriteReport(out, report, format);
    return out.str();
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
}

TEST(RowFields, ListEveryFieldOfTheRowOnceInLayoutOrder) {
    const std::vector<sreq::RowField>& fields = sreq::RowFields();
    ASSERT_EQ(fields.size(), kDistinctValues.size() - 1);  // all but "kind"
    size_t end = 0;
    for (const sreq::RowField& field : fields) {
        EXPECT_EQ(field.offset, end) << field.name << " leaves a gap or overlaps";
        end = field.offset + (field.type == sreq::FieldType::Double ? 8 : 4);
    }
    EXPECT_EQ(end, sizeof(ComplianceRow));
}

TEST(CsvOutput, PutsEveryFieldUnderItsName) {
    const std::string csv = Written(ReportOf({DistinctRow()}), sreq::OutputFormat::Csv);
    std::istringstream in(csv);
    std::string header, line, extra;
    ASSERT_TRUE(std::getline(in, header));
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_FALSE(std::getline(in, extra));
    const std::vector<std::string> names = Split(header), values = Split(line);
    ASSERT_EQ(names.size(), kDistinctValues.size());
    ASSERT_EQ(values.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_EQ(kDistinctValues.count(names[i]), 1u);
        EXPECT_EQ(values[i], kDistinctValues.at(names[i]));
    }
}

TEST(JsonOutput, PutsEveryFieldUnderItsNameAndNullForNonFiniteValues) {
    ComplianceRow row = DistinctRow();
    std::string json = Written(ReportOf({row}), sreq::OutputFormat::Json);
    for (const auto& entry : kDistinctValues) {
        const std::string value = entry.first == "kind" ? "\"" + entry.second + "\"" : entry.second;
        EXPECT_NE(json.find("\"" + entry.first + "\": " + value), std::string::npos) << entry.first;
    }
    EXPECT_NE(json.find("\"windowStart\": \"2000-01-02T00:00:00Z\""), std::string::npos);
    EXPECT_NE(json.find("\"complete\": true"), std::string::npos);

    row.stdDev = NAN;
    row.capabilityA = INFINITY;
    json = Written(ReportOf({row}), sreq::OutputFormat::Json);
    EXPECT_NE(json.find("\"stdDev\": null"), std::string::npos);
    EXPECT_NE(json.find("\"capabilityA\": null"), std::string::npos);
    EXPECT_EQ(json.find("nan"), std::string::npos);
    EXPECT_EQ(json.find("inf"), std::string::npos);
}

TEST(TableOutput, AlignsColumnsAndMarksAnIncompleteReport) {
    ComplianceRow wide = DistinctRow();
    wide.itemId = 123456789;
    sreq::Report report = ReportOf({DistinctRow(), wide});
    report.complete = false;
    const std::string table = Written(report, sreq::OutputFormat::Table);
    EXPECT_NE(table.find("INCOMPLETE"), std::string::npos);
    std::istringstream in(table);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 4, "kind") == 0 || line.compare(0, 6, "detail") == 0) rows.push_back(line);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].size(), rows[0].size());
    EXPECT_EQ(rows[2].size(), rows[0].size());
    EXPECT_EQ(rows[0].find("item") + 4, rows[2].find("123456789") + 9) << "numbers are right-aligned";

    const std::string empty = Written(ReportOf({}), sreq::OutputFormat::Table);
    EXPECT_NE(empty.find("No rows"), std::string::npos);
}

TEST(HtmlOutput, IsOneSelfContainedPage) {
    ComplianceRow detail = DistinctRow();
    detail.complianceRatio = 0.5;
    ComplianceRow item = detail, characteristic = detail, scope = detail, total = detail;
    total.isSummary = characteristic.isSummary = scope.isSummary = item.isSummary = 1;
    total.itemId = total.scopeId = total.characteristicId = 0;
    characteristic.itemId = characteristic.scopeId = 0;
    scope.itemId = scope.characteristicId = 0;
    item.scopeId = item.characteristicId = 0;
    characteristic.outOfSpecFraction = 0.25;
    sreq::Report report = ReportOf({total, characteristic, scope, item, detail});
    report.complete = false;
    const std::string page = Written(report, sreq::OutputFormat::Html);
    EXPECT_EQ(page.compare(0, 15, "<!DOCTYPE html>"), 0);
    EXPECT_NE(page.find("Incomplete"), std::string::npos);
    EXPECT_NE(page.find(">item 2<"), std::string::npos);
    EXPECT_NE(page.find(">50.0%<"), std::string::npos);
    EXPECT_NE(page.find(">characteristic 12<"), std::string::npos);
    // The characteristic's share out of specification stands in the rows
    // the tables are laid out from.
    EXPECT_NE(page.find("[12,0.0,15,13,14,50.0,17,250000]"), std::string::npos);
    // A compliance of one half fills half the bar area.
    EXPECT_NE(page.find("width=\"80.0\""), std::string::npos);
    for (const char* external : {"http:", "https:", "src=", "href=", "url(", "<script src", "@import", "<link"})
        EXPECT_EQ(page.find(external), std::string::npos) << external;
}

}  // namespace
