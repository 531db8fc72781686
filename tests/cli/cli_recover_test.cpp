/* recover with a journal that is not the store's own (a backup put back
 * while a killed import's journal was still beside it): nothing is replayed,
 * the journal is kept aside, and the store reports as it did. */
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_harness.h"

namespace {

/* Leaves a killed writer's journal beside the store at `path`: a child
 * inserts many samples in one transaction, spilling pages into the file,
 * and ends without committing. */
void LeaveKilledWrite(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) ::_exit(1);
        sqlite3_exec(db,
                     "PRAGMA cache_size = 4; BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                     "WHERE i < 20000) INSERT INTO samples (subgroup_id, sample_id, sample_time, scope_id, item_id, "
                     "characteristic_id, value) SELECT 100000 + i, 100000 + i, 90000 + i, 5, 1, 100, 10.0 FROM n",
                     nullptr, nullptr, nullptr);
        ::_exit(0);  // as a kill: no commit, no rollback
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(CliTest, RecoverWithAJournalOfAnotherStateLeavesTheStoreAsItWas) {
    const std::string db = BuildFixtureDatabase();
    const std::string backup = ReadFile(db);
    const Outcome before = Run(FixtureRun(db));
    ASSERT_EQ(before.exitCode, 0) << before.err;
    AddFixtureItem(db, 3, "Later item", {"10.0", "10.1"});  // the store moves on after the backup
    LeaveKilledWrite(db);
    ASSERT_TRUE(FileExists(db + "-journal"));
    WriteFile(db, backup);  // the backup put back; the journal stays

    const Outcome recover = Run({"recover", "--db", db});
    EXPECT_EQ(recover.exitCode, 1) << recover.err;
    EXPECT_EQ(Lines(recover.err).size(), 1u) << recover.err;
    EXPECT_NE(recover.err.find("the journal " + db + "-journal does not belong to this store"), std::string::npos)
        << recover.err;
    EXPECT_NE(recover.err.find("the store is as it was, and the journal is kept as " + db + "-journal.not-this-store"),
              std::string::npos)
        << recover.err;
    EXPECT_TRUE(ReadFile(db) == backup) << "recover changed the store";
    EXPECT_TRUE(FileExists(db + "-journal.not-this-store"));
    const Outcome after = Run(FixtureRun(db));
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, before.out);
}

TEST_F(CliTest, RecoverWithTheStoresOwnJournalRollsItBack) {
    const std::string db = BuildFixtureDatabase();
    const Outcome before = Run(FixtureRun(db));
    LeaveKilledWrite(db);
    ASSERT_TRUE(FileExists(db + "-journal"));
    const Outcome recover = Run({"recover", "--db", db});
    EXPECT_EQ(recover.exitCode, 0) << recover.err;
    EXPECT_NE(recover.err.find("rolled back an unfinished write; the store is intact"), std::string::npos)
        << recover.err;
    EXPECT_EQ(Run(FixtureRun(db)).out, before.out);
}

/* The journal beside `path` with the first page it holds other than page 1
 * overwritten, its checksum made anew so that a replay takes it: a journal
 * whose replay damages the store. */
void DamageJournalPage(const std::string& path) {
    std::string journal = ReadFile(path + "-journal");
    const auto word = [&journal](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(journal[at])) << 24 |
               static_cast<uint32_t>(static_cast<unsigned char>(journal[at + 1])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(journal[at + 2])) << 8 |
               static_cast<unsigned char>(journal[at + 3]);
    };
    const uint32_t nonce = word(12), sector = word(20), pageSize = word(24);
    for (size_t at = sector; at + 8 + pageSize <= journal.size(); at += 8 + pageSize) {
        if (word(at) == 1) continue;
        std::fill(journal.begin() + static_cast<std::ptrdiff_t>(at + 4),
                  journal.begin() + static_cast<std::ptrdiff_t>(at + 4 + pageSize), '\xa5');
        uint32_t sum = nonce;
        for (int64_t i = static_cast<int64_t>(pageSize) - 200; i > 0; i -= 200)
            sum += static_cast<unsigned char>(journal[at + 4 + static_cast<size_t>(i)]);
        for (int byte = 0; byte < 4; ++byte)
            journal[at + 4 + pageSize + static_cast<size_t>(byte)] = static_cast<char>(sum >> (24 - 8 * byte));
        WriteFile(path + "-journal", journal);
        return;
    }
    ADD_FAILURE() << "the journal holds no page besides page 1";
}

TEST_F(CliTest, RecoverWhoseReplayDamagesTheStorePutsStoreAndJournalBack) {
    const std::string db = BuildFixtureDatabase();
    LeaveKilledWrite(db);
    DamageJournalPage(db);
    const std::string store = ReadFile(db), journal = ReadFile(db + "-journal");
    const Outcome recover = Run({"recover", "--db", db});
    EXPECT_EQ(recover.exitCode, 1) << recover.err;
    EXPECT_EQ(Lines(recover.err).size(), 1u) << recover.err;
    EXPECT_NE(recover.err.find("the journal may not belong to this store; the store and the journal are put back as "
                               "they were"),
              std::string::npos)
        << recover.err;
    EXPECT_TRUE(ReadFile(db) == store) << "the store is not as it was";
    EXPECT_TRUE(ReadFile(db + "-journal") == journal) << "the journal is not as it was";
    EXPECT_FALSE(FileExists(db + ".before-recover"));
    EXPECT_FALSE(FileExists(db + "-journal.before-recover"));
}

}  // namespace
