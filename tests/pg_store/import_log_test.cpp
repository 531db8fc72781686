/* The import log on both stores: a file imported twice is refused unless
 * --again, the log lists every import, an undo removes exactly one import's
 * rows, a store older than the log gains it on its first import with every
 * report as it was, and warnings count only the rows of their own import. */
#include <gtest/gtest.h>

#include <cstdio>

#include "both_stores.h"
#include "test_server.h"

namespace {

class ImportLog : public BothStores {
protected:
    /* Every format of the plant's report. */
    std::vector<std::string> Reports() {
        std::vector<std::string> reports;
        for (const char* format : {"table", "csv", "json", "html"}) {
            const Outcome report = Report(format);
            EXPECT_EQ(report.exitCode, 0) << format << ": " << report.err;
            reports.push_back(report.out);
        }
        const Outcome explain = Explain("json");
        EXPECT_EQ(explain.exitCode, 0) << explain.err;
        reports.push_back(explain.out);
        return reports;
    }
};

/* The SHA-256 of a file as the system's own tool gives it. */
std::string Sha256Of(const std::string& path) {
    std::FILE* pipe = ::popen(("sha256sum '" + path + "'").c_str(), "r");
    char digest[65] = {};
    const bool read = pipe != nullptr && std::fread(digest, 1, 64, pipe) == 64;
    if (pipe != nullptr) ::pclose(pipe);
    return read ? std::string(digest) : std::string();
}

const char* const kSamples =
    "sample_time,scope_id,item_id,characteristic_id,value\n"
    "2026-03-02T07:00:00Z,10,1,101,10.125\n2026-03-02T08:00:00Z,10,1,101,9.5\n2026-03-02T09:00:00Z,10,1,101,10.25\n";

TEST_P(ImportLog, TheSameContentTwiceIsRefusedNamingTheEarlierImportAndAgainTakesIt) {
    BuildPlant();  // imports 1 to 7
    ASSERT_EQ(Import("samples", "samples.csv", kSamples).exitCode, 0);
    const std::vector<std::string> once = Reports();

    for (const char* file : {"samples.csv", "copy-of-samples.csv"}) {
        SCOPED_TRACE(file);
        const Outcome twice = Import("samples", file, kSamples);
        EXPECT_EQ(twice.exitCode, 2);
        ASSERT_EQ(Lines(twice.err).size(), 1u) << twice.err;
        EXPECT_NE(twice.err.find("the store holds this content already: import 8 of "), std::string::npos) << twice.err;
        EXPECT_NE(twice.err.find("from " + Path("samples.csv") + " into samples"), std::string::npos) << twice.err;
        EXPECT_NE(twice.err.find("give --again"), std::string::npos) << twice.err;
        EXPECT_TRUE(Reports() == once) << "a refused import changes nothing";
    }
    // Through standard input the content is known only once it is read: refused all the same.
    const Outcome piped = RunWithInput({"import", "--db", store, "samples", "-"}, kSamples);
    EXPECT_EQ(piped.exitCode, 2);
    EXPECT_NE(piped.err.find("stdin: the store holds this content already: import 8"), std::string::npos) << piped.err;
    EXPECT_TRUE(Reports() == once);
    // The same content into another table is another import (here it is refused for its columns).
    EXPECT_EQ(Import("scopes", "samples.csv", kSamples).err.find("already"), std::string::npos);

    const Outcome again = Import("samples", "samples.csv", kSamples, {"--again"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const Outcome doubled = Report("csv");
    EXPECT_NE(doubled.out.find(",Bore diameter,3,21,24,0.125,6,"), std::string::npos)
        << "six values, three due times met:\n" << doubled.out;

    const Outcome listed = Run({"imports", "--db", store});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const std::vector<std::string> lines = Lines(listed.out);
    ASSERT_EQ(lines.size(), 9u) << listed.out;
    const std::string sha = Sha256Of(Path("samples.csv"));
    ASSERT_EQ(sha.size(), 64u);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].find(std::to_string(i + 1) + "  "), 0u) << lines[i];
    for (size_t i : {7, 8}) {
        EXPECT_NE(lines[i].find("  samples  3 rows  sha256 " + sha + "  " + Path("samples.csv")), std::string::npos)
            << lines[i];
    }
    EXPECT_NE(lines[0].find("  items  1 row  sha256 "), std::string::npos) << lines[0];
    const Outcome json = Run({"imports", "--db", store, "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("{\"id\": 9, \"time\": \"20"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"table\": \"samples\", \"rows\": 3, \"sha256\": \"" + sha + "\""), std::string::npos)
        << json.out;
}

TEST_P(ImportLog, UndoTakesOutExactlyOneImportAndTheReportIsAsBefore) {
    BuildPlant();
    ASSERT_EQ(Import("samples", "samples.csv", kSamples).exitCode, 0);
    const std::vector<std::string> before = Reports();
    // A wrong file: samples of another day's run, counted into this one.
    const std::string wrongSamples = "sample_time,scope_id,item_id,characteristic_id,value\n"
                                     "2026-03-02T10:00:00Z,10,1,101,99\n2026-03-02T11:00:00Z,10,1,101,99\n";
    const Outcome wrong = Import("samples", "wrong.csv", wrongSamples);
    ASSERT_EQ(wrong.exitCode, 0) << wrong.err;
    ASSERT_FALSE(Reports() == before);
    // A later import, after the wrong one, stays.
    ASSERT_EQ(Import("items", "more-items.csv", "item_id,name\n3,Spare\n").exitCode, 0);

    const Outcome undo = Run({"undo-import", "--db", store, "9"});
    ASSERT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(Lines(undo.err),
              std::vector<std::string>{"sreq-report: removed import 9: 2 rows of samples (from " + Path("wrong.csv") +
                                       ")"});
    EXPECT_TRUE(Reports() == before) << "byte for byte, every format";
    const Outcome listed = Run({"imports", "--db", store});
    EXPECT_EQ(listed.out.find("wrong.csv"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("10  "), std::string::npos) << listed.out;
    // The undone file is new content again.
    EXPECT_EQ(Import("samples", "wrong.csv", wrongSamples).exitCode, 0);

    const Outcome unknown = Run({"undo-import", "--db", store, "99"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("nothing removed: the store records no import 99"), std::string::npos) << unknown.err;
    // An import whose rows SQL took out since is left as it is, all of it.
    StoreSql("DELETE FROM samples WHERE sample_id = 2");
    const std::vector<std::string> changed = Reports();
    const Outcome partial = Run({"undo-import", "--db", store, "8"});
    EXPECT_EQ(partial.exitCode, 2);
    EXPECT_NE(partial.err.find("import 8 added 3 rows to samples, of which the store holds 2 now: nothing removed"),
              std::string::npos)
        << partial.err;
    EXPECT_TRUE(Reports() == changed);
}

TEST_P(ImportLog, UndefinedIdWarningsCountTheRowsOfTheirOwnImport) {
    BuildPlant();
    const std::string header = "sample_time,scope_id,item_id,characteristic_id,value\n";
    const Outcome first =
        Import("samples", "first.csv", header + "2026-03-02T07:00:00Z,10,2,101,1\n2026-03-02T08:00:00Z,10,2,101,1\n");
    ASSERT_EQ(first.exitCode, 0);
    EXPECT_NE(first.err.find("first.csv: warning: 2 rows of samples name an item_id that items does not hold (1 id: 2)"),
              std::string::npos)
        << first.err;
    const Outcome second = Import("samples", "second.csv", header + "2026-03-02T09:00:00Z,10,2,101,1\n"
                                                                    "2026-03-02T10:00:00Z,10,1,101,1\n");
    ASSERT_EQ(second.exitCode, 0);
    EXPECT_EQ(Lines(second.err),
              (std::vector<std::string>{"sreq-report: imported 2 rows into samples",
                                        "sreq-report: " + Path("second.csv") +
                                            ": warning: 1 row of samples name an item_id that items does not hold "
                                            "(1 id: 2)",
                                        "sreq-report: " + Path("second.csv") +
                                            ": warning: 1 sample of items on lines where the item has no requirement, "
                                            "counted in no row (item 2 on scope 10: 1)"}));
    const Outcome clean = Import("samples", "clean.csv", header + "2026-03-02T11:00:00Z,10,1,101,1\n");
    EXPECT_EQ(Lines(clean.err), std::vector<std::string>{"sreq-report: imported 1 row into samples"});
}

/* A store of schema version 1, as the program before the log wrote it: the
 * same tables without the log's and without the store's settings. */
TEST_P(ImportLog, TheFirstImportAddsTheLogToAnOlderStoreAndEveryReportStaysTheSame) {
    BuildPlant();
    ASSERT_EQ(Import("samples", "samples.csv", kSamples).exitCode, 0);
    if (GetParam() == Backend::Server)
        StoreSql("DROP TABLE import_log_rows; DROP TABLE import_log; DROP TABLE store_settings; "
                 "UPDATE sreq_store SET schema_version = 1");
    else
        StoreSql("DROP TABLE import_log_rows; DROP TABLE import_log; DROP TABLE store_settings; PRAGMA user_version = 1");
    const Outcome none = Run({"imports", "--db", store});
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_EQ(none.out, "");
    const std::vector<std::string> older = Reports();

    const Outcome migrating = Import("samples", "header-only.csv", "sample_time,scope_id,item_id,characteristic_id,value\n");
    ASSERT_EQ(migrating.exitCode, 0) << migrating.err;
    EXPECT_TRUE(Reports() == older);
    const Outcome listed = Run({"imports", "--db", store});
    EXPECT_EQ(Lines(listed.out).size(), 1u) << listed.out;
    EXPECT_EQ(listed.out.find("1  "), 0u) << listed.out;
    // The log now takes the next import's rows; the migrated store refuses a file twice as a new one does.
    EXPECT_EQ(Import("samples", "header-only.csv", "sample_time,scope_id,item_id,characteristic_id,value\n").exitCode, 2);
}

INSTANTIATE_TEST_SUITE_P(, ImportLog, ::testing::Values(Backend::Sqlite, Backend::Server), BackendName);

}  // namespace
