/* The warnings of an import's ids, in both stores: tallied as the rows go
 * in, they must be the warnings of the same checks made as queries over the
 * imported rows (the tally's bound at 1) and of a tally that reaches its
 * bound midway, for generated files of every table that names ids. */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "reference_host.h"
#include "reference_host_testing.h"
#include "store_fixture.h"
#include "test_random.h"
#include "test_server.h"

namespace {

/* One file to import: its table and its text. */
struct ImportFile {
    std::string name, table, text;
};

/* The ids the stores define before the files: items 1 to 30 but those that
 * 7 divides and every 5,000th to 750,000, lines 1 to 4, characteristics 1 to 6, sets 1 to 3, and
 * requirements 1 to 20 of chosen items and lines (`covered`). */
std::vector<ImportFile> Definitions(testsupport::Random& random, std::vector<std::pair<int, int>>& covered) {
    std::string items = "item_id\n", requirements = "requirement_id,scope_id,item_id,requirement_set_id,sampling_period\n";
    for (int item = 1; item <= 30; ++item)
        if (item % 7 != 0) items += std::to_string(item) + "\n";
    for (int item = 5000; item <= 750000; item += 5000) items += std::to_string(item) + "\n";
    for (int id = 1; id <= 20; ++id) {
        const int drawn = static_cast<int>(random.Between(1, 29)), item = drawn % 7 == 0 ? drawn + 1 : drawn;
        const int scope = static_cast<int>(random.Between(1, 4));
        covered.emplace_back(item, scope);
        requirements += std::to_string(id) + "," + std::to_string(scope) + "," + std::to_string(item) + "," +
                        std::to_string(random.Between(1, 3)) + ",1h\n";
    }
    return {{"items.csv", "items", items},
            {"scopes.csv", "scopes", "scope_id\n1\n2\n3\n4\n"},
            {"characteristics.csv", "characteristics", "characteristic_id\n1\n2\n3\n4\n5\n6\n"},
            {"sets.csv", "requirement_sets", "requirement_set_id\n1\n2\n3\n"},
            {"requirements.csv", "requirements", requirements}};
}

/* `rows` lines of `header`, each from `line`. */
std::string Lines(const std::string& header, int rows, const std::function<std::string(int)>& line) {
    std::string text = header + "\n";
    for (int k = 0; k < rows; ++k) text += line(k) + "\n";
    return text;
}

/* Files of every table that names ids, with undefined ids among defined
 * ones (the extremes of the key range too), and one that names only
 * defined ids on covered lines. */
std::vector<ImportFile> Files(testsupport::Random& random, const std::vector<std::pair<int, int>>& covered) {
    const auto id = [&random](int low, int high) {
        const int64_t pick = random.Between(low - 1, high + 1);
        return std::to_string(pick < low ? INT32_MIN : pick > high ? INT32_MAX : pick);
    };
    const auto any = [&random](int low, int high) { return std::to_string(random.Between(low, high)); };
    return {
        {"samples.csv", "samples", Lines("sample_time,scope_id,item_id,characteristic_id,value", 400, [&](int k) {
             return std::to_string(k + 1) + "," + id(-1, 6) + "," + id(-2, 40) + "," + any(1, 8) + ",0.5";
         })},
        // Ids far apart: asked about a few hundred at a time rather than read over their range.
        {"sparse.csv", "samples", Lines("sample_time,scope_id,item_id,characteristic_id,value", 700, [&](int k) {
             const int item = k % 3 == 0 ? k % 29 + 1 : 1000 * k;
             return std::to_string(k + 1) + "," + any(1, 5) + "," + std::to_string(item) + "," + any(1, 6) + ",0.5";
         })},
        {"clean.csv", "samples", Lines("sample_time,scope_id,item_id,characteristic_id,value", 60, [&](int k) {
             const std::pair<int, int>& pair = covered[static_cast<size_t>(random.Below(
                 static_cast<int64_t>(covered.size())))];
             return std::to_string(k + 1) + "," + std::to_string(pair.second) + "," + std::to_string(pair.first) + "," +
                    any(1, 6) + ",0.5";
         })},
        {"requirements-2.csv", "requirements",
         Lines("requirement_id,scope_id,item_id,requirement_set_id,sampling_period", 40, [&](int k) {
             return std::to_string(100 + k) + "," + any(1, 6) + "," + any(1, 40) + "," + any(1, 5) + ",1h";
         })},
        {"assignments.csv", "assignments", Lines("item_id,requirement_set_id,scope_id,effective_time", 50, [&](int k) {
             return any(1, 36) + "," + any(1, 4) + "," + any(0, 5) + "," + std::to_string(60 + k * 60);
         })},
        {"options.csv", "requirement_options", Lines("requirement_id,option_code,option_value", 30, [&](int) {
             return any(1, 26) + "," + any(1, 3) + "," + any(0, 9);
         })},
        {"links.csv", "characteristic_links", Lines("requirement_id,characteristic_id", 30, [&](int) {
             return any(1, 24) + "," + any(1, 9);
         })},
        {"limits.csv", "spec_limits", Lines("scope_id,characteristic_id,valid_from,upper_spec_limit", 30, [&](int k) {
             return any(1, 6) + "," + any(1, 8) + "," + std::to_string(k) + ",10";
         })},
    };
}

enum class Backend { Sqlite, Server };

class ImportChecks : public ::testing::TestWithParam<Backend> {
protected:
    void TearDown() override {
        refhost::TallyImportIdsUpTo(0);
        for (const std::string& file : storeFiles) std::remove(file.c_str());
    }
    /* A new empty store of the backend. */
    std::string NewStore() {
        std::string error, where;
        if (GetParam() == Backend::Server) {
            const std::string name = pg_test::CreateDatabase(error);
            EXPECT_FALSE(name.empty()) << error;
            where = pg_test::SocketUri(name);
        } else {
            where = TempPath("import-checks.db");
            storeFiles.push_back(where);
        }
        EXPECT_TRUE(refhost::CreateStore(where, error)) << error;
        return where;
    }
    /* The warnings of importing `file`, with the tally bound at `most` (0: the built-in one). */
    std::vector<std::string> Import(const std::string& where, const ImportFile& file, size_t most) {
        refhost::TallyImportIdsUpTo(most);
        std::istringstream text(file.text);
        std::string error;
        std::vector<std::string> warnings;
        EXPECT_GT(refhost::ImportCsv(where, file.table, text, file.name, error, &warnings), 0) << file.name << ": "
                                                                                               << error;
        refhost::TallyImportIdsUpTo(0);
        return warnings;
    }
    std::vector<std::string> storeFiles;
};

TEST_P(ImportChecks, TalliedIdsGiveTheWarningsOfQueriesOverTheImportedRows) {
    const size_t bounds[] = {0, 1, 40};  // the built-in bound, every check a query, given up midway
    std::vector<std::string> stores;
    std::vector<ImportFile> files;
    for (size_t bound : bounds) {
        (void)bound;
        testsupport::Random random(20270101);  // each store the same
        std::vector<std::pair<int, int>> covered;
        const std::string where = NewStore();
        for (const ImportFile& definition : Definitions(random, covered)) Import(where, definition, 0);
        stores.push_back(where);
        files = Files(random, covered);
    }
    bool manyIds = false, uncovered = false, clean = false;
    for (const ImportFile& file : files) {
        SCOPED_TRACE(file.name);
        const std::vector<std::string> tallied = Import(stores[0], file, bounds[0]);
        for (size_t b = 1; b < stores.size(); ++b) EXPECT_EQ(Import(stores[b], file, bounds[b]), tallied) << bounds[b];
        for (const std::string& warning : tallied) {
            manyIds = manyIds || warning.find(", ...)") != std::string::npos;
            uncovered = uncovered || warning.find("counted in no row") != std::string::npos;
        }
        clean = clean || tallied.empty();
    }
    EXPECT_TRUE(manyIds && uncovered && clean) << manyIds << uncovered << clean << ": the files name more than five undefined ids of a column, samples "
                                                  "on uncovered lines, and one names none of either";
}

/* Both stores give the same warnings for the same files. */
TEST(ImportChecksOfBothStores, AreTheSame) {
    std::string error;
    const std::string name = pg_test::CreateDatabase(error);
    ASSERT_FALSE(name.empty()) << error;
    const std::string file = TempPath("import-checks-both.db");
    std::vector<std::string> warnings[2];
    const std::string stores[2] = {file, pg_test::SocketUri(name)};
    for (int s = 0; s < 2; ++s) {
        ASSERT_TRUE(refhost::CreateStore(stores[s], error)) << error;
        testsupport::Random random(7);
        std::vector<std::pair<int, int>> covered;
        std::vector<ImportFile> all = Definitions(random, covered);
        for (const ImportFile& more : Files(random, covered)) all.push_back(more);
        for (const ImportFile& one : all) {
            std::istringstream text(one.text);
            std::vector<std::string> these;
            ASSERT_GT(refhost::ImportCsv(stores[s], one.table, text, one.name, error, &these), 0) << error;
            warnings[s].insert(warnings[s].end(), these.begin(), these.end());
        }
    }
    std::remove(file.c_str());
    EXPECT_FALSE(warnings[0].empty());
    EXPECT_EQ(warnings[0], warnings[1]);
}

INSTANTIATE_TEST_SUITE_P(, ImportChecks, ::testing::Values(Backend::Sqlite, Backend::Server),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::Sqlite ? std::string("Sqlite") : std::string("Server");
                         });

}  // namespace
