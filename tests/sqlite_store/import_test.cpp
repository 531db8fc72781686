/* CSV import: checked values, one transaction, messages that name the line
 * and the column of the first bad value. */
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "store_fixture.h"

namespace {

// Drives CSV import and the StoreWriter against a store file made anew for each test. A test
// writes CSV text to `csv`, imports it into `path`, and then looks at the outcome in two ways:
// Count goes through QueryRecords as a report's reads do, while Rows asks SQLite directly for the
// stored text. Helpers share the two paths, so an import overwrites the CSV text of the one before
// it, while the store keeps its rows until a test replaces the file. A refused import shows as -1
// with a message, and the tests then check that no row of it stayed.
class Import : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can take an existing,
    // empty store for granted.
    void SetUp() override {
        path = TempPath("import.db");
        csv = TempPath("samples.csv");
        std::string error;
        ASSERT_TRUE(refhost::CreateStore(path, error)) << error;
    }
    // The results of the removals are ignored because some tests, such as those of the
    // StoreWriter, write no CSV file.
    void TearDown() override {
        std::remove(path.c_str());
        std::remove(csv.c_str());
    }
    int64_t ImportText(const std::string& table, const std::string& text, std::string& error) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before ImportCsv reads it. Binary mode keeps the line ends and control bytes
        // exactly as the test spells them.
        std::ofstream(csv, std::ios::binary) << text;
        return refhost::ImportCsv(path, table, csv, error);
    }
    /* The rows of `table` matching the record columns set in the template. */
    int32_t Count(int32_t type, void* recordTemplate, const std::vector<std::pair<int, int32_t>>& marks) {
        std::string error;
        void* database = refhost::OpenStoreForReport(path, error);
        // ASSERT_NE would not compile here, since gtest's fatal assertions return without a value
        // and this method returns a count.
        EXPECT_NE(database, nullptr) << error;
        int32_t conditions[CONDITION_COLUMNS] = {0};
        // A mark is a column index and its condition: {4, 1} sets conditions[4] to 1, and the
        // value to compare with is taken from the template. Columns without a mark keep condition
        // 0.
        for (const auto& mark : marks) conditions[mark.first] = mark.second;
        const int32_t count = QueryRecords(nullptr, database, 0, recordTemplate, type, 1, conditions, QUERY_COUNT);
        refhost::CloseStore(database);
        return count;
    }
    /* The rows of `sql` on the store, each as its columns' text joined by
     * commas. */
    std::vector<std::string> Rows(const std::string& sql) {
        sqlite3* db = nullptr;
        std::vector<std::string> rows;
        // Opened read-only and apart from the store's own code, so that what Rows returns does not
        // depend on how the store reads its records.
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        // A statement that failed to prepare is still null: the loop is then skipped, the failure
        // is already recorded above, and sqlite3_finalize accepts the null.
        while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                // SQLite returns a null pointer for an SQL NULL, which becomes an empty text here.
                // A NULL and an empty string therefore look the same in the result.
                const unsigned char* text = sqlite3_column_text(statement, c);
                row += (c ? "," : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    }
    // Checks the error text itself, so callers need only compare the row count and the warnings.
    int64_t ImportWithWarnings(const std::string& table, const std::string& text, std::vector<std::string>& warnings) {
        std::ofstream(csv, std::ios::binary) << text;
        std::string error;
        const int64_t imported = refhost::ImportCsv(path, table, csv, error, &warnings);
        EXPECT_EQ(error, "");
        return imported;
    }
    // The zeroed template makes the condition on column 20 ask for zero. Of three samples imported
    // with one marked `deleted` 1, this counts 2.
    int32_t SampleCount() {
        SampleRecord sample = Zeroed<SampleRecord>();
        return Count(RECORD_SAMPLE, &sample, {{20, 1}});
    }
    std::string path, csv;
};

// One text holds a UTF-8 byte order mark, blanks around a header name, both kinds of line end,
// doubled quotes, a line break inside quotes, an empty line and blanks around a number. The result
// of 3 shows that neither the header nor the empty line counts as a row, and that the quoted line
// break does not split its row.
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
    EXPECT_EQ(Rows("SELECT name FROM scopes ORDER BY scope_id"),
              (std::vector<std::string>{"Line, \"north\"", "two\nlines", "plain"}));
    // Blanks around a number are dropped, but those in a text column belong to the value, so " 7 "
    // becomes 7 and the name keeps two blanks on either side.
    ASSERT_EQ(ImportText("items", "item_id,name\n 7 ,  padded name  \n", error), 1) << error;
    EXPECT_EQ(Rows("SELECT item_id, name FROM items"), (std::vector<std::string>{"7,  padded name  "}))
        << "text keeps its blanks";

    ASSERT_EQ(ImportText("samples",
                         "sample_time,scope_id,item_id,characteristic_id,value,deleted\n"
                         "100,1,1,1,2.5,0\n200,1,1,1,-1e-3,0\n300,1,1,1,4,1\n",
                         error),
              3)
        << error;
    // Three rows were imported, and the one with `deleted` 1 is in the table but outside this
    // count.
    EXPECT_EQ(SampleCount(), 2);
}

// The cases share one store, which works because each must leave it as empty as it found it. Many
// put good rows before the bad one, so a row written early and not taken back would show up in the
// count.
TEST_F(Import, FirstBadValueStopsTheImportWithNothingWritten) {
    struct Case {
        const char* what;
        const char* table;
        // The out-of-range values sit just past their bounds. 2147483648 is one more than the
        // largest int32, and 24856d is 2147558400 seconds, while 24855d, 2147472000 seconds, would
        // still fit. Times count seconds from 2000-01-01T00:00:00Z, so the last one an int32 holds
        // is 2068-01-19T03:14:07Z, one second before the refused one.
        std::string text;
        std::string message;  // after the CSV path
    } cases[] = {
        {"not an integer", "samples",
         "sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,1\n2,1,1,1,1\n3,abc,1,1,1\n",
         ":4: column \"scope_id\": \"abc\" is not an integer"},
        {"integer out of the int32 range", "samples",
         "sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,1\n2147483648,1,1,1,1\n",
         ":3: column \"sample_time\": \"2147483648\" is out of range (-2147483648 to 2147483647)"},
        {"a fraction in an integer column", "samples",
         "sample_time,scope_id,item_id,characteristic_id,value\n1,1.5,1,1,1\n",
         ":2: column \"scope_id\": \"1.5\" is not an integer"},
        {"not a number", "samples", "sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,1\n1,1,1,1,x1\n",
         ":3: column \"value\": \"x1\" is not a number"},
        {"infinite", "samples", "sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,inf\n",
         ":2: column \"value\": \"inf\" is not a finite number"},
        {"NaN", "samples", "sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,nan\n",
         ":2: column \"value\": \"nan\" is not a finite number"},
        {"a line break inside a quoted number, shown on one line", "samples",
         "sample_time,scope_id,item_id,characteristic_id,value\n1,\"1\n2\",1,1,1\n",
         ":2: column \"scope_id\": \"1\\n2\" is not an integer"},
        {"a time that is neither ISO-8601 nor seconds", "samples",
         "sample_time,scope_id,item_id,characteristic_id,value\n"
         "2026-03-02T06:00:00Z,1,1,1,1\n2026-03-02 6:00,1,1,1,1\n",
         ":3: column \"sample_time\": \"2026-03-02 6:00\" is not a time: write 2026-03-02T06:00:00Z"},
        {"a time beyond the store's range", "assignments",
         "item_id,requirement_set_id,scope_id,effective_time\n1,1,1,2068-01-19T03:14:08Z\n",
         ":2: column \"effective_time\": \"2068-01-19T03:14:08Z\" is not a time"},
        {"a duration with an unknown unit", "requirements",
         "requirement_id,scope_id,item_id,requirement_set_id,sampling_period\n1,1,1,1,2w\n",
         ":2: column \"sampling_period\": \"2w\" is not a duration"},
        {"a duration with a bare number after a unit", "requirements",
         "requirement_id,scope_id,item_id,requirement_set_id,first_due_offset,sampling_period\n1,1,1,1,1h30,1h\n",
         ":2: column \"first_due_offset\": \"1h30\" is not a duration"},
        {"a duration beyond the int32 range", "requirements",
         "requirement_id,scope_id,item_id,requirement_set_id,sampling_period\n1,1,1,1,24856d\n",
         ":2: column \"sampling_period\": \"24856d\" is out of range"},
        {"hex beyond 32 bits", "spec_limits",
         "scope_id,characteristic_id,valid_from,spec_flags\n1,1,0,0x100000000\n",
         ":2: column \"spec_flags\": \"0x100000000\" is not a bit set"},
        {"hex in a column that holds no bits", "samples",
         "sample_time,scope_id,item_id,characteristic_id,value\n1,0x5,1,1,1\n",
         ":2: column \"scope_id\": \"0x5\" is not an integer"},
        {"an explicit subgroup 0", "samples",
         "subgroup_id,sample_time,scope_id,item_id,characteristic_id,value\n1,1,1,1,1,1\n0,1,1,1,1,1\n",
         ":3: column \"subgroup_id\": 0 is refused: the count takes subgroup 0 for the interval start's own"},
        {"a blank subgroup with a bad sample id: the sample id is named", "samples",
         "subgroup_id,sample_id,sample_time,scope_id,item_id,characteristic_id,value\n,x7,1,1,1,1,1\n",
         ":2: column \"sample_id\": \"x7\" is not an integer"},
        {"a blank subgroup with sample id 0", "samples",
         "sample_id,subgroup_id,sample_time,scope_id,item_id,characteristic_id,value\n0,,1,1,1,1,1\n",
         ":2: column \"subgroup_id\": blank with sample_id 0"},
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
        // Compares just as many characters as the case gives, so a case can stop before the detail
        // that follows, as the one for the CHECK constraint does.
        EXPECT_EQ(error.substr(csv.size(), c.message.size()), c.message) << error;
        // A field or header name may itself hold a line break. The message must show it as a
        // backslash and an n, so that one error stays one line of output.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(SampleCount(), 0) << "rows before the bad one were kept";
    }
    // SampleCount looks at samples alone, so the cases that import into spec_limits are checked
    // here, once after the loop.
    SpecLimitRecord limits = Zeroed<SpecLimitRecord>();
    EXPECT_EQ(Count(RECORD_SPEC_LIMIT, &limits, {{0, 3}}), 0);
}

TEST_F(Import, TimesDurationsAndBitSetsInTheirWrittenForms) {
    std::string error;
    // The first three rows are one instant written with Z, +01:00 and -05:00, so they must store
    // the same number. A date alone means midnight UTC, and a bare integer is taken as the stored
    // seconds.
    ASSERT_EQ(ImportText("assignments",
                         "item_id,requirement_set_id,scope_id,effective_time\n"
                         "1,1,1,2026-03-02T06:00:00Z\n"
                         "2,1,1,2026-03-02T07:00:00+01:00\n"
                         "3,1,1,2026-03-02T01:00-05:00\n"
                         "4,1,1,2026-03-02\n"
                         "5,1,1,825746400\n"
                         "6,1,1,5\n",
                         error),
              6)
        << error;
    // 2026-03-02 is 9557 days after 2000-01-01, and 9557 * 86400 = 825724800. Six hours more,
    // 21600 seconds, give 825746400.
    EXPECT_EQ(Rows("SELECT effective_time FROM assignments ORDER BY item_id"),
              (std::vector<std::string>{"825746400", "825746400", "825746400", "825724800", "825746400", "5"}));

    // Units add up and a bare number is seconds: 1h30m is 3600 + 1800 = 5400, and 1d2h is 86400 +
    // 7200 = 93600. Blanks around a duration are ignored, as in " 0 ".
    ASSERT_EQ(ImportText("requirements",
                         "requirement_id,scope_id,item_id,requirement_set_id,first_due_offset,sampling_period\n"
                         "1,1,1,1,30s,15m\n2,1,1,1,90,2h\n3,1,1,1,1h30m,1d\n4,1,1,1,600,3600\n5,1,1,1, 0 ,1d2h\n",
                         error),
              5)
        << error;
    EXPECT_EQ(Rows("SELECT first_due_offset, sampling_period FROM requirements ORDER BY requirement_id"),
              (std::vector<std::string>{"30,900", "90,7200", "5400,86400", "600,3600", "0,93600"}));

    // Bit sets may be written in hex or decimal: 0x4010 is 16384 + 16 = 16400. All 32 bits set is
    // accepted although it exceeds the int32 maximum as a number, and is stored as the int32 with
    // the same bits, -1.
    ASSERT_EQ(ImportText("secondary_limits",
                         "scope_id,characteristic_id,valid_from,upper_limit_a,limit_flags\n"
                         "1,1,0,1,0x4010\n1,2,0,1,16\n1,3,0,1,0XFFFFFFFF\n",
                         error),
              3)
        << error;
    EXPECT_EQ(Rows("SELECT limit_flags FROM secondary_limits ORDER BY characteristic_id"),
              (std::vector<std::string>{"16400", "16", "-1"}));
}

/* A blank subgroup gives a sample one of its own (its id); explicit ones
 * stay as given. */
TEST_F(Import, BlankSubgroupIsTheSamplesOwn) {
    std::string error;
    ASSERT_EQ(ImportText("samples",
                         "sample_id,subgroup_id,sample_time,scope_id,item_id,characteristic_id,value\n"
                         ",,10,1,1,1,1\n,,20,1,1,1,1\n40,,30,1,1,1,1\n,7,40,1,1,1,1\n,7,50,1,1,1,1\n,,60,1,1,1,1\n",
                         error),
              6)
        << error;
    // Rows without an id continue from the largest one held, so 41 follows the explicit 40. The
    // two samples given subgroup 7 keep sharing it while still using up ids 41 and 42, and the
    // last blank one gets 43 for both.
    EXPECT_EQ(Rows("SELECT sample_id, subgroup_id FROM samples ORDER BY sample_time"),
              (std::vector<std::string>{"1,1", "2,2", "40,40", "41,7", "42,7", "43,43"}));
    // Without the column at all, as a file of measurements alone has it.
    ASSERT_EQ(ImportText("samples", "sample_time,scope_id,item_id,characteristic_id,value\n70,1,1,1,1\n", error), 1)
        << error;
    // The ids go on from the previous import's 43, so the new sample has id 44 and the same
    // subgroup.
    EXPECT_EQ(Rows("SELECT subgroup_id FROM samples WHERE sample_time = 70"), (std::vector<std::string>{"44"}));
}

/* A subgroup field of blanks alone (spaces, a tab, both) is blank too: the
 * sample gets a subgroup of its own, given or not given an id. */
TEST_F(Import, ASubgroupOfBlanksAloneIsBlank) {
    struct Case {
        const char* what;
        const char* subgroup;
        // The ids of the cases lie 100 apart and rise, so the query from `firstId` on finds just
        // the two rows of its own case in the shared store.
        int32_t firstId;
    } cases[] = {{"spaces", "   ", 100}, {"a tab", "\t", 200}, {"spaces around a tab", " \t ", 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = std::to_string(c.firstId), next = std::to_string(c.firstId + 1);
        std::string error;
        // The first row gives its id and the second leaves it blank, so the second must get the
        // next id and use that as its subgroup: 100 and 101 in the first case.
        ASSERT_EQ(ImportText("samples",
                             "sample_id,subgroup_id,sample_time,scope_id,item_id,characteristic_id,value\n" + id + "," +
                                 c.subgroup + ",10,1,1,1,1\n," + c.subgroup + ",20,1,1,1,1\n",
                             error),
                  2)
            << error;
        EXPECT_EQ(Rows("SELECT sample_id, subgroup_id FROM samples WHERE sample_id >= " + id + " ORDER BY sample_id"),
                  (std::vector<std::string>{id + "," + id, next + "," + next}));
    }
}

// Blank flags are worked out from the limits a row gives, while flags that are given stay as
// written, 0 included. In spec_limits the upper limit adds 2 and the lower 32, so both make 34,
// and a target alone adds nothing. In secondary_limits the six limits add 16, 1, 16384, 1024, 4096
// and 256 in column order, 21777 together. A file without the flags column is treated like one
// with blank fields.
TEST_F(Import, BlankLimitFlagsEnableTheLimitsGiven) {
    struct Case {
        const char* table;
        std::string text;
        std::vector<std::string> flags;
    } cases[] = {
        {"spec_limits",
         "scope_id,characteristic_id,valid_from,upper_spec_limit,target_value,lower_spec_limit,spec_flags\n"
         "1,1,0,10.1,10,9.9,\n1,2,0,10.1,10,,\n1,3,0,,10,9.9,\n1,4,0,,10,,\n1,5,0,10.1,10,9.9,0\n1,6,0,10.1,,9.9,0x2\n",
         {"34", "2", "32", "0", "0", "2"}},
        {"spec_limits", "scope_id,characteristic_id,valid_from,upper_spec_limit\n1,1,0,10.1\n", {"2"}},
        {"secondary_limits",
         "scope_id,characteristic_id,valid_from,upper_limit_a,lower_limit_a,upper_limit_b,lower_limit_b,"
         "upper_limit_c,lower_limit_c\n"
         "1,1,0,1,2,3,4,5,6\n1,2,0,1,,,,,\n1,3,0,,2,,,,\n1,4,0,,,3,,,\n1,5,0,,,,4,,\n1,6,0,,,,,5,\n1,7,0,,,,,,6\n",
         {"21777", "16", "1", "16384", "1024", "4096", "256"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The cases reuse the same tables and characteristic ids, and the query below reads the
        // whole table, so rows of an earlier case would mix into its result.
        ASSERT_EQ(std::remove(path.c_str()), 0);
        std::string error;
        ASSERT_TRUE(refhost::CreateStore(path, error)) << error;
        // A case lists one expected flag value for each row of its text, so the length of the list
        // is also the row count.
        ASSERT_EQ(ImportText(c.table, c.text, error), static_cast<int64_t>(c.flags.size())) << error;
        const std::string flags = std::string(c.table) == "spec_limits" ? "spec_flags" : "limit_flags";
        EXPECT_EQ(Rows("SELECT " + flags + " FROM " + c.table + " ORDER BY characteristic_id"), c.flags);
    }
}

TEST_F(Import, WarnsOfIdsNoTableDefinesAndStillImports) {
    std::vector<std::string> warnings;
    // The items table refers to no other, so importing into it gives nothing to warn of.
    ASSERT_EQ(ImportWithWarnings("items", "item_id\n1\n", warnings), 1);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(ImportWithWarnings("scopes", "scope_id\n5\n", warnings), 1);
    // Item 1 and scope 5 exist; items 2 to 7, scope 6 and characteristic 1 do not. Item 3 comes
    // twice, so 7 rows name 6 unknown items, and a list is cut after five entries.
    ASSERT_EQ(ImportWithWarnings("samples",
                                 "sample_time,scope_id,item_id,characteristic_id,value\n"
                                 "1,5,1,1,1\n2,5,2,1,1\n3,6,3,1,1\n4,5,3,1,1\n5,5,4,1,1\n6,5,5,1,1\n7,5,6,1,1\n"
                                 "8,5,7,1,1\n",
                                 warnings),
              8);
    EXPECT_EQ(SampleCount(), 8) << "warnings leave the import done";
    const std::vector<std::string> expected = {
        csv + ": warning: 7 rows of samples name an item_id that items does not hold (6 ids: 2, 3, 4, 5, 6, ...)",
        csv + ": warning: 1 row of samples name a scope_id that scopes does not hold (1 id: 6)",
        csv + ": warning: 8 rows of samples name a characteristic_id that characteristics does not hold (1 id: 1)",
        // No requirement at all: every sample is on a line where its item has none.
        csv + ": warning: 8 samples of items on lines where the item has no requirement, counted in no row (item 1 "
              "on scope 5: 1, item 2 on scope 5: 1, item 3 on scope 5: 1, item 3 on scope 6: 1, item 4 on scope 5: 1, "
              "...)",
    };
    // Compares the whole list, so the order of the warnings counts too: item, scope,
    // characteristic, and then the samples no requirement covers. The last one groups by item and
    // scope, which is why item 3 appears twice there.
    EXPECT_EQ(warnings, expected);

    ASSERT_EQ(ImportWithWarnings("characteristic_links", "requirement_id,characteristic_id\n11,1\n", warnings), 1);
    // Two rather than six: the vector holds the warnings of the latest import and not those of the
    // samples before it. The size is asserted first because the next line indexes the vector.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("requirement_id that requirements does not hold (1 id: 11)"), std::string::npos);
    // Supplies the requirement 11 that the link named before. Its scope 5 and item 1 exist by now,
    // so the requirement set is the one id left to warn of.
    ASSERT_EQ(ImportWithWarnings("requirements",
                                 "requirement_id,scope_id,item_id,requirement_set_id,sampling_period\n11,5,1,3,1h\n",
                                 warnings),
              1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("requirement_set_id that requirement_sets does not hold (1 id: 3)"), std::string::npos);
}

TEST_F(Import, LinesAndFieldsBeyondTheLengthLimitsAreRefusedWithLineAndColumn) {
    const std::string header = "sample_time,scope_id,item_id,characteristic_id,value\n";
    // 65537 bytes, one more than a field may have. The last case holds a name of exactly 65536
    // bytes and must go in, which fixes the limit from both sides.
    const std::string longField(64 * 1024 + 1, '7');
    struct Case {
        const char* what;
        const char* table;
        std::string text;
        std::string message;  // after the CSV path; empty: imported
    } cases[] = {
        {"a field one byte over the limit", "samples", header + "1,1,1,1," + longField + "\n",
         ":2: column \"value\": field longer than 65536 bytes, the limit for one field"},
        {"a quoted field over the limit, with line breaks", "samples",
         header + "1,1,1,1,1\n2,\"" + std::string(40000, '\n') + std::string(30000, '1') + "\",1,1,1\n",
         ":3: column \"scope_id\": field longer than 65536 bytes, the limit for one field"},
        {"a line of commas over the record limit", "samples", header + std::string(2 * 1024 * 1024, ',') + "\n",
         ":2: column 1048577: line longer than 1048576 bytes, the limit for one record"},
        {"a header name over the field limit", "samples", std::string(1024 * 1024 + 10, 'x') + "\n1\n",
         ":1: column 1: field longer than 65536 bytes, the limit for one field"},
        {"a name of exactly the field limit", "items", "item_id,name\n1," + std::string(64 * 1024, 'n') + "\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const int64_t imported = ImportText(c.table, c.text, error);
        if (c.message.empty()) {
            EXPECT_EQ(imported, 1) << error;
            continue;
        }
        EXPECT_EQ(imported, -1);
        EXPECT_EQ(error.substr(0, csv.size()), csv) << error;
        // Compares the full rest of the message, unlike the test of bad values, which checks its
        // beginning.
        EXPECT_EQ(error.substr(csv.size()), c.message);
        EXPECT_EQ(SampleCount(), 0);
    }
}

/* An endless line from a pipe: the import stops once the line passes the
 * record limit, without reading on to its end. */
TEST_F(Import, AnOverlongLineIsNotReadToItsEnd) {
    const std::string fifo = TempPath("endless.csv");
    // A pipe left over from an earlier run would make mkfifo fail.
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<int64_t> written{0};
    // Opening a pipe for writing blocks until the other end is opened for reading, so the writer
    // needs a thread of its own while this one runs the import.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        const std::string header = "sample_time,scope_id,item_id,characteristic_id,value\n";
        const std::string commas(64 * 1024, ',');
        bool ok = ::write(fd, header.data(), header.size()) > 0;
        while (ok && written < int64_t{16} * 1024 * 1024) {  // gives up after 16 MiB that nobody stopped
            // A write blocks while the pipe is full, so `written` runs ahead of what the import
            // has read by no more than the pipe holds.
            const ssize_t n = ::write(fd, commas.data(), commas.size());
            ok = n > 0;
            if (ok) written += n;
        }
        ::close(fd);
    });
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    // The default action of SIGPIPE would end the whole test process. The writer cannot meet the
    // signal before this is in place, since it waits in open until ImportCsv opens the pipe.
    sigaction(SIGPIPE, &ignore, &previous);  // the writer sees EPIPE once the import closes its end
    std::string error;
    EXPECT_EQ(refhost::ImportCsv(path, "samples", fifo, error), -1);
    // Joined before the old signal action is restored, because until then the writer may still be
    // writing into the closed pipe.
    writer.join();
    sigaction(SIGPIPE, &previous, nullptr);
    std::remove(fifo.c_str());
    EXPECT_NE(error.find("line longer than 1048576 bytes"), std::string::npos) << error;
    // The record limit is 1 MiB. The bound of 4 MiB leaves room for buffers and the pipe, yet lies
    // far below the 16 MiB at which the writer stops by itself.
    EXPECT_LT(written.load(), int64_t{4} * 1024 * 1024) << "the import read on past the limit";
}

TEST_F(Import, UnknownTableOrUnreadableFiles) {
    std::string error;
    // The table name is checked without regard to the file, so this message has no CSV path in
    // front.
    EXPECT_EQ(ImportText("sample", "sample_time\n1\n", error), -1);
    EXPECT_EQ(error, "unknown table \"sample\"");
    EXPECT_EQ(refhost::ImportCsv(path, "samples", TempPath("missing.csv"), error), -1);
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    EXPECT_EQ(ImportText("samples", "", error), -1);
    EXPECT_NE(error.find("empty file"), std::string::npos) << error;
    // The CSV is good this time, so the failure can come from the store path alone. A missing
    // store must be reported, not created.
    std::ofstream(csv) << "item_id\n1\n";
    EXPECT_EQ(refhost::ImportCsv(TempPath("missing.db"), "items", csv, error), -1);
    EXPECT_NE(error.find("no such file"), std::string::npos) << error;
}

TEST_F(Import, TablesAndColumnsOfTheSchema) {
    const std::vector<std::string> tables = refhost::TableNames();
    // Looks for the names it needs and leaves the order open, so a table added to the schema does
    // not break the test.
    for (const char* table : {"items", "assignments", "requirement_sets", "requirements", "requirement_options",
                              "characteristic_links", "spec_limits", "secondary_limits", "samples", "scopes",
                              "characteristics"})
        EXPECT_NE(std::find(tables.begin(), tables.end(), table), tables.end()) << table;
    const std::vector<std::string> columns = refhost::TableColumns("samples");
    EXPECT_NE(std::find(columns.begin(), columns.end(), "deleted"), columns.end());
    EXPECT_TRUE(refhost::TableColumns("nothing").empty());
}

// Table and column names become part of the SQL text, so names outside the schema must be refused.
// A value is data, so the one holding a quote and a DROP statement has to go in as an ordinary
// name.
TEST_F(Import, WriterRollsBackAndRefusesSqlInNames) {
    refhost::StoreWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, error)) << error;
    ASSERT_TRUE(writer.Begin(error)) << error;
    ASSERT_TRUE(writer.Insert("items", {"item_id"}, {"1"}, error)) << error;
    // Ends the transaction, so the inserts below run outside one.
    writer.Rollback();
    EXPECT_FALSE(writer.Insert("items; DROP TABLE samples", {"item_id"}, {"2"}, error));
    EXPECT_FALSE(writer.Insert("items", {"item_id) VALUES (3); --"}, {"2"}, error));
    EXPECT_TRUE(writer.Insert("items", {"item_id", "name"}, {"4", "x'); DROP TABLE samples; --"}, error)) << error;
    EXPECT_EQ(SampleCount(), 0) << "the samples table is gone";
}

TEST_F(Import, AnInserterServesItsTableAndColumnsRowAfterRow) {
    refhost::StoreWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, error)) << error;
    ASSERT_TRUE(writer.Begin(error)) << error;
    const std::vector<std::string> columns = {"requirement_set_id", "requirement_set_value", "name"};
    refhost::TableInserter* sets = writer.Inserter("requirement_sets", columns, error);
    ASSERT_NE(sets, nullptr) << error;
    // The writer hands back the same pointer for the same table and columns and keeps ownership,
    // so the test does not delete it.
    EXPECT_EQ(writer.Inserter("requirement_sets", columns, error), sets) << "one inserter per table and columns";

    struct {
        std::vector<std::string> values;
        const char* error;  // empty: the row goes in
    } const rows[] = {
        {{"1", "7", "first"}, ""},
        {{"2", "", ""}, ""},  // blank optional columns take their defaults
        {{"3", "x", ""}, "column \"requirement_set_value\": \"x\" is not an integer"},
        {{" ", "1", ""}, "column \"requirement_set_id\": a value is required"},
        {{"4", "9"}, "2 values for 3 columns"},
        {{"5", "9", "after the refused rows"}, ""},
        {{"1", "8", ""}, "row refused by the store: UNIQUE constraint failed: requirement_sets.requirement_set_id"},
    };
    // The rows go through one inserter inside one transaction. A refused row must neither end the
    // transaction nor leave values behind for the next, which is why a good row follows three
    // refused ones.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.values[0]);
        // The error is compared for good rows too, so the text of the row before must be gone.
        error.clear();
        EXPECT_EQ(sets->Insert(row.values, error), *row.error == '\0');
        EXPECT_EQ(error, row.error);
    }
    // Has to come before the counts: Count opens a connection of its own, which does not see
    // uncommitted rows.
    ASSERT_TRUE(writer.Commit(error)) << error;

    RequirementSetRecord set = Zeroed<RequirementSetRecord>();
    const std::vector<std::pair<int, int32_t>> byValue = {{COL_REQUIREMENT_SET_VALUE, CONDITION_EQUAL}};
    // Pairs of a value and the rows expected to hold it. 7 is the first row and 0 the default of
    // the second. 9 is found once, from row 5 and not from the short row 4, and 1 not at all,
    // since its row had a blank id.
    for (const std::pair<int32_t, int32_t>& expected : {std::make_pair(7, 1), std::make_pair(0, 1),
                                                         std::make_pair(9, 1), std::make_pair(1, 0)}) {
        set.requirementSetValue = expected.first;
        EXPECT_EQ(Count(RECORD_REQUIREMENT_SET, &set, byValue), expected.second) << "value " << expected.first;
    }

    EXPECT_EQ(writer.Inserter("requirement_sets", {"requirement_set_value"}, error), nullptr);
    EXPECT_EQ(error, "required column \"requirement_set_id\" is missing");
    EXPECT_EQ(writer.Inserter("nothing", {"requirement_set_id"}, error), nullptr);
    EXPECT_EQ(error, "unknown table \"nothing\"");
}

}  // namespace

/* Samples in arrival order, the items interleaved: `rows` of them from
 * `first` on, and a bad value in row `badRow` (-1: none). */
std::string ArrivalOrderSamples(int64_t first, int64_t rows, int64_t badRow) {
    std::string text = "sample_time,scope_id,item_id,characteristic_id,value\n";
    // 7919 and 500 have no common factor, so 500 consecutive rows visit each item from 1 to 500
    // once, in scattered order: k = 0 gives item 1, k = 1 gives item 420. `badRow` counts from
    // `first`, not from 0.
    for (int64_t k = first; k < first + rows; ++k)
        text += std::to_string(1000 + k) + ",1," + std::to_string(k * 7919 % 500 + 1) + "," + std::to_string(k % 5 + 1) +
                "," + (k - first == badRow ? "x" : std::to_string(k % 97)) + "\n";
    return text;
}

/* An import large beside its table builds the table's indexes once at its
 * end: the store ends with every row, the schema it began with and indexes
 * that find the rows; a failure after the indexes were dropped leaves the
 * store as it was, indexes included. */
TEST_F(Import, ABulkImportEndsWithItsRowsAndTheSchemaOrWithNeither) {
    const std::string indexes = "SELECT name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name";
    const std::vector<std::string> schema = Rows(indexes);
    // With no indexes to begin with, the comparisons with `schema` below would hold without
    // showing anything.
    ASSERT_FALSE(schema.empty());
    struct Case {
        const char* what;
        int64_t before;  // rows imported first
        int64_t rows;
        int64_t badRow;
    } cases[] = {
        {"into an empty table", 0, 70000, -1},
        {"beside fewer rows already held", 30000, 70000, -1},
        {"a bad value after the indexes were dropped", 0, 70000, 69000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(path.c_str());
        std::string error;
        ASSERT_TRUE(refhost::CreateStore(path, error)) << error;
        if (c.before > 0) {
            ASSERT_EQ(ImportText("samples", ArrivalOrderSamples(0, c.before, -1), error), c.before) << error;
        }
        // Starts at `c.before`, so the times go on where the first import ended.
        const int64_t imported = ImportText("samples", ArrivalOrderSamples(c.before, c.rows, c.badRow), error);
        // A failed import must leave exactly the rows from before it. The bad value sits at row
        // 69000 of 70000, late enough that much of the work has to be undone.
        const int64_t held = c.badRow < 0 ? c.before + c.rows : c.before;
        EXPECT_EQ(imported, c.badRow < 0 ? c.rows : -1) << error;
        EXPECT_EQ(Rows(indexes), schema);
        // SQLite's check also compares the indexes with their tables, so an index that was rebuilt
        // with entries missing would show here.
        EXPECT_EQ(Rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(Rows("SELECT count(*) FROM samples"), std::vector<std::string>{std::to_string(held)});
        // Item 1's samples of characteristic 1, through the store's covering index and through the table.
        const std::vector<std::string> sampleIndex =
            Rows("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'samples'");
        ASSERT_EQ(sampleIndex.size(), 1u);
        // INDEXED BY makes the query fail to prepare if the index cannot serve it, and NOT INDEXED
        // forces a read of the table. Item 1 comes with every 500th row, each time with
        // characteristic 1, so both sides should give 140, then 200, and 0 after the failed
        // import.
        EXPECT_EQ(Rows("SELECT count(*) FROM samples INDEXED BY " + sampleIndex[0] +
                       " WHERE item_id = 1 AND characteristic_id = 1"),
                  Rows("SELECT count(*) FROM samples NOT INDEXED WHERE item_id = 1 AND characteristic_id = 1"));
    }
}
