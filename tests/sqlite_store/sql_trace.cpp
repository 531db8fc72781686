/* The trace: an automatic extension puts a statement trace on every
 * connection as it opens. */
#include "sql_trace.h"

#include <sqlite3.h>

namespace sqltrace {
namespace {

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

int OnStatement(unsigned, void*, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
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

const std::vector<std::string>& Statements() { return Log(); }
void Clear() { Log().clear(); }

}  // namespace sqltrace
