/* Unfinished writes: telling that a store holds one, and rolling it back.
 * SQLite rolls a hot journal back on the first read of a connection that may
 * write; a report's read-only connection cannot, and refuses the file. */
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "reference_host.h"
#include "store_connection.h"

namespace refhost {
namespace {

/* The first `most` bytes of the file at `path` (all of it for npos). */
std::string ReadWhole(const std::string& path, size_t most) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char block[65536];
    while (in && bytes.size() < most) {
        in.read(block, sizeof block);
        bytes.append(block, static_cast<size_t>(in.gcount()));
    }
    if (bytes.size() > most) bytes.resize(most);
    return bytes;
}

/* The first problem SQLite's integrity check finds, empty when none. */
std::string IntegrityProblem(sqlite_store::StoreConnection& connection) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(connection.db, "PRAGMA integrity_check(1)", -1, &statement, nullptr);
    std::string problem;
    if (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const char* result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        if (result == nullptr || std::string(result) != "ok") problem = result != nullptr ? result : "no answer";
    } else {
        problem = sqlite3_errmsg(connection.db);
    }
    sqlite3_finalize(statement);
    return problem;
}

uint32_t BigEndian(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

/* Why the rollback journal at `journal` is not the store's own, empty when
 * it may be. A transaction journals page 1 (the file header) before it
 * changes it, and raises the header's change counter once: the store's own
 * journal holds a page 1 whose counter is the file's, or one less. A
 * journal beside a file put back from a backup holds another store's past,
 * which replayed would overwrite the file with it. */
std::string ForeignJournal(const std::string& path, const std::string& journal) {
    const std::string file = ReadWhole(path, 100), log = ReadWhole(journal, std::string::npos);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(log.data());
    if (file.size() < 100 || log.size() < 28) return "";
    const uint32_t sector = BigEndian(bytes + 20), pageSize = BigEndian(bytes + 24);
    if (sector < 32 || pageSize < 512 || pageSize > 65536) return "";
    const uint32_t counter = BigEndian(reinterpret_cast<const unsigned char*>(file.data()) + 24);
    for (size_t at = sector; at + 4 + pageSize <= log.size(); at += 8 + pageSize) {
        if (BigEndian(bytes + at) != 1) continue;
        const uint32_t journalled = BigEndian(bytes + at + 4 + 24);
        if (counter == journalled || counter == journalled + 1) return "";
        return "its copy of the file header has change counter " + std::to_string(journalled) + ", the file " +
               std::to_string(counter);
    }
    return "";
}

/* Copies of a store and its journal taken before the journal is replayed,
 * removed when they go unless put back. */
class CopiesAside {
public:
    CopiesAside(bool wanted, const std::string& store, const std::string& journal)
        : store_(store), journal_(journal), storeCopy_(store + ".before-recover"),
          journalCopy_(journal + ".before-recover") {
        std::error_code failed;
        const auto replace = std::filesystem::copy_options::overwrite_existing;
        taken_ = wanted && std::filesystem::copy_file(store, storeCopy_, replace, failed) &&
                 std::filesystem::copy_file(journal, journalCopy_, replace, failed);
        if (wanted && !taken_) Remove();  // a disk without room: recovered without copies, as before
    }
    ~CopiesAside() {
        if (taken_) Remove();
    }
    /* Puts the store and its journal back as they were; false without copies. */
    bool PutBack() {
        if (!taken_ || std::rename(storeCopy_.c_str(), store_.c_str()) != 0 ||
            std::rename(journalCopy_.c_str(), journal_.c_str()) != 0)
            return false;
        taken_ = false;
        return true;
    }

private:
    void Remove() const {
        std::remove(storeCopy_.c_str());
        std::remove(journalCopy_.c_str());
    }
    std::string store_, journal_, storeCopy_, journalCopy_;
    bool taken_ = false;
};

}  // namespace
}  // namespace refhost

namespace sqlite_store {

bool RollBackUnfinishedWrite(const std::string& path) {
    if (!refhost::HasUnfinishedWrite(path)) return true;
    std::string ignored;
    delete OpenConnection(path, true, ignored);
    return !refhost::HasUnfinishedWrite(path);
}

}  // namespace sqlite_store

namespace refhost {

bool IsUnfinishedWrite(const StoreError& error) {
    return error.code == std::to_string(SQLITE_READONLY_ROLLBACK) ||
           error.code == std::to_string(SQLITE_READONLY_RECOVERY);
}

bool HasUnfinishedWrite(const std::string& path) {
    std::string error;
    store_common::KeptError failure;
    if (!sqlite_store::HeaderMarksOurStore(path)) return false;
    sqlite_store::StoreConnection* connection = sqlite_store::OpenConnection(path, false, error, &failure);
    delete connection;
    return connection == nullptr && IsUnfinishedWrite(failure.error());
}

Recovery RecoverStore(const std::string& path, std::string& message) {
    const bool unfinished = HasUnfinishedWrite(path);
    const std::string journal = path + "-journal";
    const std::string foreign = unfinished ? ForeignJournal(path, journal) : std::string();
    if (!foreign.empty()) {
        // Nothing is changed in the store: the journal goes aside, kept for whoever wants to look at it.
        const std::string aside = journal + ".not-this-store";
        const bool moved = std::rename(journal.c_str(), aside.c_str()) == 0;
        message = path + ": the journal " + journal + " does not belong to this store (" + foreign +
                  "): it was not replayed, the store is as it was" +
                  (moved ? ", and the journal is kept as " + aside : "; move the journal away to read the store");
        return Recovery::Failed;
    }
    // The store and its journal are copied aside before the journal is replayed, where the disk has room:
    // a replay that leaves a damaged store is undone from the copies.
    CopiesAside copies(unfinished, path, journal);
    std::string error;
    sqlite_store::StoreConnection* connection = sqlite_store::OpenConnection(path, true, error);
    if (connection == nullptr) {
        message = error;
        return Recovery::Refused;
    }
    const std::string problem = IntegrityProblem(*connection);
    delete connection;
    if (!problem.empty() && copies.PutBack()) {
        message = path + ": the store failed its integrity check after the journal " + journal + " was replayed (" +
                  problem + "): the journal may not belong to this store; the store and the journal are put back "
                  "as they were";
        return Recovery::Failed;
    }
    if (!problem.empty()) {
        message = path + ": the integrity check failed: " + problem;
        return Recovery::Failed;
    }
    if (unfinished && HasUnfinishedWrite(path)) {
        message = path + ": the unfinished write could not be rolled back";
        return Recovery::Failed;
    }
    message = path + (unfinished ? ": rolled back an unfinished write; the store is intact"
                                 : ": nothing to recover; the store is intact");
    return unfinished ? Recovery::RolledBack : Recovery::NothingToRecover;
}

}  // namespace refhost
