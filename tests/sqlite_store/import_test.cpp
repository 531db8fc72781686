/* CSV import: checked values, one transaction, messages that name the line
 * and the column of the first bad value. */
#include <fstream>

#include "store_fixture.h"

namespace {

class Import : public ::testing::Test {
protected:
    void SetUp() override {
        path = TempPath("import.db");
        csv = TempPath("samples.csv");
        std::string error;
        ASSERT_TRUE(refhost::CreateStore(path, error)) << error;
    }
    void TearDown() override {
        std::remove(path.c_str());
        std::remove(csv.c_str());
    }
    int64_t ImportText(const std::string& table, const std::string& text, std::string& error) {
        std::ofstream(csv, std::ios::binary) << text;
        return refhost::ImportCsv(path, table, csv, error);
    }
    /* The rows of `table` matching the record columns set in the template. */
    int32_t Count(int32_t type, void* recordTemplate, const std::vector<std::pair<int, int32_t>>& marks) {
        std::string error;
        void* database = refhost::OpenStoreForReport(path, error);
        EXPECT_NE(database, nullptr) << error;
        int32_t conditions[CONDITION_COLUMNS] = {0};
        for (const auto& mark : marks) conditions[mark.first] = mark.second;
        const int32_t count = QueryRecords(nullptr, database, 0, recordTemplate, type, 1, conditions, QUERY_COUNT);
        refhost::CloseStore(database);
        return count;
    }
    int32_t SampleCount() {
        SampleRecord sample = Zeroed<SampleRecord>();
        return Count(RECORD_SAMPLE, &sample, {{20, 1}});
    }
    std::string path, csv;
};

TEST_F(Import, QuotedFieldsLineEndingsAndDefaults) {
    std::string error;
    ASSERT_EQ(ImportText("scopes",
                         "\xef\xbb\xbf" "scope_id, name ,group_value\r\n"
                         "1,\"Line, \"\"north\"\"\",4\r\n"
                         "2,\"two\nlines\",\n"
                         "\n"
                         "3,plain,  -5  \n",
                         error),
              3)
        << error;
    ScopeRecord scope = Zeroed<ScopeRecord>();
    scope.groupValue = 4;
    EXPECT_EQ(Count(RECORD_SCOPE, &scope, {{4, 1}}), 1);
    scope.groupValue = 0;  // left empty: the column's default
    EXPECT_EQ(Count(RECORD_SCOPE, &scope, {{4, 1}}), 1);
    scope.groupValue = -5;
    EXPECT_EQ(Count(RECORD_SCOPE, &scope, {{4, 1}}), 1);

    ASSERT_EQ(ImportText("samples",
                         "sample_time,scope_id,item_id,characteristic_id,value,deleted\n"
                         "100,1,1,1,2.5,0\n200,1,1,1,-1e-3,0\n300,1,1,1,4,1\n",
                         error),
              3)
        << error;
    EXPECT_EQ(SampleCount(), 2);
}

TEST_F(Import, FirstBadValueStopsTheImportWithNothingWritten) {
    struct Case {
        const char* what;
        const char* table;
        std::string text;
        std::string message;  // after the CSV path
    } cases[] = {
        {"not an integer", "samples",
         "sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,1\n2,1,1,1,1\nabc,1,1,1,1\n",
         ":4: column \"sample_time\": \"abc\" is not an integer"},
        {"integer out of the int32 range", "samples",
         "sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,1\n2147483648,1,1,1,1\n",
         ":3: column \"sample_time\": \"2147483648\" is out of range (-2147483648 to 2147483647)"},
        {"a fraction in an integer column", "samples",
         "sample_time,scope_id,item_id,characteristic_id,value\n1.5,1,1,1,1\n",
         ":2: column \"sample_time\": \"1.5\" is not an integer"},
        {"not a number", "samples", "sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,1\n1,1,1,1,x1\n",
         ":3: column \"value\": \"x1\" is not a number"},
        {"infinite", "samples", "sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,inf\n",
         ":2: column \"value\": \"inf\" is not a finite number"},
        {"NaN", "samples", "sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,nan\n",
         ":2: column \"value\": \"nan\" is not a finite number"},
        {"a line break inside a quoted number, shown on one line", "samples",
         "sample_time,scope_id,item_id,characteristic_id,value\n\"1\n2\",1,1,1,1\n",
         ":2: column \"sample_time\": \"1\\n2\" is not an integer"},
        {"a required value left empty", "samples", "sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,\n",
         ":2: column \"value\": a value is required"},
        {"too few fields", "samples", "sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,1\n1,1,1\n",
         ":3: 3 fields, the header has 5"},
        {"one field", "samples", "sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,1\n7\n",
         ":3: 1 field, the header has 5"},
        {"an unclosed quote, reported where its record starts", "samples",
         "sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,1\n\"1\n,1,1,1,1\n",
         ":3: a quoted field is not closed"},
        {"a duplicate key", "samples",
         "sample_id,sample_time,scope_id,item_id,characteristic_id,value\n5,1,1,1,1,1\n5,1,1,1,1,1\n",
         ":3: row refused by the store: UNIQUE constraint failed: samples.sample_id"},
        {"an unknown column", "samples", "sample_time,scope_id,item_id,characteristic_id,value,colour\n1,1,1,1,1,red\n",
         ":1: unknown column \"colour\" in table \"samples\""},
        {"a missing required column", "samples", "sample_time,scope_id,item_id,value\n1,1,1,1\n",
         ":1: required column \"characteristic_id\" is missing"},
        {"an unknown column whose quoted name holds a line break", "samples",
         "sample_time,scope_id,item_id,characteristic_id,value,\"col\nour\x01\"\n1,1,1,1,1,red\n",
         ":1: unknown column \"col\\nour?\" in table \"samples\""},
        {"a column named twice", "samples",
         "sample_time,scope_id,item_id,characteristic_id,value,value\n1,1,1,1,1,1\n",
         ":1: column \"value\" is given twice"},
        {"a zero limit id", "spec_limits", "spec_limit_id,scope_id,characteristic_id,valid_from\n0,1,1,1\n",
         ":2: row refused by the store: CHECK constraint failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_EQ(ImportText(c.table, c.text, error), -1);
        EXPECT_EQ(error.substr(0, csv.size()), csv) << error;
        EXPECT_EQ(error.substr(csv.size(), c.message.size()), c.message) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(SampleCount(), 0) << "rows before the bad one were kept";
    }
    SpecLimitRecord limits = Zeroed<SpecLimitRecord>();
    EXPECT_EQ(Count(RECORD_SPEC_LIMIT, &limits, {{0, 3}}), 0);
}

TEST_F(Import, UnknownTableOrUnreadableFiles) {
    std::string error;
    EXPECT_EQ(ImportText("sample", "sample_time\n1\n", error), -1);
    EXPECT_EQ(error, "unknown table \"sample\"");
    EXPECT_EQ(refhost::ImportCsv(path, "samples", TempPath("missing.csv"), error), -1);
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    EXPECT_EQ(ImportText("samples", "", error), -1);
    EXPECT_NE(error.find("empty file"), std::string::npos) << error;
    std::ofstream(csv) << "item_id\n1\n";
    EXPECT_EQ(refhost::ImportCsv(TempPath("missing.db"), "items", csv, error), -1);
    EXPECT_NE(error.find("no such file"), std::string::npos) << error;
}

TEST_F(Import, TablesAndColumnsOfTheSchema) {
    const std::vector<std::string> tables = refhost::TableNames();
    for (const char* table : {"items", "assignments", "requirement_sets", "requirements", "requirement_options",
                              "characteristic_links", "spec_limits", "secondary_limits", "samples", "scopes",
                              "characteristics"})
        EXPECT_NE(std::find(tables.begin(), tables.end(), table), tables.end()) << table;
    const std::vector<std::string> columns = refhost::TableColumns("samples");
    EXPECT_NE(std::find(columns.begin(), columns.end(), "deleted"), columns.end());
    EXPECT_TRUE(refhost::TableColumns("nothing").empty());
}

TEST_F(Import, WriterRollsBackAndRefusesSqlInNames) {
    refhost::StoreWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, error)) << error;
    ASSERT_TRUE(writer.Begin(error)) << error;
    ASSERT_TRUE(writer.Insert("items", {"item_id"}, {"1"}, error)) << error;
    writer.Rollback();
    EXPECT_FALSE(writer.Insert("items; DROP TABLE samples", {"item_id"}, {"2"}, error));
    EXPECT_FALSE(writer.Insert("items", {"item_id) VALUES (3); --"}, {"2"}, error));
    EXPECT_TRUE(writer.Insert("items", {"item_id", "name"}, {"4", "x'); DROP TABLE samples; --"}, error)) << error;
    EXPECT_EQ(SampleCount(), 0) << "the samples table is gone";
}

}  // namespace
