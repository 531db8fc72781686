/* Creating an empty store file with our schema. */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "column_maps.h"
#include "import_log_schema.h"
#include "sqlite_kind.h"
#include "store_connection.h"

namespace sqlite_store {
namespace {

/* Creates the file, failing when it exists; the check and the creation are
 * one step, so no existing file is ever opened for writing. */
bool CreateNewFile(const std::string& path, std::string& error) {
    // The descriptor only proves the file is new and is closed at once, leaving an empty file,
    // which SQLite accepts as an empty database.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        // errno is read here, before another system call can replace it; an existing file gets its
        // own wording so the user knows nothing was overwritten.
        error = path + (errno == EEXIST ? ": already exists" : ": cannot create: " + std::string(std::strerror(errno)));
        return false;
    }
    ::close(fd);
    return true;
}

/* The plant's time zone among the store's settings; nothing for none. */
bool WriteTimeZone(sqlite3* db, const std::string& timeZone) {
    if (timeZone.empty()) return true;
    const std::string sql = std::string("INSERT INTO ") + kSettingsTable + " (name, value) VALUES (?, ?)";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return false;
    sqlite3_bind_text(statement, 1, kTimeZoneSetting, -1, SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, timeZone.c_str(), -1, SQLITE_TRANSIENT);
    const bool written = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return written;
}

bool Exec(sqlite3* db, const std::string& statement) {
    return sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

/* The settings table stands first, so that the record tables and their
 * indexes keep their places at the end of the file. */
bool WriteSchema(sqlite3* db, const std::string& timeZone, std::string& error) {
    std::vector<std::string> statements = {SettingsTableStatement(false)};
    for (const std::string& statement : SchemaStatements()) statements.push_back(statement);
    for (const std::string& statement : store_common::ImportLogStatements(false)) statements.push_back(statement);
    statements.push_back("PRAGMA application_id = " + std::to_string(kApplicationId));
    statements.push_back("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    bool written = Exec(db, "BEGIN");
    for (const std::string& statement : statements) written = written && Exec(db, statement);
    written = written && WriteTimeZone(db, timeZone) && Exec(db, "COMMIT");
    if (!written) error = sqlite3_errmsg(db);
    return written;
}

/* Keeps the error of a file that failed itself (a full disk, an I/O
 * error, memory) in `failure`; nothing for any other. */
void KeepFailureOfTheFile(sqlite3* db, store_common::KeptError& failure) {
    const int code = db == nullptr ? SQLITE_NOMEM : sqlite3_extended_errcode(db);
    switch (code & 0xff) {
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_NOMEM:
            failure.Keep("SQLite", std::to_string(code), db == nullptr ? "out of memory" : sqlite3_errmsg(db),
                         "creating the store");
    }
}

}  // namespace

bool CreateStoreFile(const std::string& path, const std::string& timeZone, std::string& error,
                     store_common::KeptError* failure) {
    if (!CreateNewFile(path, error)) return false;
    sqlite3* db = nullptr;
    bool created = sqlite3_open_v2(LiteralPath(path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (!created) error = db ? sqlite3_errmsg(db) : "out of memory";
    created = created && WriteSchema(db, timeZone, error);
    if (!created && failure != nullptr) KeepFailureOfTheFile(db, *failure);
    if (sqlite3_close(db) != SQLITE_OK && created) {
        created = false;
        error = "cannot close the new store";
    }
    if (!created) {
        error = path + ": cannot create the store: " + error;
        ::unlink(path.c_str());
    }
    return created;
}

}  // namespace sqlite_store

namespace refhost {

std::string SqliteVersion() { return sqlite3_libversion(); }

}  // namespace refhost
