/* What ends sreq-report on a Windows console: Ctrl-C (outside the run's
 * first, which cancels), Ctrl-Break, closing the console window, logging off
 * and shutting down; during an import the first of them asks the import to
 * stop instead. The console calls the handler on a thread of its own; a
 * lock keeps it from running while the report moves into place, so it knows
 * whether the report was written. Each event stands for the POSIX signal of
 * the same meaning, whose number gives the exit status (128 + it): Ctrl-C
 * SIGINT (130), Ctrl-Break SIGQUIT (131), closing the console SIGHUP (129),
 * logoff and shutdown SIGTERM (143). */
#include "signal_cleanup.h"

#include <windows.h>

#include <csignal>
#include <cstring>

#include "file_system.h"
#include "reference_host.h"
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
    int signal;  // the number of the POSIX signal it stands for
};
const Event kEndingEvents[] = {
    {CTRL_C_EVENT, "Ctrl-C", 2},
    {CTRL_BREAK_EVENT, "Ctrl-Break", 3},
    {CTRL_CLOSE_EVENT, "closing the console", 1},
    {CTRL_LOGOFF_EVENT, "logging off", 15},
    {CTRL_SHUTDOWN_EVENT, "shutting down", 15},
};

bool importing = false;
volatile std::sig_atomic_t importStopSignal = 0;

void Say(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

BOOL WINAPI OnEndingEvent(DWORD type) {
    for (const Event& event : kEndingEvents) {
        if (event.type != type) continue;
        if (importing && importStopSignal == 0) {
            importStopSignal = event.signal;  // the import rolls back and the command says so
            return TRUE;
        }
        EnterCriticalSection(&lock.section);  // held until the process ends: nothing moves into place after this
        std::string line = std::string("sreq-report: stopped by ") + event.name;
        if (importing) {
            line += " during the import: a store file keeps an unfinished write that `sreq-report recover` rolls back";
        } else if (written == kTemporary) {
            DeleteFileW(temporaryPath.c_str());
            line += "; the report was not written to " + destinationPath;
        } else if (written == kInPlace) {
            line += "; the report was written to " + destinationPath;
        }
        Say(line + "\n");
        ExitProcess(static_cast<UINT>(128 + event.signal));
    }
    return FALSE;
}

}  // namespace

void InstallSignalCleanup() {
    SetConsoleCtrlHandler(OnEndingEvent, FALSE);  // installed twice, it still runs once
    SetConsoleCtrlHandler(OnEndingEvent, TRUE);
}

const char* SignalName(int signal) {
    for (const Event& event : kEndingEvents)
        if (event.signal == signal) return event.name;
    return "a console event";
}

void InstallImportStop() {
    importStopSignal = 0;
    importing = true;
    InstallSignalCleanup();
    refhost::SetImportStopFlag(&importStopSignal);
}

int ImportStopSignal() { return importStopSignal; }

void RemoveOnSignal(const std::string& temporary, const std::string& destination) {
    EnterCriticalSection(&lock.section);
    temporaryPath = wide_text::Widen(temporary);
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
