/* Files as spreadsheets and other programs export them, imported into both
 * stores: the forms they write read as the values they mean, and the
 * encodings and delimiters the import cannot take are refused with a hint
 * that names the option that reads them. */
#include <gtest/gtest.h>

#include "both_stores.h"

namespace {

// Imports small CSV texts into a store of each backend and judges them by exit code, stderr and
// the reports made afterwards. Forms the import accepts must give the same report and timeline as
// a plain file with the same samples, refused ones must give one line that names the place and the
// option, and converted names must appear in the reports as UTF-8. Where a case is to be accepted,
// the store is torn down and built again for it, since imports add to what the store holds. The
// refused cases share one store, whose report at the end shows that no samples got in.
class ImportForms : public BothStores {};

/* The samples every case writes in its own form: three on the hour from
 * 07:00 UTC, values 10.125, 9.5 and 10.25. */
const char* const kPlainSamples =
    "sample_time,scope_id,item_id,characteristic_id,value\n"
    "2026-03-02T07:00:00Z,10,1,101,10.125\n"
    "2026-03-02T08:00:00Z,10,1,101,9.5\n"
    "2026-03-02T09:00:00Z,10,1,101,10.25\n";

// The plain file sets the yardstick, and every other form has to reach the same three times.
// 08:00:00+01:00 is 07:00 UTC, and 08:00:00 without an offset counts as UTC. 06:59:59.500 rounds
// up to 07:00:00, 08:00:00.499 down to 08:00:00, and 08:59:59,9 up to 09:00:00; that last one is
// quoted because its comma would otherwise split the field.
TEST_P(ImportForms, ExportFormsGiveTheReportOfThePlainForm) {
    // A new case must hold the samples of kPlainSamples, however it writes them, because its
    // reports are compared with those of that file.
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string csv;
    } cases[] = {
        {"a space for the T, an offset", {},
         "sample_time,scope_id,item_id,characteristic_id,value\n"
         "2026-03-02 08:00:00+01:00,10,1,101,10.125\n2026-03-02 08:00:00,10,1,101,9.5\n"
         "2026-03-02 09:00:00Z,10,1,101,10.25\n"},
        {"fractional seconds, rounded to the nearest second, a half up", {},
         "sample_time,scope_id,item_id,characteristic_id,value\n"
         "2026-03-02T06:59:59.500Z,10,1,101,10.125\n2026-03-02T08:00:00.499Z,10,1,101,9.5\n"
         "\"2026-03-02 08:59:59,9+00:00\",10,1,101,10.25\n"},
        {"a German spreadsheet: semicolons and decimal commas", {"--delimiter", ";", "--decimal-comma"},
         "sample_time;scope_id;item_id;characteristic_id;value\r\n"
         "2026-03-02 08:00:00+01:00;10;1;101;10,125\r\n2026-03-02 08:00:00;10;1;101;9,5\r\n"
         "2026-03-02 09:00:00;10;1;101;10,25\r\n"},
        {"a decimal comma in a quoted field of a comma-separated file", {"--decimal-comma"},
         "sample_time,scope_id,item_id,characteristic_id,value\n"
         "2026-03-02T07:00:00Z,10,1,101,\"10,125\"\n2026-03-02T08:00:00Z,10,1,101,\"9,5\"\n"
         "2026-03-02T09:00:00Z,10,1,101,\"10,25\"\n"},
        {"header names in another case, with blanks around them", {},
         " Sample_Time ,SCOPE_ID, Item_Id ,characteristic_ID,Value\n"
         "2026-03-02T07:00:00Z,10,1,101,10.125\n2026-03-02T08:00:00Z,10,1,101,9.5\n"
         "2026-03-02T09:00:00Z,10,1,101,10.25\n"},
        {"empty columns after the last named one", {},
         "sample_time,scope_id,item_id,characteristic_id,value,,\n"
         "2026-03-02T07:00:00Z,10,1,101,10.125,,\n2026-03-02T08:00:00Z,10,1,101,9.5,,\n"
         "2026-03-02T09:00:00Z,10,1,101,10.25, ,\n"},
        {"a byte-order mark and tabs", {"--delimiter", "tab"},
         "\xEF\xBB\xBFsample_time\tscope_id\titem_id\tcharacteristic_id\tvalue\n"
         "2026-03-02T07:00:00Z\t10\t1\t101\t10.125\n2026-03-02T08:00:00Z\t10\t1\t101\t9.5\n"
         "2026-03-02T09:00:00Z\t10\t1\t101\t10.25\n"},
    };
    BuildPlant();
    ASSERT_EQ(Import("samples", "plain.csv", kPlainSamples).exitCode, 0);
    // Both outputs are kept as text before the loop, which tears down the store they came from.
    const Outcome plainReport = Report("csv"), plainTimeline = Explain("csv");
    ASSERT_EQ(plainReport.exitCode, 0) << plainReport.err;
    ASSERT_EQ(plainTimeline.exitCode, 0) << plainTimeline.err;
    // Guards the comparisons below: two timelines that both lacked the hours of the samples would
    // be equal too.
    ASSERT_NE(plainTimeline.out.find("2026-03-02T09:00:00Z"), std::string::npos) << plainTimeline.out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces the samples: the store is built again for it.
        TearDown();
        // The fixture's own steps are called by hand here. GoogleTest calls TearDown once more
        // after the test, so each round has to leave a store that is set up.
        SetUp();
        BuildPlant();
        const Outcome import = Import("samples", "samples.csv", c.csv, c.options);
        ASSERT_EQ(import.exitCode, 0) << import.err;
        // The count shows that neither the header nor a line end was taken for a row. The message
        // is on stderr even when the import succeeds.
        EXPECT_NE(import.err.find("imported 3 rows into samples"), std::string::npos) << import.err;
        EXPECT_EQ(WithoutStoreLine(Report("csv").out), WithoutStoreLine(plainReport.out));
        EXPECT_EQ(WithoutStoreLine(Explain("csv").out), WithoutStoreLine(plainTimeline.out));
    }
}

TEST_P(ImportForms, FormsTheImportCannotReadAreRefusedWithTheOptionThatReadsThem) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string csv;
        std::vector<std::string> told;  // parts of the one line on stderr
    } cases[] = {
        {"semicolons without --delimiter", {},
         "sample_time;scope_id;item_id;characteristic_id;value\n2026-03-02 07:00:00;10;1;101;10\n",
         {"samples.csv:1: unknown column \"sample_time;scope_id;",
          "the header holds semicolons and no commas; give --delimiter ';'"}},
        {"a decimal comma without --decimal-comma", {"--delimiter", ";"},
         "sample_time;scope_id;item_id;characteristic_id;value\n2026-03-02 07:00:00;10;1;101;10,125\n",
         {"samples.csv:2: column \"value\": \"10,125\" is not a number", "give --decimal-comma"}},
        {"a decimal point under --decimal-comma", {"--delimiter", ";", "--decimal-comma"},
         "sample_time;scope_id;item_id;characteristic_id;value\n2026-03-02 07:00:00;10;1;101;1.125\n",
         {"samples.csv:2: column \"value\": \"1.125\" is not a number with a decimal comma"}},
        {"a value in a column without a name", {},
         "sample_time,scope_id,item_id,characteristic_id,value,\n2026-03-02T07:00:00Z,10,1,101,10,7\n",
         {"samples.csv:2: 6 fields, the header has 5"}},
        {"a fraction without digits", {},
         "sample_time,scope_id,item_id,characteristic_id,value\n2026-03-02T07:00:00.Z,10,1,101,10\n",
         {"samples.csv:2: column \"sample_time\": \"2026-03-02T07:00:00.Z\" is not a time"}},
        {"Windows-1252 text read as UTF-8", {}, "item_id,name\n2,ok\n3,Geh\xE4use\n",
         {"items.csv:3: byte 0xE4 at column 6 is not UTF-8",
          "give --encoding windows-1252 (or latin1) to convert it"}},
        {"a UTF-8 sequence cut short at the end of the file", {}, "item_id,name\n2,\"a\nb\xC3",
         {"items.csv:3: byte 0xC3 at column 2 is not UTF-8"}},
        {"an overlong UTF-8 form of a quote", {}, "item_id,name\n2,\xC0\xA2\n",
         {"items.csv:2: byte 0xC0 at column 3 is not UTF-8"}},
        {"a byte Windows-1252 has no character for", {"--encoding", "windows-1252"}, "item_id,name\n2,a\x81\n",
         {"items.csv:2: byte 0x81 at column 4 is no character of Windows-1252"}},
    };
    // Built once for all cases: a refused import must leave the store as it was, so none of them
    // needs a new one.
    BuildPlant();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first eight characters of the header choose the table. The file name goes with it,
        // and the expected messages begin with that name.
        const bool items = c.csv.compare(0, 8, "item_id,") == 0;
        const Outcome import = items ? Import("items", "items.csv", c.csv, c.options)
                                     : Import("samples", "samples.csv", c.csv, c.options);
        EXPECT_EQ(import.exitCode, 2);
        // The hint has to share the line with the error, so a second line on stderr fails the
        // case.
        ASSERT_EQ(Lines(import.err).size(), 1u) << import.err;
        EXPECT_NE(import.err.find("nothing imported"), std::string::npos) << import.err;
        // Each part is searched for from the start of the message, so their order is not checked.
        for (const std::string& part : c.told) EXPECT_NE(import.err.find(part), std::string::npos) << import.err;
    }
    // The exit codes alone would not show rows left behind. The 0 after the characteristic's name
    // is what the report gives without samples, so a samples case that was stored in spite of its
    // refusal fails here.
    const Outcome report = Report("csv");
    EXPECT_NE(report.out.find(",101,Bore diameter,0,25,25,"), std::string::npos) << "no sample taken:\n" << report.out;
}

/* Text in Windows-1252 or Latin-1 converted to UTF-8: the names a report
 * shows are the characters the file meant, in every format. */
TEST_P(ImportForms, AnotherEncodingIsConvertedToUtf8) {
    // The same byte can differ between the encodings: 0x96 and 0x80 are a dash and the euro sign
    // in Windows-1252 but control characters in Latin-1, while 0xE4 is ä in both.
    struct Case {
        const char* what;
        const char* encoding;
        std::string name;  // as the file holds it
        std::string shown;  // in UTF-8
    } cases[] = {
        {"Windows-1252, its dash and micro sign", "windows-1252", "Geh\xE4use \x96 \xB5m \x80", "Gehäuse – µm €"},
        {"Latin-1", "latin1", "Geh\xE4use \xD8 12", "Gehäuse Ø 12"},
        {"UTF-8 named as such", "utf-8", "Gehäuse", "Gehäuse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The three files imported after the items are the same in every case, and a store refuses
        // content it already holds, so each case starts with a new one.
        TearDown();
        SetUp();
        BuildPlant();
        const Outcome import = Import("items", "items.csv", "item_id,name\n2,\"" + c.name + "\"\n",
                                      {"--encoding", c.encoding});
        ASSERT_EQ(import.exitCode, 0) << import.err;
        // The report is where the name is looked for, so item 2 is given an assignment, a
        // requirement for the same scope 10 and set 1, and a link from that requirement to
        // characteristic 101.
        ASSERT_EQ(Import("assignments", "more.csv",
                         "item_id,requirement_set_id,scope_id,effective_time\n2,1,10,2026-03-02T06:00:00Z\n")
                      .exitCode,
                  0);
        ASSERT_EQ(Import("requirements", "more-requirements.csv",
                         "requirement_id,scope_id,item_id,requirement_set_id,first_due_offset,sampling_period\n"
                         "1002,10,2,1,1h,1h\n")
                      .exitCode,
                  0);
        ASSERT_EQ(Import("characteristic_links", "more-links.csv", "requirement_id,characteristic_id\n1002,101\n")
                      .exitCode,
                  0);
        // The search is for the UTF-8 bytes themselves, so a format that wrote the characters as
        // escapes, as JSON may, would fail.
        for (const char* format : {"json", "csv", "table"}) {
            const Outcome report = Report(format);
            EXPECT_EQ(report.exitCode, 0) << report.err;
            EXPECT_NE(report.out.find(c.shown), std::string::npos) << format << ":\n" << report.out;
        }
    }
}

// Each test runs once for each backend. The empty prefix keeps the test names to suite, test and
// backend.
INSTANTIATE_TEST_SUITE_P(, ImportForms, ::testing::Values(Backend::Sqlite, Backend::Server), BackendName);

}  // namespace
