/* The trace: an automatic extension puts a statement trace on every
 * connection as it opens. */
#include "sql_trace.h"

#include <sqlite3.h>

#include <mutex>

namespace sqltrace {
namespace {

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
/* A report's workers run statements on connections of their own, at once. */
std::mutex& LogLock() {
    static std::mutex lock;
    return lock;
}

int OnStatement(unsigned, void*, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    std::lock_guard<std::mutex> lock(LogLock());
    Log().push_back(sql ? sql : "");
    return 0;
}

int OnOpen(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, OnStatement, nullptr);
    return SQLITE_OK;
}

}  // namespace

void Install() {
    static const bool installed = [] {
        sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(OnOpen));
        return true;
    }();
    (void)installed;
}

std::vector<std::string> Statements() {
    std::lock_guard<std::mutex> lock(LogLock());
    return Log();
}

void Clear() {
    std::lock_guard<std::mutex> lock(LogLock());
    Log().clear();
}

}  // namespace sqltrace
