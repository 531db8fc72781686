/* The real program over damaged copies of the fixture database: every page
 * in turn overwritten, and the file cut short after every page. Each run
 * either writes the clean run's report exactly or fails with one line
 * "store error: ...", exit 1, no report and the copy left as it was. */
#include <filesystem>

#include "cli_harness.h"

namespace {

/* SQLite's default page size, which the store keeps: init sets no other. */
const size_t kPageSize = 4096;
/* The file header SQLite reads first: damaged, the file is no SQLite file
 * at all (refused as bad input, a case of its own in cli_errors_test). */
const size_t kFileHeader = 100;

TEST_F(CliTest, DamagedStoresGiveTheCleanReportOrAStoreError) {
    const std::string database = BuildFixtureDatabase();
    const std::string original = ReadFile(database);
    ASSERT_EQ(original.size() % kPageSize, 0u);
    const size_t pages = original.size() / kPageSize;
    ASSERT_GT(pages, 3u);
    const std::string damaged = Path("damaged.db"), report = Path("report.txt");
    const std::vector<std::string> args = FixtureRun(damaged, {"-o", report});
    WriteFile(damaged, original);
    const Outcome clean = Run(args);
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    const std::string cleanReport = ReadFile(report);
    std::filesystem::remove(report);

    struct Damage {
        const char* what;
        std::string (*apply)(const std::string& bytes, size_t page);  // page counts from 0
    };
    const Damage damages[] = {
        {"page overwritten",
         [](const std::string& bytes, size_t page) {
             std::string copy = bytes;
             const size_t from = page == 0 ? kFileHeader : page * kPageSize;
             std::fill(copy.begin() + static_cast<std::ptrdiff_t>(from),
                       copy.begin() + static_cast<std::ptrdiff_t>((page + 1) * kPageSize), '\xa5');
             return copy;
         }},
        {"file cut after the page",
         [](const std::string& bytes, size_t page) { return bytes.substr(0, (page + 1) * kPageSize); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        size_t failed = 0;
        for (size_t page = 0; page < pages; ++page) {
            SCOPED_TRACE("page " + std::to_string(page + 1) + " of " + std::to_string(pages));
            const std::string bytes = damage.apply(original, page);
            if (bytes == original) continue;  // cut after the last page: the whole file
            WriteFile(damaged, bytes);
            const Outcome outcome = Run(args);
            EXPECT_EQ(ReadFile(damaged), bytes) << "a report changed the store";
            EXPECT_EQ(outcome.out, "");
            if (outcome.exitCode == 0) {
                EXPECT_EQ(ReadFile(report), cleanReport) << "damage changed the report";
                std::filesystem::remove(report);
                continue;
            }
            ++failed;
            EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
            EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
            EXPECT_EQ(outcome.err.find("sreq-report: store error: " + damaged + ": SQLite error "), 0u) << outcome.err;
            EXPECT_FALSE(FileExists(report)) << "a report was written";
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()),
                      2)
                << "files besides the two stores were left";
        }
        EXPECT_GT(failed, 0u) << "no damage was found";
    }
}

TEST_F(CliTest, AHeaderFieldNotAsAStoreIsWrittenIsRefused) {
    const std::string database = BuildFixtureDatabase();
    const std::string original = ReadFile(database);
    struct Field {
        size_t offset;  // of the field's last byte: every one of these fields is small
        unsigned char value;
        const char* message;
    };
    const Field fields[] = {
        {47, 1, "the file header's schema format number (offset 44) is 1, not 4"},
        {47, 3, "the file header's schema format number (offset 44) is 3, not 4"},
        {20, 8, "the file header's reserved bytes per page (offset 20) is 8, not 0"},
        {59, 2, "the file header's text encoding (offset 56) is 2, not 1"},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.message);
        std::string bytes = original;
        bytes[field.offset] = static_cast<char>(field.value);
        WriteFile(database, bytes);
        for (const std::vector<std::string>& args :
             {FixtureRun(database), {"import", "--db", database, "items", Fixture("items.csv")}}) {
            SCOPED_TRACE(args[0]);
            const Outcome outcome = Run(args);
            EXPECT_EQ(outcome.exitCode, 2);
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
            EXPECT_NE(outcome.err.find(database + ": damaged record store: " + field.message), std::string::npos)
                << outcome.err;
            EXPECT_TRUE(ReadFile(database) == bytes) << "the store was changed";
        }
    }
}

}  // namespace

namespace {

/* check and run --verify over the same damaged copies: check exits 1 on
 * every page overwritten (SQLite's integrity check sees what the report's
 * reads may not), and run --verify makes no report wherever check finds
 * damage; on the clean store both go through. */
TEST_F(CliTest, CheckFindsEveryDamagedPageAndVerifyNeverReportsOnThem) {
    const std::string database = BuildFixtureDatabase();
    const Outcome sound = Run({"check", "--db", database});
    EXPECT_EQ(sound.exitCode, 0) << sound.err;
    EXPECT_EQ(sound.out.find("damaged"), std::string::npos) << sound.out;
    EXPECT_NE(sound.err.find(database + ": sound"), std::string::npos) << sound.err;
    const std::string report = Path("report.txt");
    ASSERT_EQ(Run(FixtureRun(database, {"-o", report})).exitCode, 0);
    const std::string cleanReport = ReadFile(report);
    const Outcome verified = Run(FixtureRun(database, {"--verify", "-o", report}));
    ASSERT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_EQ(ReadFile(report), cleanReport);
    std::filesystem::remove(report);

    const std::string original = ReadFile(database);
    const size_t pages = original.size() / kPageSize;
    const std::string damaged = Path("damaged.db");
    size_t plainRunsThatReported = 0;
    for (size_t page = 0; page < pages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1) + " of " + std::to_string(pages) + " overwritten");
        std::string bytes = original;
        const size_t from = page == 0 ? kFileHeader : page * kPageSize;
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                  bytes.begin() + static_cast<std::ptrdiff_t>((page + 1) * kPageSize), '\xa5');
        WriteFile(damaged, bytes);
        const Outcome check = Run({"check", "--db", damaged});
        EXPECT_EQ(check.exitCode, 1) << check.out << check.err;
        EXPECT_NE(check.out.find("damaged: "), std::string::npos) << check.out;
        EXPECT_EQ(Lines(check.err).size(), 1u) << check.err;
        const Outcome verify = Run(FixtureRun(damaged, {"--verify", "-o", report}));
        EXPECT_EQ(verify.exitCode, 1) << verify.err;
        EXPECT_NE(verify.err.find("sreq-report: store error: " + damaged + ": "), std::string::npos) << verify.err;
        EXPECT_FALSE(FileExists(report)) << "a report was written";
        EXPECT_EQ(ReadFile(damaged), bytes) << "a check changed the store";
        for (const char* command : {"explain", "trend"}) {
            std::vector<std::string> args = FixtureRun(damaged, {"--verify"});
            args[0] = command;
            if (args[0] == "explain") args.insert(args.end(), {"--item", "1"});
            const Outcome other = Run(args);
            EXPECT_EQ(other.exitCode, 1) << command << ": " << other.err;
            EXPECT_EQ(other.out, "") << command;
        }
        const Outcome plain = Run(FixtureRun(damaged, {"-o", report}));
        plainRunsThatReported += plain.exitCode == 0;
        std::filesystem::remove(report);
    }
    // Damage the reads of a plain report cannot see: it reports, exit 0, where check and --verify do not.
    EXPECT_GT(plainRunsThatReported, 0u);
}

}  // namespace
