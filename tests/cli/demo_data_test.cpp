/* The demo data set: the same on every run, consistent with itself, and
 * carrying the irregularities the demo report is there to show. */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "demo_data.h"
#include "reference_host.h"

namespace {

// Runs the demo data generator into an in-memory sink and checks the rows it wrote. The sink keeps
// each accepted row as a table name with a column-to-text map, so the tests read columns by name
// and turn text into numbers only where they compare. Most tests take a finished sink from one
// helper and query it by table; the last one makes the sink refuse a row to see how the writer
// stops.
struct Row {
    std::string table;
    std::map<std::string, std::string> values;
};

class CollectingSink : public sreq::RecordSink {
public:
    bool Insert(const std::string& table, const std::vector<std::string>& columns,
                const std::vector<std::string>& values, std::string& error) override {
        // The count moves only while failAt is positive, and the test is >=, so the call numbered
        // failAt and all later ones are refused. With failAt = 3, two rows are kept. Zero, the
        // default, accepts any number of rows.
        if (failAt > 0 && ++inserts >= failAt) {
            error = "refused";
            return false;
        }
        // This check comes before the pairing loop, which indexes values by the position of the
        // column.
        if (columns.size() != values.size()) {
            error = "columns and values differ in number";
            return false;
        }
        Row row{table, {}};
        for (size_t i = 0; i < columns.size(); ++i) row.values[columns[i]] = values[i];
        rows.push_back(row);
        return true;
    }
    // Returns the table's rows in the order they were inserted. The pointers aim into rows, so
    // they hold only while the sink lives and no further row is inserted.
    std::vector<const Row*> Of(const std::string& table) const {
        std::vector<const Row*> found;
        for (const Row& row : rows)
            if (row.table == table) found.push_back(&row);
        return found;
    }
    std::vector<Row> rows;
    int64_t failAt = 0;
    int64_t inserts = 0;
};

// A column the row lacks throws from at(), and text that does not start with a number throws from
// stoll, so neither can pass as zero.
int64_t Int(const Row* row, const std::string& column) { return std::stoll(row->values.at(column)); }

CollectingSink Generate() {
    CollectingSink sink;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. After a failure the caller still gets the rows written so far.
    EXPECT_TRUE(sreq::WriteDemoData(sink, error)) << error;
    return sink;
}

TEST(DemoData, IsTheSameOnEveryRun) {
    const CollectingSink first = Generate(), second = Generate();
    // Must stop the test on a mismatch, since the loop indexes both sinks by the same i. The order
    // of rows is compared too, not just their content.
    ASSERT_EQ(first.rows.size(), second.rows.size());
    for (size_t i = 0; i < first.rows.size(); ++i) {
        ASSERT_EQ(first.rows[i].table, second.rows[i].table) << i;
        ASSERT_EQ(first.rows[i].values, second.rows[i].values) << i;
    }
}

TEST(DemoData, UsesOnlyColumnsOfTheStore) {
    const CollectingSink sink = Generate();
    for (const Row& row : sink.rows) {
        // An empty column list is taken to mean that the store has no such table.
        const std::vector<std::string> columns = refhost::TableColumns(row.table);
        ASSERT_FALSE(columns.empty()) << "no table " << row.table;
        for (const auto& value : row.values)
            EXPECT_NE(std::find(columns.begin(), columns.end(), value.first), columns.end())
                << row.table << "." << value.first;
    }
}

TEST(DemoData, EverySampleLiesInAnAssignmentOfItsItemAndScope) {
    const CollectingSink sink = Generate();
    int32_t dataStart = 0, clock = 0;
    ASSERT_TRUE(refhost::ParseIsoTime(sreq::kDemoDataStart, dataStart));
    ASSERT_TRUE(refhost::ParseIsoTime(sreq::kDemoClock, clock));
    std::map<int64_t, std::map<int64_t, int64_t>> assignments;  // item -> from -> scope
    for (const Row* row : sink.Of("assignments"))
        assignments[Int(row, "item_id")][Int(row, "effective_time")] = Int(row, "scope_id");

    const std::vector<const Row*> samples = sink.Of("samples");
    // Keeps the loop below from passing merely because there was nothing to check.
    ASSERT_GT(samples.size(), 10000u);
    for (const Row* sample : samples) {
        const int64_t time = Int(sample, "sample_time");
        ASSERT_GE(time, dataStart);
        ASSERT_LT(time, clock) << "a sample after the demo's clock";
        const auto& ofItem = assignments.at(Int(sample, "item_id"));
        // upper_bound finds the first assignment starting strictly after the sample, so the one
        // before it is in force. With scope 1 from 100 and scope 2 from 200, a sample at 199
        // belongs to scope 1 and one at 200 to scope 2. A sample at 50 yields begin(), which has
        // no predecessor, hence the check before std::prev.
        auto after = ofItem.upper_bound(time);
        ASSERT_NE(after, ofItem.begin()) << "a sample before the item's first assignment";
        ASSERT_EQ(std::prev(after)->second, Int(sample, "scope_id")) << "a sample outside its scope at " << time;
    }
}

TEST(DemoData, HasTheIrregularitiesTheReportShows) {
    const CollectingSink sink = Generate();
    std::map<int64_t, int> subgroupSizes;
    int deleted = 0, outOfSpec = 0;
    std::map<std::pair<int64_t, int64_t>, std::pair<double, double>> limits;  // (scope, characteristic)
    for (const Row* row : sink.Of("spec_limits"))
        limits[{Int(row, "scope_id"), Int(row, "characteristic_id")}] = {std::stod(row->values.at("lower_spec_limit")),
                                                                          std::stod(row->values.at("upper_spec_limit"))};
    std::map<std::pair<int64_t, int64_t>, int64_t> lastTime;  // (item, characteristic)
    int64_t longestGap = 0;
    for (const Row* sample : sink.Of("samples")) {
        ++subgroupSizes[Int(sample, "subgroup_id")];
        deleted += sample->values.at("deleted") == "1";
        const auto found = limits.find({Int(sample, "scope_id"), Int(sample, "characteristic_id")});
        const double value = std::stod(sample->values.at("value"));
        // The pair holds lower then upper, so second.second is the upper limit. A value equal to
        // it is not counted, nor is a sample whose scope and characteristic have no limits.
        if (found != limits.end() && value > found->second.second) ++outOfSpec;
        const std::pair<int64_t, int64_t> series = {Int(sample, "item_id"), Int(sample, "characteristic_id")};
        const int64_t time = Int(sample, "sample_time");
        // The count() test matters: operator[] would create a zero time for a new series, and its
        // first sample would then show a gap reaching back to the epoch. Scope is not part of the
        // key, so a series continues when its item is reassigned. Gaps are taken between
        // neighbours in insertion order.
        if (lastTime.count(series)) longestGap = std::max(longestGap, time - lastTime[series]);
        lastTime[series] = time;
    }
    int shared = 0;
    // Adds one per subgroup holding more than one sample, whatever its size: sizes 1, 1 and 5 give
    // 1.
    for (const auto& entry : subgroupSizes) shared += entry.second > 1;
    EXPECT_GT(shared, 100) << "subgroups shared by several samples";
    EXPECT_GT(deleted, 10);
    EXPECT_GT(outOfSpec, 20) << "values above the upper specification limit";
    EXPECT_GT(longestGap, 24 * 3600) << "a gap of more than a day in some series";

    std::set<int64_t> requirementIds;
    std::set<int64_t> periods;
    for (const Row* row : sink.Of("requirements")) {
        EXPECT_TRUE(requirementIds.insert(Int(row, "requirement_id")).second) << "a requirement id twice";
        periods.insert(Int(row, "sampling_period"));
    }
    // The set is sorted, so begin() is the shortest period and rbegin() the longest.
    EXPECT_EQ(*periods.begin(), 3600) << "periods from an hour";
    EXPECT_EQ(*periods.rbegin(), 8 * 3600) << "to a shift";
    EXPECT_EQ(sink.Of("items").size(), 12u);
    std::map<int64_t, int> assignmentsPerItem;
    for (const Row* row : sink.Of("assignments")) ++assignmentsPerItem[Int(row, "item_id")];
    int reassigned = 0;
    for (const auto& entry : assignmentsPerItem) reassigned += entry.second > 1;
    EXPECT_GE(reassigned, 3);
}

TEST(DemoData, StopsAtTheFirstRowTheSinkRefuses) {
    // Covers a refusal at the very first row, early on and deep into the data. Each leaves exactly
    // the rows before it, for example 39 for 40, and the sink's own error text must come back
    // unchanged.
    for (int64_t failAt : {1, 2, 40, 5000}) {
        SCOPED_TRACE(failAt);
        CollectingSink sink;
        sink.failAt = failAt;
        std::string error;
        EXPECT_FALSE(sreq::WriteDemoData(sink, error));
        EXPECT_EQ(error, "refused");
        EXPECT_EQ(sink.rows.size(), static_cast<size_t>(failAt - 1));
    }
}

}  // namespace
