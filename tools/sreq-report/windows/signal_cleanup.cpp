/* What ends sreq-report on a Windows console: Ctrl-C (outside the run's
 * first, which cancels), Ctrl-Break, closing the console window, logging off
 * and shutting down. The console calls the handler on a thread of its own;
 * a lock keeps it from running while the report moves into place, so it
 * knows whether the report was written. Exit statuses are those of the
 * signals they stand for on POSIX: Ctrl-C 130 (SIGINT), Ctrl-Break 131
 * (SIGQUIT), closing the console 129 (SIGHUP), logoff and shutdown 143
 * (SIGTERM). */
#include "signal_cleanup.h"

#include <windows.h>

#include <cstring>

#include "file_system.h"
#include "wide_text.h"

namespace sreq {
namespace {

enum Written { kNothing, kTemporary, kInPlace };

/* Made before main(), so that every function here may take it. */
struct Lock {
    CRITICAL_SECTION section;
    Lock() { InitializeCriticalSection(&section); }
} lock;
std::wstring temporaryPath;
std::string destinationPath;
Written written = kNothing;
void (*afterRenameHook)() = nullptr;

struct Event {
    DWORD type;
    const char* name;
    int status;
};
const Event kEndingEvents[] = {
    {CTRL_C_EVENT, "Ctrl-C", 130},
    {CTRL_BREAK_EVENT, "Ctrl-Break", 131},
    {CTRL_CLOSE_EVENT, "closing the console", 129},
    {CTRL_LOGOFF_EVENT, "logging off", 143},
    {CTRL_SHUTDOWN_EVENT, "shutting down", 143},
};

void Say(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

BOOL WINAPI OnEndingEvent(DWORD type) {
    for (const Event& event : kEndingEvents) {
        if (event.type != type) continue;
        EnterCriticalSection(&lock.section);  // held until the process ends: nothing moves into place after this
        std::string line = std::string("sreq-report: stopped by ") + event.name;
        if (written == kTemporary) {
            DeleteFileW(temporaryPath.c_str());
            line += "; the report was not written to " + destinationPath;
        } else if (written == kInPlace) {
            line += "; the report was written to " + destinationPath;
        }
        Say(line + "\n");
        ExitProcess(static_cast<UINT>(event.status));
    }
    return FALSE;
}

}  // namespace

void InstallSignalCleanup() {
    SetConsoleCtrlHandler(OnEndingEvent, FALSE);  // installed twice, it still runs once
    SetConsoleCtrlHandler(OnEndingEvent, TRUE);
}

void RemoveOnSignal(const std::string& temporary, const std::string& destination) {
    EnterCriticalSection(&lock.section);
    temporaryPath = Widen(temporary);
    destinationPath = destination;
    written = temporary.empty() ? kNothing : kTemporary;
    LeaveCriticalSection(&lock.section);
}

int MoveIntoPlace(const std::string& temporary, const std::string& destination) {
    EnterCriticalSection(&lock.section);
    const int failure = ReplaceFile(temporary, destination);
    if (failure == 0) {
        if (written == kTemporary) written = kInPlace;
        if (afterRenameHook != nullptr) afterRenameHook();
    }
    LeaveCriticalSection(&lock.section);
    return failure;
}

void SetAfterRenameHookForTesting(void (*hook)()) { afterRenameHook = hook; }

}  // namespace sreq
