/* The fixture of tests that run on both stores. */
#include "both_stores.h"

#include <sqlite3.h>

#include "test_server.h"

namespace {

/* One item on one line, one requirement every hour from 06:00 on
 * 2026-03-02, one characteristic. */
const char* const kPlant[][2] = {
    {"items", "item_id,name\n1,Pump housing\n"},
    {"scopes", "scope_id,name\n10,Line 1\n"},
    {"characteristics", "characteristic_id,name\n101,Bore diameter\n"},
    {"requirement_sets", "requirement_set_id,name\n1,Standard plan\n"},
    {"assignments", "item_id,requirement_set_id,scope_id,effective_time\n1,1,10,2026-03-02T06:00:00Z\n"},
    {"requirements",
     "requirement_id,scope_id,item_id,requirement_set_id,first_due_offset,sampling_period\n1001,10,1,1,1h,1h\n"},
    {"characteristic_links", "requirement_id,characteristic_id\n1001,101\n"},
};

}  // namespace

// The base class goes first, because the path below lies in its scratch directory. For SQLite only
// a name is chosen here, and the init run in BuildPlant makes the store; the server gets a new
// database for each test.
void BothStores::SetUp() {
    CliTest::SetUp();
    if (GetParam() == Backend::Sqlite) {
        store = Path("store.db");
        return;
    }
    std::string error;
    const std::string database = pg_test::CreateDatabase(error);
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no command runs
    // with an empty store name.
    ASSERT_FALSE(database.empty()) << error;
    store = pg_test::SocketUri(database);
}

// The outcome is returned unchecked, so a test can also expect an import to fail.
Outcome BothStores::Import(const std::string& table, const std::string& file, const std::string& csv,
                           const std::vector<std::string>& extra) {
    WriteFile(Path(file), csv);
    std::vector<std::string> args = {"import", "--db", store, table, Path(file)};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
}

// Tables are imported in the order of kPlant, names before the rows that refer to them. A key in
// `replaced` that is not one of those tables has no effect. After a failed assertion the caller
// still goes on.
void BothStores::BuildPlant(const std::map<std::string, std::string>& replaced) {
    const Outcome init = Run({"init", "--db", store});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    for (const auto& table : kPlant) {
        const auto other = replaced.find(table[0]);
        const Outcome import =
            Import(table[0], std::string(table[0]) + ".csv", other != replaced.end() ? other->second : table[1]);
        ASSERT_EQ(import.exitCode, 0) << table[0] << ": " << import.err;
    }
}

// The clock is fixed after the window's end, so the result does not depend on the day the test
// runs.
Outcome BothStores::Report(const std::string& format, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"run",   "--db",       store,  "--from", "2026-03-02T06:00:00Z",
                                     "--to",  "2026-03-03T06:00:00Z", "--now", "2026-03-04", "--format", format};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
}

Outcome BothStores::Explain(const std::string& format) {
    return Run({"explain", "--db", store, "--from", "2026-03-02T06:00:00Z", "--to", "2026-03-03T06:00:00Z", "--now",
                "2026-03-04", "--item", "1", "--format", format});
}

void BothStores::StoreSql(const std::string& sql) {
    std::string error;
    if (GetParam() == Backend::Server) {
        // Cuts the database name out of the URI, between "@/" and the question mark:
        // "user@/plant_1?host=x" gives "plant_1".
        const size_t name = store.find("@/") + 2;
        ASSERT_TRUE(pg_test::AdminSql(store.substr(name, store.find('?') - name), sql, error)) << error;
        return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    // Unlike the open, this check is not fatal, so the connection is closed even when the SQL
    // fails.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Server";
}
